; The compare kernels of the arithmetic group: CMP AX,BX and CMP AX,0, each
; 1200 copies per pass on the software pass loop.

bits 16
cpu 186

%include "kernels2/SoftPassLoop.inc"

CompareCopies   equ 1200

section .kernels2 progbits alloc exec align=1

SOFT_KERNEL_BEGIN KernelCmpAxBx, NEAR_EXIT
        times   CompareCopies cmp ax, bx                        ; 39 D8
SOFT_KERNEL_END 2400

SOFT_KERNEL_BEGIN KernelCmpAxZero, NEAR_EXIT
        ; The accumulator form with a 16-bit immediate, not 83 F8 00.
        times   CompareCopies cmp ax, strict word 0             ; 3D 00 00
SOFT_KERNEL_END 3600
