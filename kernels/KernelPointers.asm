; Far pointers to the kernels of the main module, in MAIN's data: the
; catalogue stores one of them in CurrentKernel. The loader relocates each
; segment word through the MZ relocation table.
;
; Change the other too: kernels/Kernels.h declares them for C++.

bits 16
cpu 186

%include "runtime/Segments.inc"

extern KernelEmptyLoop, KernelTwoEmptyLoops, KernelMovAxBx, KernelXchgAxBx, KernelMovAxImm, KernelMovAxGlobal
extern KernelMovGlobalAx, KernelMovGlobalImm, KernelPushPop, KernelNearCall, KernelFarCall, KernelAddAxBx
extern KernelAddAxImm, KernelIncAx, KernelAndAxBx, KernelNotAx, KernelShlAxImm

section .data

global KernelEmptyLoopPointer
KernelEmptyLoopPointer:
        FAR_POINTER KernelEmptyLoop, KernelsPara, MainPara
global KernelTwoEmptyLoopsPointer
KernelTwoEmptyLoopsPointer:
        FAR_POINTER KernelTwoEmptyLoops, KernelsPara, MainPara
global KernelMovAxBxPointer
KernelMovAxBxPointer:
        FAR_POINTER KernelMovAxBx, KernelsPara, MainPara
global KernelXchgAxBxPointer
KernelXchgAxBxPointer:
        FAR_POINTER KernelXchgAxBx, KernelsPara, MainPara
global KernelMovAxImmPointer
KernelMovAxImmPointer:
        FAR_POINTER KernelMovAxImm, KernelsPara, MainPara
global KernelMovAxGlobalPointer
KernelMovAxGlobalPointer:
        FAR_POINTER KernelMovAxGlobal, KernelsPara, MainPara
global KernelMovGlobalAxPointer
KernelMovGlobalAxPointer:
        FAR_POINTER KernelMovGlobalAx, KernelsPara, MainPara
global KernelMovGlobalImmPointer
KernelMovGlobalImmPointer:
        FAR_POINTER KernelMovGlobalImm, KernelsPara, MainPara
global KernelPushPopPointer
KernelPushPopPointer:
        FAR_POINTER KernelPushPop, KernelsPara, MainPara
global KernelNearCallPointer
KernelNearCallPointer:
        FAR_POINTER KernelNearCall, KernelsPara, MainPara
global KernelFarCallPointer
KernelFarCallPointer:
        FAR_POINTER KernelFarCall, KernelsPara, MainPara
global KernelAddAxBxPointer
KernelAddAxBxPointer:
        FAR_POINTER KernelAddAxBx, KernelsPara, MainPara
global KernelAddAxImmPointer
KernelAddAxImmPointer:
        FAR_POINTER KernelAddAxImm, KernelsPara, MainPara
global KernelIncAxPointer
KernelIncAxPointer:
        FAR_POINTER KernelIncAx, KernelsPara, MainPara
global KernelAndAxBxPointer
KernelAndAxBxPointer:
        FAR_POINTER KernelAndAxBx, KernelsPara, MainPara
global KernelNotAxPointer
KernelNotAxPointer:
        FAR_POINTER KernelNotAx, KernelsPara, MainPara
global KernelShlAxImmPointer
KernelShlAxImmPointer:
        FAR_POINTER KernelShlAxImm, KernelsPara, MainPara
