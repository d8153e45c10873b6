; The software Real48 arithmetic of the second kernel module: the compare
; and subtract that its pass loop counts PassCount down with. Near routines
; in KERNELS2; no floating-point instruction anywhere.

bits 16
cpu 186

section .kernels2 progbits alloc exec align=1

global Real48Compare, Real48Sub

%include "kernels2/Real48Compare.inc"
%include "kernels2/Real48Subtract.inc"
