// The kernels of the second kernel module, as far pointers in MAIN's data
// that the DOS loader has relocated; the catalogue copies one into
// CurrentKernel. Each is a far procedure Kernel(PassCount: Real48) on the
// software pass loop, returning with RETF 6.
//
// Change the other too: kernels2/SoftPassLoop.inc emits each <Kernel>Pointer
// beside its kernel.
#pragma once
#include <stdint.h>

#include "runtime/FarPtr.h"

extern "C" {

extern const FarPtr KernelCmpAxBxPointer;
extern const FarPtr KernelCmpAxZeroPointer;
extern const FarPtr KernelMulBxPointer;
extern const FarPtr KernelDivBxPointer;
extern const FarPtr KernelMovEsAxPointer;
extern const FarPtr KernelMovAxEsPointer;
extern const FarPtr KernelMovEsGlobalPointer;
extern const FarPtr KernelMovGlobalEsPointer;
extern const FarPtr KernelJmpForwardPointer;
extern const FarPtr KernelJmpBackwardPointer;
extern const FarPtr KernelTakenBackwardPointer;
extern const FarPtr KernelNotTakenBackwardPointer;
extern const FarPtr KernelTakenForwardPointer;
extern const FarPtr KernelNotTakenForwardPointer;

// The word that KernelMovEsGlobal loads and KernelMovGlobalEs stores, at an
// offset of 5 modulo 16 in the data segment (kernels2/OddGlobal.asm).
extern uint16_t OddGlobal;

}  // extern "C"
