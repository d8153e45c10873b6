; The module FarTarget: one far procedure in a code segment of its own, so
; that a far call to it loads CS with another segment and its return loads
; the caller's back.

bits 16
cpu 186

section .fartarget progbits alloc exec

;-----------------------------------------------------------------------------
; FarCallTarget
;   Entry:   called far, no arguments
;   Output:  none
;   Affects: nothing
;-----------------------------------------------------------------------------
global FarCallTarget
FarCallTarget:
        retf
