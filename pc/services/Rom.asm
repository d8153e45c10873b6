; The PC's ROM at F000:0000: interrupt entry points, the timer and keyboard
; interrupt routines, and the trap slots through which the ROM hands a
; service to the host.
;
; Layout (offsets in segment F000h, the constants of pc/services/Rom.layout):
;   kSlots       256 trap slots, kSlotSize bytes each: INT n, RET. The host
;                recognises an INT executed at slot n as a request for its
;                service n; an INT anywhere else goes through the guest's
;                interrupt vector table.
;   kEntries     256 default entries, kSlotSize bytes each: CALL slot n, IRET.
;                A vector that the host serves points here.
;   kInt08       INT 08h: the timer tick.
;   kInt09       INT 09h: the keyboard interrupt (Ctrl-Break and keys).
;   kInt16       INT 16h: keyboard services, with the host's retry loop.
;   kInt16Break  INT 16h continued: Ctrl-Break found in the scripted keys.
;   kIret        a lone IRET: the defaults of INT 1Bh, 1Ch and 23h.
;   kNoX87Start  power-on of a PC without an x87 (--no-fpu), then the program;
;   kNoX87Entry  its far entry address, written by the host.

bits 16
cpu 186

%include "pc/services/Rom.layout.inc"

CR0_MP          equ 02h
CR0_EM          equ 04h

BDA_SEG         equ 0040h
BDA_TICKS_LO    equ 006Ch
BDA_TICKS_HI    equ 006Eh
BDA_MIDNIGHT    equ 0070h
BDA_MOTOR_STATUS equ 003Fh
BDA_MOTOR_COUNT equ 0040h
MOTORS_OFF      equ 0F0h         ; keeps the status bits, clears the motor-on bits
TICKS_PER_DAY_HI equ 0018h
TICKS_PER_DAY_LO equ 00B0h
PIC_CMD         equ 20h
PIC_EOI         equ 20h

%define SLOT(n) (kSlots + (n) * kSlotSize)

; Trap slots. Entry: as the service n expects, with a near return address on
; top of the caller's interrupt frame. Output: as the host's service n sets.
; Affects: what service n documents.
%assign n 0
%rep 256
        db 0CDh, n              ; INT n, written out: NASM would emit INT 3 as CCh
        ret
        nop
%assign n n + 1
%endrep
%if $ - $$ != kSlots + 256 * kSlotSize || kEntries != $ - $$
%error "the trap slots do not fill kSlots to kEntries (pc/services/Rom.layout)"
%endif

; Default entries. Entry: an interrupt frame on the stack. Output: as the
; host's service n sets. Affects: what service n documents; returns by IRET.
%assign n 0
%rep 256
        call near SLOT(n)
        iret
%assign n n + 1
%endrep
%if $ - $$ != kEntries + 256 * kSlotSize
%error "a default entry is not kSlotSize bytes (pc/services/Rom.layout)"
%endif

; Timer tick, IRQ0.
; Entry: interrupt frame, interrupts disabled.
; Output: BIOS tick count at 0040:006C incremented (wrapping at midnight with
;         0040:0070 set), the diskette motor count at 0040:0040 counted down
;         (motors marked off at 0040:003F when it runs out), INT 1Ch called,
;         end of interrupt sent.
; Affects: nothing of the interrupted code.
; The work of a PC BIOS's tick routine, so that a tick costs the program
; what it costs on a PC. There is no diskette controller, so nothing is
; written to its port when the motors go off.
        times kInt08 - ($ - $$) db 0
int08:
        push ds
        push ax
        mov ax, BDA_SEG
        mov ds, ax
        add word [BDA_TICKS_LO], 1
        adc word [BDA_TICKS_HI], 0
        cmp word [BDA_TICKS_HI], TICKS_PER_DAY_HI
        jne .motor
        cmp word [BDA_TICKS_LO], TICKS_PER_DAY_LO
        jne .motor
        xor ax, ax
        mov [BDA_TICKS_LO], ax
        mov [BDA_TICKS_HI], ax
        inc ax
        mov [BDA_MIDNIGHT], al
.motor:
        dec byte [BDA_MOTOR_COUNT]
        jnz .user_tick
        and byte [BDA_MOTOR_STATUS], MOTORS_OFF
.user_tick:
        int 1Ch
        mov al, PIC_EOI
        out PIC_CMD, al
        pop ax
        pop ds
        iret

; Keyboard, IRQ1.
; Entry: interrupt frame, interrupts disabled.
; Output: a typed key stored in the keyboard buffer; on Ctrl-Break INT 1Bh
;         called, then the key 0000h stored; end of interrupt sent.
; Affects: nothing of the interrupted code.
        times kInt09 - ($ - $$) db 0
int09:
        push ax
        mov ah, kKbdTakeEvent
        call near SLOT(09h)
        test al, al
        jz .eoi
        int 1Bh
        mov ah, kKbdStoreBreak
        call near SLOT(09h)
.eoi:
        mov al, PIC_EOI
        out PIC_CMD, al
        pop ax
        iret

; Keyboard services.
; Entry: AH function, as the host's INT 16h service documents.
; Output: as that service sets. The host loops back to int16 (interrupts
;         enabled) while a read waits for a key, and continues at
;         int16_break when it meets Ctrl-Break in the scripted keys.
; Affects: as that service documents.
        times kInt16 - ($ - $$) db 0
int16:
        sti
        call near SLOT(16h)
        iret

; Ctrl-Break met by a keyboard read or poll, as the keyboard interrupt would
; have delivered it.
; Entry: the caller's INT 16h frame on the stack, AX as the caller gave it.
; Output: INT 1Bh called, the key 0000h stored, the request retried.
; Affects: nothing.
        times kInt16Break - ($ - $$) db 0
int16_break:
        int 1Bh
        push ax
        mov ah, kKbdStoreBreak
        call near SLOT(09h)
        pop ax
        jmp near int16

; Default of INT 1Bh, 1Ch and 23h.
; Entry: interrupt frame. Output: none. Affects: nothing.
        times kIret - ($ - $$) db 0
iret_only:
        iret

; Power-on of a PC without an x87: CR0.EM set by the CPU itself (Unicorn
; takes no CR0 write from the host), so every x87 instruction raises INT 07h.
; MP is set too, as some BIOSes leave it; the program must give back what it
; found, and a value unlike the emulator's own (MP clear) shows that it does.
; Entry: the program's registers as the loader set them. Output: the same,
; at the far address at kNoX87Entry. Affects: CR0; 6 bytes below SP.
        times kNoX87Start - ($ - $$) db 0
no_x87_start:
cpu 386
        push eax
        pushf
        mov eax, cr0
        or al, CR0_EM | CR0_MP
        mov cr0, eax
        popf
        pop eax
        jmp far [cs:kNoX87Entry]
cpu 186
        times kNoX87Entry - ($ - $$) db 0
        dd 0
