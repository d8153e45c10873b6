; The way out of PopReal48 when a value is too large for a Real48: run-time
; error 205 at the kernel code that raised it. It lies in MAIN, next to the
; C++ run-time error path that it enters.

bits 16
cpu 186

extern RunErrorAtStackedAddress         ; runtime/InterruptHandlers.asm

%include "runtime/RunError.layout.inc"

section .text

;-----------------------------------------------------------------------------
; Real48OverflowFar -- called far from KERNELS
;   Entry:   [sp] IP and [sp+2] CS just after the far call; SS = MAIN (the
;            kernels run on the program's stack)
;   Output:  does not return: run-time error 205 at that CS:IP
;   Affects: everything
;-----------------------------------------------------------------------------
global Real48OverflowFar
Real48OverflowFar:
        mov     cx, RunErrorOverflow
        jmp     near RunErrorAtStackedAddress
