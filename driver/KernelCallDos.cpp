// The far call into a kernel: PassCount as three words, word 0 lowest; the
// kernel returns with RETF 6.
#include "driver/KernelCall.h"

#include "kernels/KernelFrame.layout.h"
#include "runtime/Privileged.h"

// The kernel's frame ends in PassCount, the words pushed below.
static_assert(sizeof(KernelFrame) - offsetof(KernelFrame, PassCount) == sizeof(Real48::Words));

extern "C" {
FarPtr CurrentKernel;
}

void CallKernel(const FarPtr& kernel, Real48 passCount) {
  FarCallWords3(kernel, passCount.Words[0], passCount.Words[1], passCount.Words[2]);
}
