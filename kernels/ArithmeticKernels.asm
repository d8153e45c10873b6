; Arithmetic and logic kernels: ADD AX,BX, ADD AX,37, INC AX, AND AX,BX,
; NOT AX and SHL AX,5. Each body is the copies alone, emitted as bytes so
; that the assembler cannot pick another encoding (it would shorten ADD
; AX,37 to the sign-extended 83 form, for one).

bits 16
cpu 186

%include "kernels/KernelFrame.inc"

AddAxBxCopies   equ 2000
AddAxImmCopies  equ 1800
IncAxCopies     equ 3200
AndAxBxCopies   equ 2000
NotAxCopies     equ 2000
ShlAxImmCopies  equ 3600
AddImmediate    equ 37
ShiftCount      equ 5

section .kernels progbits alloc exec

;-----------------------------------------------------------------------------
; KernelAddAxBx, KernelAddAxImm, KernelIncAx, KernelAndAxBx, KernelNotAx,
;   KernelShlAxImm -- far, Kernel(PassCount: Real48), RETF 6; near-form FPU
;   pass loop, body CLI, copies, STI
;   Entry:   [sp+4] PassCount, three words, word 0 lowest
;   Output:  PassCount passes of the body, timed by StartTimer/StopTimer
;   Affects: AX, BX, CX, DX, DI, flags, x87 status; BP, DS, SS and SP are kept
;-----------------------------------------------------------------------------
        BODY_KERNEL KernelAddAxBx, near
        times AddAxBxCopies db 01h, 0D8h        ; add ax, bx (ADD r/m16, r16)
        END_BODY_KERNEL KernelAddAxBx, near

        BODY_KERNEL KernelAddAxImm, near
%rep AddAxImmCopies
        db      05h                             ; add ax, 37 (accumulator, imm16)
        dw      AddImmediate
%endrep
        END_BODY_KERNEL KernelAddAxImm, near

        BODY_KERNEL KernelIncAx, near
        times IncAxCopies db 40h                ; inc ax (one-byte form)
        END_BODY_KERNEL KernelIncAx, near

        BODY_KERNEL KernelAndAxBx, near
        times AndAxBxCopies db 21h, 0D8h        ; and ax, bx (AND r/m16, r16)
        END_BODY_KERNEL KernelAndAxBx, near

        BODY_KERNEL KernelNotAx, near
        times NotAxCopies db 0F7h, 0D0h         ; not ax
        END_BODY_KERNEL KernelNotAx, near

        BODY_KERNEL KernelShlAxImm, near
        times ShlAxImmCopies db 0C1h, 0E0h, ShiftCount  ; shl ax, 5 (80186 immediate count)
        END_BODY_KERNEL KernelShlAxImm, near
