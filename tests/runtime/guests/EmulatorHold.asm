; EMUHOLD.COM: the x87 emulator's hold (runtime/X87EmulatorSetup.inc) by
; itself on the processor start-up found, with the x87 present: once it is
; taken an x87 instruction must reach the emulator's vector, once the exit
; hook has given it back it must not. Status: the instructions trapped
; (1 expected), plus 16 if MP or EM were not given back; 99 if there is no
; 80286 or later, or an x87 was not found.

bits 16
cpu 186
org 100h

%include "ComDefs.inc"

NotApplicable   equ 99
BitsLeft        equ 16
FldOneBytes     equ 2                   ; D9 E8

        call    IdentifyProcessor
        cmp     ah, 1
        jne     .not_applicable
        cmp     al, Processor80286
        je      .take
        cmp     al, Processor80386
        jne     .not_applicable
.take:
        sub     al, Processor80286      ; nonzero on the 386 path
        call    X87EmulatorStart
        fld1                            ; trapped
        fwait                           ; no trap: MP is clear
        call    [ExitHook]
        fld1                            ; the x87 again
        fstp    st0
        fwait
        mov     al, [Trapped]
cpu 286
        smsw    bx
cpu 186
        test    bl, MswEmulatorBits
        jz      .exit
        add     al, BitsLeft
.exit:
        mov     ah, DosExit
        int     DosInt
.not_applicable:
        EXIT    NotApplicable

; The emulator's place: counts the instruction and steps over it.
X87EmulatorEntry:
        push    bp
        mov     bp, sp
        add     word [bp+2], FldOneBytes
        inc     byte [cs:Trapped]
        pop     bp
        iret

%include "runtime/ProcessorCheck.inc"
%include "runtime/X87EmulatorSetup.inc"

Trapped         db 0
ExitHook        dw 0
X87SavedVector  dd 0
X87SavedExitHook dw 0
X87StartBits    db 0
X87OnCr0        db 0
