; The multiply and divide kernels of the arithmetic group: 40 copies of
; MUL BX or DIV BX per pass, after a set-up that loads the operands afresh
; at the start of every body, on the software pass loop with its short exit.
;
; MUL BX: BX = 2471 throughout; each copy multiplies the low word of the
; previous product, AX = 5431 * 2471^k mod 65536 after copy k, always odd.
; After copy 40: AX = 42615, DX = 1145.
;
; DIV BX: BX = 6547 throughout; each copy divides remainder * 65536 +
; quotient of the one before. DX is 156 before the first copy and a
; remainder below 6547 before each later one, so no copy raises the divide
; error. After copy 40: AX = 25542, DX = 406.

bits 16
cpu 186

%include "kernels2/SoftPassLoop.inc"

MulDivCopies    equ 40
MulFirstFactor  equ 5431
MulFactor       equ 2471
DivHighWord     equ 156
DivLowWord      equ 6784
Divisor         equ 6547

section .kernels2 progbits alloc exec align=1

SOFT_KERNEL_BEGIN KernelMulBx, SHORT_EXIT
        mov     ax, MulFirstFactor                              ; B8 37 15
        mov     bx, MulFactor                                   ; BB A7 09
        times   MulDivCopies mul bx                             ; F7 E3
SOFT_KERNEL_END 86

SOFT_KERNEL_BEGIN KernelDivBx, SHORT_EXIT
        mov     dx, DivHighWord                                 ; BA 9C 00
        mov     ax, DivLowWord                                  ; B8 80 1A
        mov     bx, Divisor                                     ; BB 93 19
        times   MulDivCopies div bx                             ; F7 F3
SOFT_KERNEL_END 89
