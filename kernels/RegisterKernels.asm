; Register kernels: MOV AX,BX, XCHG AX,BX and MOV AX,2. Each body is the
; copies alone, emitted as bytes so that the assembler cannot pick another
; encoding of the same instruction.

bits 16
cpu 186

%include "kernels/KernelFrame.inc"

MovAxBxCopies   equ 2000
XchgAxBxCopies  equ 2000                ; even: AX and BX are back at STI
MovAxImmCopies  equ 2400
ImmediateTwo    equ 2

section .kernels progbits alloc exec

;-----------------------------------------------------------------------------
; KernelMovAxBx, KernelXchgAxBx, KernelMovAxImm -- far, Kernel(PassCount:
;   Real48), RETF 6; near-form FPU pass loop, body CLI, copies, STI
;   Entry:   [sp+4] PassCount, three words, word 0 lowest
;   Output:  PassCount passes of the body, timed by StartTimer/StopTimer
;   Affects: AX, BX, CX, DX, DI, flags, x87 status; BP, DS, SS and SP are kept
;-----------------------------------------------------------------------------
        BODY_KERNEL KernelMovAxBx, near
        times MovAxBxCopies db 89h, 0D8h        ; mov ax, bx (MOV r/m16, r16)
        END_BODY_KERNEL KernelMovAxBx, near

        BODY_KERNEL KernelXchgAxBx, near
        times XchgAxBxCopies db 93h             ; xchg ax, bx (accumulator form)
        END_BODY_KERNEL KernelXchgAxBx, near

        BODY_KERNEL KernelMovAxImm, near
%rep MovAxImmCopies
        db      0B8h                            ; mov ax, 2
        dw      ImmediateTwo
%endrep
        END_BODY_KERNEL KernelMovAxImm, near
