// The far-call boundary to the kernels. A kernel is a far procedure with one
// Real48 argument, PassCount, passed by value as three words (word 0 lowest),
// that returns with RETF 6.
#pragma once
#include "real48/Real48.h"
#include "runtime/FarPtr.h"

extern "C" FarPtr CurrentKernel;

// Calls `kernel` far with `passCount`; returns when the kernel has returned.
void CallKernel(const FarPtr& kernel, Real48 passCount);
