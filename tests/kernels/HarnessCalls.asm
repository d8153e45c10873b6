; The kernel test harness's calls from C++ into kernel code. Both record the
; machine state that the tests check, the first around a kernel call, the
; second around a conversion probe.

bits 16
cpu 386

; Offsets in KernelCallRecord (HarnessCalls.h; change the other too).
RecSpBefore     equ 0
RecSpAfter      equ 2
RecBpBefore     equ 4
RecBpAfter      equ 6
RecDsBefore     equ 8
RecDsAfter      equ 10
RecSsBefore     equ 12
RecSsAfter      equ 14
RecFlagsBefore  equ 16
RecFlagsAfter   equ 18
RecFpuBefore    equ 20
RecFpuAfter     equ 22
RecGuard        equ 24

; Offsets in ProbeRegisters (HarnessCalls.h; change the other too).
PrAx            equ 0
PrBx            equ 2
PrCx            equ 4
PrDx            equ 6
PrSi            equ 8
PrDi            equ 10
PrBp            equ 12
PrEs            equ 14
PrFlags         equ 16
PrExtended      equ 18
PrLoadExtended  equ 28
PrStoreExtended equ 30
PrFpuBefore     equ 32
PrFpuAfter      equ 34

section .text

;-----------------------------------------------------------------------------
; HarnessCallKernel(const FarPtr* kernel, const Real48* passCount,
;                   KernelCallRecord* record, uint32_t interruptsOff)
;                                               -- cdecl, 32-bit near call
;   Entry:   [ebp+8] kernel, [ebp+12] passCount, [ebp+16] record,
;            [ebp+20] nonzero: enter the kernel with IF clear
;   Output:  the kernel has run; *record filled in
;   Affects: nothing (all 32-bit registers, DS and ES restored, DF clear)
;
; After the kernel returns, nothing it may have broken is trusted: the
; record is reached through CS (MAIN's code and data share the segment) and
; BP, SP and DS are taken back from copies.
;-----------------------------------------------------------------------------
global HarnessCallKernel
HarnessCallKernel:
        push    ebp
        mov     ebp, esp
        pushad
        push    es
        pushf                           ; the caller's IF, given back at the end
        mov     si, [ebp+12]
        mov     di, [ebp+16]
        mov     [SavedRecord], di
        push    word [si+4]             ; the guard copy
        push    word [si+2]
        push    word [si]
        mov     [SavedSp], sp
        mov     [SavedBp], bp
        mov     [di+RecSpBefore], sp
        mov     [di+RecBpBefore], bp
        mov     [di+RecDsBefore], ds
        mov     [di+RecSsBefore], ss
        fnstsw  [di+RecFpuBefore]
        mov     bx, [ebp+8]
        cmp     dword [ebp+20], 0
        je      short .enter
        cli
.enter:
        pushf
        pop     word [di+RecFlagsBefore]
        push    word [si+4]             ; PassCount, word 0 lowest
        push    word [si+2]
        push    word [si]
        call    far [bx]
        mov     bx, [cs:SavedRecord]
        mov     [cs:bx+RecSpAfter], sp
        mov     [cs:bx+RecBpAfter], bp
        mov     [cs:bx+RecDsAfter], ds
        mov     [cs:bx+RecSsAfter], ss
        pushf
        pop     word [cs:bx+RecFlagsAfter]
        mov     ax, cs
        mov     ds, ax
        mov     sp, [SavedSp]
        mov     bp, [SavedBp]
        fnstsw  [bx+RecFpuAfter]
        pop     word [bx+RecGuard]
        pop     word [bx+RecGuard+2]
        pop     word [bx+RecGuard+4]
        fwait
        popf
        pop     es
        popad
        pop     ebp
        cld
        o32 ret

;-----------------------------------------------------------------------------
; HarnessCallProbe(const FarPtr* probe, ProbeRegisters* r)
;                                               -- cdecl, 32-bit near call
;   Entry:   [ebp+8] probe, [ebp+12] r
;   Output:  r holds AX..BP, ES and FLAGS as the probe returned them, the
;            x87 status words around the call, and ST0 if StoreExtended
;   Affects: nothing (all 32-bit registers, DS and ES restored, DF clear)
;-----------------------------------------------------------------------------
global HarnessCallProbe
HarnessCallProbe:
        push    ebp
        mov     ebp, esp
        pushad
        push    ds
        push    es
        mov     bx, [ebp+8]
        mov     eax, [bx]
        mov     [ProbeTarget], eax
        mov     bx, [ebp+12]
        mov     [SavedRecord], bx
        fnstsw  [bx+PrFpuBefore]
        cmp     word [bx+PrLoadExtended], 0
        je      short .loaded
        fld     tword [bx+PrExtended]
.loaded:
        mov     ax, [bx+PrEs]
        mov     es, ax
        mov     ax, [bx+PrAx]
        mov     cx, [bx+PrCx]
        mov     dx, [bx+PrDx]
        mov     si, [bx+PrSi]
        mov     di, [bx+PrDi]
        mov     bp, [bx+PrBp]
        mov     bx, [bx+PrBx]
        call    far [ProbeTarget]
        pushf
        push    es
        push    bp
        push    di
        push    si
        push    dx
        push    cx
        push    bx
        push    ax
        mov     ax, cs
        mov     ds, ax
        mov     bx, [SavedRecord]
        pop     word [bx+PrAx]
        pop     word [bx+PrBx]
        pop     word [bx+PrCx]
        pop     word [bx+PrDx]
        pop     word [bx+PrSi]
        pop     word [bx+PrDi]
        pop     word [bx+PrBp]
        pop     word [bx+PrEs]
        pop     word [bx+PrFlags]
        cmp     word [bx+PrStoreExtended], 0
        je      short .stored
        fstp    tword [bx+PrExtended]
.stored:
        fnstsw  [bx+PrFpuAfter]
        fwait
        pop     es
        pop     ds
        popad
        pop     ebp
        cld
        o32 ret

section .bss
SavedRecord:    resw 1
SavedSp:        resw 1
SavedBp:        resw 1
ProbeTarget:    resd 1
