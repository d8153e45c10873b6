; VECTORS.COM FILE -- writes the interrupt vector table (0000:0000, 1 KiB)
; to FILE, so that a test can compare it before and after a program that
; must give back every vector it takes. Exit status 0, or 1 with a message.

bits 16
cpu 8086
org 100h

%include "ComDefs.inc"

VectorBytes     equ 1024

Main:
        cld
        call    TailBounds
        call    SkipBlanks
        mov     di, FileName
.copy:  cmp     si, [TailEnd]
        jae     .named
        lodsb
        cmp     al, Blank
        jbe     .named
        stosb
        jmp     .copy
.named: cmp     di, FileName
        je      .fail
        mov     byte [di], 0
        ; A copy first: DOS's write must not read the table while an
        ; interrupt changes it.
        push    ds
        xor     si, si
        mov     ds, si
        mov     di, Table
        mov     cx, VectorBytes / 2
        cli
        rep movsw
        sti
        pop     ds
        mov     ah, DosCreate
        xor     cx, cx
        mov     dx, FileName
        int     DosInt
        jc      .fail
        mov     bx, ax
        mov     ah, DosWrite
        mov     cx, VectorBytes
        mov     dx, Table
        int     DosInt
        jc      .fail
        mov     ah, DosClose
        int     DosInt
        EXIT    0
.fail:  mov     ah, DosPrintString
        mov     dx, MsgFail
        int     DosInt
        EXIT    1

MsgFail         db 'VECTORS: usage VECTORS FILE, or the file cannot be written', Cr, Lf, '$'

%include "ComLib.inc"

FileName        times 128 db 0
Table           times VectorBytes db 0
