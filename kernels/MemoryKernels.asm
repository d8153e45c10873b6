; Memory kernels: loads and stores of the word Global by its direct DS
; offset (no override, no base or index register), and PUSH AX/POP BX pairs.
; Global lies at an even offset, so every access is an aligned word access.

bits 16
cpu 186

%include "kernels/KernelFrame.inc"

extern $Global                          ; kernels/Global.asm, in MAIN's data

MovAxGlobalCopies       equ 600
MovGlobalAxCopies       equ 600
MovGlobalImmCopies      equ 600
PushPopCopies           equ 800
ImmediateTwo            equ 2

section .kernels progbits alloc exec

;-----------------------------------------------------------------------------
; KernelMovAxGlobal, KernelMovGlobalAx, KernelMovGlobalImm, KernelPushPop --
;   far, Kernel(PassCount: Real48), RETF 6; near-form FPU pass loop, body
;   CLI, copies, STI
;   Entry:   [sp+4] PassCount, three words, word 0 lowest; DS = MAIN
;   Output:  PassCount passes of the body, timed by StartTimer/StopTimer.
;            After a pass KernelMovGlobalAx leaves the stored PassCount's
;            word 0 in Global, KernelMovGlobalImm leaves 2.
;   Affects: AX, BX, CX, DX, DI, flags, x87 status, Global (the stores); the word just
;            below the stack top (KernelPushPop); BP, DS, SS and SP are kept
;-----------------------------------------------------------------------------
        BODY_KERNEL KernelMovAxGlobal, near
%rep MovAxGlobalCopies
        db      0A1h                            ; mov ax, [Global] (accumulator form)
        dw      $Global
%endrep
        END_BODY_KERNEL KernelMovAxGlobal, near

        BODY_KERNEL KernelMovGlobalAx, near
%rep MovGlobalAxCopies
        db      0A3h                            ; mov [Global], ax (accumulator form)
        dw      $Global
%endrep
        END_BODY_KERNEL KernelMovGlobalAx, near

        BODY_KERNEL KernelMovGlobalImm, near
%rep MovGlobalImmCopies
        db      0C7h, 06h                       ; mov word [Global], 2
        dw      $Global
        dw      ImmediateTwo
%endrep
        END_BODY_KERNEL KernelMovGlobalImm, near

        BODY_KERNEL KernelPushPop, near
        times PushPopCopies db 50h, 5Bh         ; push ax; pop bx
        END_BODY_KERNEL KernelPushPop, near
