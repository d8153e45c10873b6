; OddGlobal: the word that the segment-register memory kernels load and
; store. Its offset is 5 modulo 16 in the paragraph-aligned data segment, so
; the word is misaligned but does not cross an aligned 4-byte boundary; the
; five bytes in front of it and the nine behind it belong to no variable.

bits 16
cpu 186

OddOffset       equ 5

section .data
        align   16
        times   OddOffset db 0
global OddGlobal
OddGlobal:
        dw      0
        times   16 - OddOffset - 2 db 0
