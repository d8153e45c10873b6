; Writes port bytes given in the command tail as PP=VV pairs (hex), in
; order, then ends with status 0.

bits 16
cpu 186
org 100h
        jmp near start

%include "Common.inc"

start:
        mov si, PSP_TAIL
.pair:
        call parse_hex
        jc .done
        mov di, ax                  ; port
        inc si                      ; '='
        call parse_hex
        mov dx, di
        out dx, al
        jmp .pair
.done:
        EXIT 0
