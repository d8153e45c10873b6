// The kernel test harness's calls into kernel code, with what they record
// (tests/kernels/HarnessCalls.layout).
#pragma once
#include <stdint.h>

#include "real48/Real48.h"
#include "runtime/FarPtr.h"
#include "tests/kernels/HarnessCalls.layout.h"

extern "C" {
// Calls `kernel` far as the driver does: the three words of *passCount
// pushed, word 0 lowest. With `interruptsOff` the kernel is entered with IF
// clear, so that IF on return shows whether a body's STI ran.
void HarnessCallKernel(const FarPtr* kernel, const Real48* passCount, KernelCallRecord* record, uint32_t interruptsOff);

// Loads AX..BP and ES from *r, calls `probe` far, stores the registers and
// flags it returns with back into *r.
void HarnessCallProbe(const FarPtr* probe, ProbeRegisters* r);

// HarnessProbes.asm
extern const FarPtr ProbePushReal48Pointer, ProbePopReal48Pointer, FarCallTargetPointer;
}
