; The KERNELS code segment. It holds the main kernel module; until its
; kernels are in place the segment holds one placeholder byte so that it
; exists in the link and the segment map.

bits 16
cpu 186

section .kernels progbits alloc exec
        int3
