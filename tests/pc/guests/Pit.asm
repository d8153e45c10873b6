; Writes port bytes given in the command tail as PP=VV pairs (hex), in
; order, then ends with status 0.

bits 16
cpu 186
org 100h
        jmp near start

%include "Common.inc"

; Entry: as DOS starts a .COM program, PP=VV pairs in the tail.
; Output: the bytes written to their ports; status 0.
; Affects: everything.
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
