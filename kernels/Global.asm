; Global: the word that the memory kernels load and store. It lies in the
; program's data segment (DS = MAIN) at an even offset, so every access to
; it is an aligned word access. NASM reads a bare "Global" as its directive,
; so the name is written $Global wherever it stands in assembly.

bits 16
cpu 186

section .data
        align   2
global $Global
$Global:
        dw      0
