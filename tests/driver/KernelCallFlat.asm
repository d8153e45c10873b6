; A flat image of the kernel call (driver/KernelCall.inc) and a kernel
; that records the words it is called with, for the host test to call in
; Unicorn. It starts with the offsets of the routines, in the order
; DriverNasmTest.cpp names them.

bits 16
cpu 186
org 0

KernelWords             equ 0B000h      ; the three words, as the kernel found them

        dw      CallKernel
        dw      RecordingKernel

%include "driver/KernelCall.inc"

; A kernel's shape: PassCount above the far return address, RETF 6. It
; takes every register a kernel may take and sets DF.
RecordingKernel:
        push    bp
        mov     bp, sp
        mov     ax, [bp+6]
        mov     [cs:KernelWords], ax
        mov     ax, [bp+8]
        mov     [cs:KernelWords+2], ax
        mov     ax, [bp+10]
        mov     [cs:KernelWords+4], ax
        mov     ax, 0DEADh
        mov     bx, ax
        mov     cx, ax
        mov     dx, ax
        mov     si, ax
        mov     di, ax
        mov     es, ax
        std
        pop     bp
        retf    6
