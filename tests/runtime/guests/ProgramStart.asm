; STARTUP.COM: the program's start (runtime/ProgramStart.inc) by itself,
; with a stand-in for RuntimeMain that ends the program at once, running
; the exit-hook chain as Terminate does. Status 20, plus the x87
; instructions that reached the emulator's vector, plus 40 if the chain
; held the emulator's hook; 99 if a variable without an initial value was
; not cleared or the PSP not kept; or the refusal's.

bits 16
cpu 8086
org 100h

%include "ComDefs.inc"

RanStatus       equ 20
NotCleared      equ 99
HookedStatus    equ 40
FnInitBytes     equ 2                   ; DB E3

        jmp     near ProgramStart

%include "runtime/ProgramStart.inc"

RuntimeMain:
        mov     si, BssStart
.cleared:
        cmp     byte [si], 0
        jne     .not_cleared
        inc     si
        cmp     si, BssEnd
        jb      .cleared
        mov     ax, cs
        cmp     [ProgramPsp], ax        ; a .COM's PSP is its segment
        jne     .not_cleared
        mov     al, RanStatus
        add     al, [Trapped]
        cmp     word [ExitHook], 0
        je      .chain
        add     al, HookedStatus
.chain:
        mov     bx, [ExitHook]
        test    bx, bx
        jz      .exit
        mov     word [ExitHook], 0
        push    ax
        call    bx
        pop     ax
        jmp     short .chain
.exit:
        mov     ah, DosExit
        int     DosInt
.not_cleared:
        EXIT    NotCleared

; The emulator's place: counts the instruction (start-up's FNINIT) and
; steps over it.
X87EmulatorEntry:
        push    bp
        mov     bp, sp
        add     word [bp+2], FnInitBytes
        inc     byte [cs:Trapped]
        pop     bp
        iret

Trapped         db 0
ExitHook        dw 0
ProgramPsp      dw 0
X87SavedVector  dd 0
X87SavedExitHook dw 0
X87StartBits    db 0
X87OnCr0        db 0
BssStart:
                times 16 db 0FFh
BssEnd:
