; The one pair of conversions between Real48 and the x87's 80-bit extended
; format that every kernel of the main module uses. Near routines in the
; KERNELS segment; they stand first in it, ahead of the kernels.
;
;   Real48, three words:  w0 = exponent (bias 129) | fraction bits 0-7 << 8
;                         w1 = fraction bits 8-23
;                         w2 = fraction bits 24-38 | sign << 15
;   extended, five words: q0..q3 = 64-bit significand with an explicit
;                         integer bit 63; q4 = sign << 15 | exponent (bias 16383)
;
; The 39 fraction bits lie at significand bits 24-62, so a Real48 converts
; exactly: q0 = 0, q1 = fraction bits 0-7 << 8, q2 = w1, q3 = w2 with bit 15
; the integer bit. Back, the significand is rounded to its top 40 bits.
;
; real48/Real48.cpp rounds the same way in C++; the Real48 layout and its
; constants are real48/Real48.layout's.

bits 16
cpu 186

%include "runtime/Segments.inc"
%include "real48/Real48.layout.inc"

extern Real48OverflowFar                ; kernels/Real48OverflowFar.asm, in MAIN

ExtendedBias            equ 16383
ExtendedExponentMask    equ 7FFFh       ; of q4
ExtendedSignBit         equ 8000h       ; of q4
IntegerBit              equ 8000h       ; of q3
TopFractionMask         equ 7FFFh       ; of q3: all but the integer bit
RoundingBit             equ 0080h       ; significand bit 23 as a bit of q1
ExtendedBytes           equ 10

section .kernels progbits alloc exec

;-----------------------------------------------------------------------------
; PushReal48 -- push a Real48 on the x87 stack, exactly
;   Entry:   AX, BX, DX = the Real48's words 0, 1, 2
;   Output:  ST0 = its value; an exponent byte of 0 gives +0.0 whatever the
;            other bytes hold
;   Affects: CX, DI, flags; AX, BX, DX are kept. Uses 10 bytes of stack
;            below the return address.
;
; The extended value is built on the stack. The FWAIT lets the FLD finish
; reading it before the stack space is given back, since an interrupt may
; reuse that space at once.
;-----------------------------------------------------------------------------
global PushReal48
PushReal48:
        test    al, al
        jz      short .zero
        mov     di, ax
        and     di, Real48ExponentMask
        add     di, ExtendedBias - Real48ExponentBias
        mov     cx, dx
        and     cx, Real48SignBit       ; the same bit as ExtendedSignBit
        or      di, cx
        push    di                      ; q4: sign and exponent
        mov     cx, dx
        or      cx, IntegerBit
        push    cx                      ; q3: integer bit, fraction bits 24-38
        push    bx                      ; q2: fraction bits 8-23
        mov     cx, ax
        xor     cl, cl
        push    cx                      ; q1: fraction bits 0-7 in the high byte
        push    word 0                  ; q0
        mov     di, sp
        fld     tword [ss:di]
        fwait
        add     sp, ExtendedBytes
        ret
.zero:
        fldz
        ret

;-----------------------------------------------------------------------------
; PopReal48 -- pop the x87 top into a Real48
;   Entry:   ST0 = a value
;   Output:  AX, BX, DX = the Real48's words 0, 1, 2: the significand rounded
;            to 40 bits, halves away from zero (the first dropped bit decides);
;            a magnitude below the smallest Real48 gives 0 (all three words
;            0); one above the largest, or an infinity or NaN, ends the
;            program with run-time error 205 at the far call below.
;            ST0 is popped.
;   Affects: CX (the Real48 exponent, or 0 after an underflow), DI (the
;            sign bit), flags. Uses 10 bytes of stack below the return address.
;-----------------------------------------------------------------------------
global PopReal48
PopReal48:
        sub     sp, ExtendedBytes
        mov     di, sp
        fstp    tword [ss:di]
        fwait                           ; the store is complete before the reads
        mov     ax, [ss:di+2]           ; q1
        mov     bx, [ss:di+4]           ; q2
        mov     dx, [ss:di+6]           ; q3
        mov     di, [ss:di+8]           ; q4
        add     sp, ExtendedBytes
        mov     cx, di
        and     cx, ExtendedExponentMask
        add     ax, RoundingBit
        adc     bx, 0
        adc     dx, 0
        jnc     short .rounded
        rcr     dx, 1                   ; the significand carried out: 1.0, one binade up
        inc     cx
.rounded:
        sub     cx, ExtendedBias - Real48ExponentBias
        jle     short .underflow
        cmp     cx, Real48MaxExponent
        ja      short .overflow
        mov     al, cl                  ; w0: exponent under fraction bits 0-7
        and     dx, TopFractionMask
        and     di, ExtendedSignBit     ; the same bit as Real48SignBit
        or      dx, di                  ; w2: sign over fraction bits 24-38
        ret
.underflow:
        xor     ax, ax
        xor     bx, bx
        xor     dx, dx
        ret
.overflow:
        CALL_FAR Real48OverflowFar, MainPara, KernelsPara   ; does not return
