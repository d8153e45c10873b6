; The second kernel module's harness call: a kernel entered with a chosen
; ES, for the segment-register kernels. It keeps everything it needs on the
; stack, so that the harness can tell every byte of the data segment that
; the call changed.

bits 16
cpu 386

section .text

;-----------------------------------------------------------------------------
; Kernels2CallWithEs(const FarPtr* kernel, const Real48* passCount,
;                    uint32_t es)            -- cdecl, 32-bit near call
;   Entry:   [ebp+8] kernel, [ebp+12] passCount, [ebp+16] ES for the kernel
;   Output:  EAX = ES as the kernel returned it
;   Affects: EAX, ECX, EDX, flags (DF clear); EBX, ESI, EDI, EBP, DS, ES kept
;-----------------------------------------------------------------------------
global Kernels2CallWithEs
Kernels2CallWithEs:
        push    ebp
        mov     ebp, esp
        push    ebx
        push    esi
        push    edi
        push    ds
        push    es
        mov     bx, [ebp+8]
        mov     si, [ebp+12]
        mov     ax, [ebp+16]
        push    word [si+4]             ; PassCount, word 0 lowest
        push    word [si+2]
        push    word [si]
        mov     es, ax
        call    far [bx]
        mov     ax, es
        movzx   eax, ax
        pop     es
        pop     ds
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        cld
        o32 ret
