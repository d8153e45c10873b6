; The runtime's own interrupt handlers: Ctrl-Break (INT 1Bh from the BIOS
; keyboard handler, INT 23h from DOS) and the CPU's divide error (INT 00h).

bits 16
cpu 386

extern BreakPending
extern RunErrorAtFar

%include "runtime/RunError.layout.inc"

section .text

;-----------------------------------------------------------------------------
; CtrlBreakHandler, DosBreakHandler -- INT 1Bh and INT 23h
;   Entry:   any state; interrupts off
;   Output:  BreakPending = 1; the next console operation acts on it
;   Affects: nothing (flags restored by IRET)
;-----------------------------------------------------------------------------
global CtrlBreakHandler, DosBreakHandler
CtrlBreakHandler:
DosBreakHandler:
        push    ds
        push    cs
        pop     ds
        mov     byte [BreakPending], 1
        pop     ds
        iret

;-----------------------------------------------------------------------------
; RunErrorAtStackedAddress -- entered by a jump, never returns
;   Entry:   CX = run-time error number; [sp] IP and [sp+2] CS of the code
;            to report (as an interrupt or a far call leaves them); SS = MAIN
;   Output:  does not return: run-time error CX at that CS:IP
;   Affects: everything
;-----------------------------------------------------------------------------
global RunErrorAtStackedAddress
RunErrorAtStackedAddress:
        mov     bp, sp
        movzx   eax, word [bp]          ; IP
        movzx   edx, word [bp+2]        ; CS
        movzx   ecx, cx
        mov     bx, cs                  ; MAIN: code, data and stack share it
        mov     ds, bx
        mov     es, bx
        movzx   esp, sp
        cld
        push    eax                     ; offset
        push    edx                     ; segment
        push    ecx                     ; code
        call    dword RunErrorAtFar

;-----------------------------------------------------------------------------
; DivideErrorHandler -- INT 00h
;   Entry:   [sp] IP and [sp+2] CS of the faulting instruction (386 and later)
;   Output:  does not return: run-time error 200 at that location
;   Affects: everything
;-----------------------------------------------------------------------------
global DivideErrorHandler
DivideErrorHandler:
        mov     cx, RunErrorDivisionByZero
        jmp     short RunErrorAtStackedAddress
