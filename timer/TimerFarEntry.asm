; Far entries into StartTimer and StopTimer for the kernels, which live in
; segments of their own and call them far.

bits 16
cpu 386

extern StartTimer, StopTimer            ; C++ (Timer.cpp): 32-bit near, return 66 C3

section .text

; FAR_ENTRY name, target
;   A far-callable routine in MAIN that runs the C++ routine `target` with
;   the segment registers and DF that C++ code relies on.
%macro FAR_ENTRY 2
global %1
%1:
        push    ds
        push    es
        pushad
        mov     ax, cs                  ; MAIN: code, data and stack share it
        mov     ds, ax
        mov     es, ax                  ; string instructions need ES = DS
        cld
        call    dword %2                ; 66 E8 rel32: a 32-bit return address
        popad
        pop     es
        pop     ds
        retf
%endmacro

;-----------------------------------------------------------------------------
; StartTimerFar -- far call from a kernel: StartTimer
;   Entry:   SS:SP on MAIN's stack (the kernel runs on it)
;   Output:  the timer is running
;   Affects: flags (DF clear); all 32-bit registers, DS and ES are preserved
;-----------------------------------------------------------------------------
FAR_ENTRY StartTimerFar, StartTimer

;-----------------------------------------------------------------------------
; StopTimerFar -- far call from a kernel: StopTimer
;   Entry:   SS:SP on MAIN's stack (the kernel runs on it)
;   Output:  the timer is stopped (no effect if it was not running)
;   Affects: flags (DF clear); all 32-bit registers, DS and ES are preserved
;-----------------------------------------------------------------------------
FAR_ENTRY StopTimerFar, StopTimer
