; The segment-register group: MOV ES,AX, MOV AX,ES, and ES loaded from and
; stored into OddGlobal, 1000 copies each per pass on the software pass
; loop. OddGlobal is addressed by its 16-bit DS offset alone (ModR/M mode
; 00, r/m 110, no segment prefix), so each access is a misaligned word.
; ES is not restored: it is scratch for the kernels' callers.

bits 16
cpu 186

%include "kernels2/SoftPassLoop.inc"

extern OddGlobal                        ; kernels2/OddGlobal.asm, in MAIN's data

SegmentCopies   equ 1000

section .kernels2 progbits alloc exec align=1

SOFT_KERNEL_BEGIN KernelMovEsAx, NEAR_EXIT
        times   SegmentCopies mov es, ax                        ; 8E C0
SOFT_KERNEL_END 2000

SOFT_KERNEL_BEGIN KernelMovAxEs, NEAR_EXIT
        times   SegmentCopies mov ax, es                        ; 8C C0
SOFT_KERNEL_END 2000

SOFT_KERNEL_BEGIN KernelMovEsGlobal, NEAR_EXIT
        times   SegmentCopies mov es, [OddGlobal]               ; 8E 06 disp16
SOFT_KERNEL_END 4000

SOFT_KERNEL_BEGIN KernelMovGlobalEs, NEAR_EXIT
        times   SegmentCopies mov [OddGlobal], es               ; 8C 06 disp16
SOFT_KERNEL_END 4000
