// The far call into a kernel: PassCount as three words, word 0 lowest; the
// kernel returns with RETF 6.
#include "driver/KernelCall.h"

#include "runtime/Privileged.h"

extern "C" {
FarPtr CurrentKernel;
}

void CallKernel(const FarPtr& kernel, Real48 passCount) {
  FarCallWords3(kernel, passCount.Words[0], passCount.Words[1], passCount.Words[2]);
}
