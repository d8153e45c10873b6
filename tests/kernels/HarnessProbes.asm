; Far entries into the two conversion routines of the main kernel module,
; which are near routines in KERNELS: the harness calls them through these
; with every register chosen (HarnessCallProbe). Also a far pointer to
; FarCallTarget, so the harness can tell the tests where FARTARGET lies.

bits 16
cpu 186

%include "runtime/Segments.inc"

extern PushReal48, PopReal48, FarCallTarget

section .kernels progbits alloc exec

;-----------------------------------------------------------------------------
; ProbePushReal48, ProbePopReal48 -- far
;   Entry:   as PushReal48 / PopReal48
;   Output:  as PushReal48 / PopReal48
;   Affects: as PushReal48 / PopReal48
;-----------------------------------------------------------------------------
ProbePushReal48:
        call    near PushReal48
        retf

ProbePopReal48:
        call    near PopReal48
        retf

section .data

global ProbePushReal48Pointer, ProbePopReal48Pointer, FarCallTargetPointer
ProbePushReal48Pointer:
        FAR_POINTER ProbePushReal48, KernelsPara, MainPara
ProbePopReal48Pointer:
        FAR_POINTER ProbePopReal48, KernelsPara, MainPara
FarCallTargetPointer:
        FAR_POINTER FarCallTarget, FarTargetPara, MainPara
