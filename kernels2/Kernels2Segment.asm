; The KERNELS2 code segment. It holds the second kernel module; until its
; kernels are in place the segment holds one placeholder byte so that it
; exists in the link and the segment map.

bits 16
cpu 186

section .kernels2 progbits alloc exec
        int3
