; The kernel test harness's calls from C++ into kernel code. Both record the
; machine state that the tests check, the first around a kernel call, the
; second around a conversion probe.

bits 16
cpu 386

%include "tests/kernels/HarnessCalls.layout.inc"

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
        mov     [di+KernelCallRecord.SpBefore], sp
        mov     [di+KernelCallRecord.BpBefore], bp
        mov     [di+KernelCallRecord.DsBefore], ds
        mov     [di+KernelCallRecord.SsBefore], ss
        fnstsw  [di+KernelCallRecord.FpuStatusBefore]
        mov     bx, [ebp+8]
        cmp     dword [ebp+20], 0
        je      short .enter
        cli
.enter:
        pushf
        pop     word [di+KernelCallRecord.FlagsBefore]
        push    word [si+4]             ; PassCount, word 0 lowest
        push    word [si+2]
        push    word [si]
        call    far [bx]
        mov     bx, [cs:SavedRecord]
        mov     [cs:bx+KernelCallRecord.SpAfter], sp
        mov     [cs:bx+KernelCallRecord.BpAfter], bp
        mov     [cs:bx+KernelCallRecord.DsAfter], ds
        mov     [cs:bx+KernelCallRecord.SsAfter], ss
        pushf
        pop     word [cs:bx+KernelCallRecord.FlagsAfter]
        mov     ax, cs
        mov     ds, ax
        mov     sp, [SavedSp]
        mov     bp, [SavedBp]
        fnstsw  [bx+KernelCallRecord.FpuStatusAfter]
        pop     word [bx+KernelCallRecord.Guard]
        pop     word [bx+KernelCallRecord.Guard+2]
        pop     word [bx+KernelCallRecord.Guard+4]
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
        fnstsw  [bx+ProbeRegisters.FpuStatusBefore]
        cmp     word [bx+ProbeRegisters.LoadExtended], 0
        je      short .loaded
        fld     tword [bx+ProbeRegisters.Extended]
.loaded:
        mov     ax, [bx+ProbeRegisters.Es]
        mov     es, ax
        mov     ax, [bx+ProbeRegisters.Ax]
        mov     cx, [bx+ProbeRegisters.Cx]
        mov     dx, [bx+ProbeRegisters.Dx]
        mov     si, [bx+ProbeRegisters.Si]
        mov     di, [bx+ProbeRegisters.Di]
        mov     bp, [bx+ProbeRegisters.Bp]
        mov     bx, [bx+ProbeRegisters.Bx]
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
        pop     word [bx+ProbeRegisters.Ax]
        pop     word [bx+ProbeRegisters.Bx]
        pop     word [bx+ProbeRegisters.Cx]
        pop     word [bx+ProbeRegisters.Dx]
        pop     word [bx+ProbeRegisters.Si]
        pop     word [bx+ProbeRegisters.Di]
        pop     word [bx+ProbeRegisters.Bp]
        pop     word [bx+ProbeRegisters.Es]
        pop     word [bx+ProbeRegisters.Flags]
        cmp     word [bx+ProbeRegisters.StoreExtended], 0
        je      short .stored
        fstp    tword [bx+ProbeRegisters.Extended]
.stored:
        fnstsw  [bx+ProbeRegisters.FpuStatusAfter]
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
