; A minimal program for the MZ writer's tests: one far pointer to KERNELS
; (a relocated segment word) in MAIN's data, and an entry point. With
; -DBAD_RELOCATION a further relocation entry points past the image.

bits 16
cpu 186

%include "runtime/Segments.inc"

section .kernels progbits alloc exec
Target: retf

section .text.start progbits alloc exec
global Start
Start:  jmp     short Start

section .data
Pointer:
        FAR_POINTER Target, KernelsPara, MainPara

%ifdef BAD_RELOCATION
[section .mzreloc noalloc]
        dw      0FFF0h, MainPara
%endif

section .bss
        resb    100
