; Call kernels: near calls to a RET inside the body, and direct far calls to
; FarCallTarget in a segment of its own, so that every call loads CS with
; another segment and every RETF loads the kernel's back.

bits 16
cpu 186

%include "kernels/KernelFrame.inc"

extern FarCallTarget                    ; kernels/FarTarget.asm, in FARTARGET

NearCallCopies  equ 120
FarCallCopies   equ 10

section .kernels progbits alloc exec

;-----------------------------------------------------------------------------
; KernelNearCall -- far, Kernel(PassCount: Real48), RETF 6; near-form loop
;   Entry:   [sp+4] PassCount, three words, word 0 lowest
;   Output:  PassCount passes of: CLI, 120 CALL rel16 to the one RET (the
;            k-th with displacement 362 - 3k, 359 down to 2), JMP rel8 over
;            the RET (EB 01), the RET, STI: 120 calls, 120 returns and one
;            jump per pass
;   Affects: AX, BX, CX, DX, DI, flags, x87 status, the word just below the stack top;
;            BP, DS, SS and SP are kept
;-----------------------------------------------------------------------------
        BODY_KERNEL KernelNearCall, near
%rep NearCallCopies
        call    near %$near_return
%endrep
        jmp     short %$after_return
%$near_return:
        ret
%$after_return:
        END_BODY_KERNEL KernelNearCall, near

;-----------------------------------------------------------------------------
; KernelFarCall -- far, Kernel(PassCount: Real48), RETF 6; short-form loop
;   Entry:   [sp+4] PassCount, three words, word 0 lowest
;   Output:  PassCount passes of: CLI, 10 CALL ptr16:16 (9A) to
;            FarCallTarget, STI; each segment word is fixed by the loader
;   Affects: AX, BX, CX, DX, DI, flags, x87 status, the 4 bytes just below the stack
;            top; BP, DS, SS and SP are kept
;-----------------------------------------------------------------------------
        BODY_KERNEL KernelFarCall, short
%rep FarCallCopies
        CALL_FAR FarCallTarget, FarTargetPara, KernelsPara
%endrep
        END_BODY_KERNEL KernelFarCall, short
