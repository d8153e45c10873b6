// Measures one kernel and writes its report line: the speed in instructions
// per second, its uncertainty (absolute and in per cent) and the processor
// clocks per instruction in per cent of one clock. The first call of the run
// (CalibrationPending) measures the empty pass loop and keeps its rate.
#pragma once
#include "real48/Real48.h"
#include "runtime/FarPtr.h"

// `kernel` is the procedure variable holding the kernel (CurrentKernel);
// `testLabel` is zero-terminated, at most 255 characters of it are written;
// `instructionsPerPass` is the number of timed instructions in one pass.
void MeasureAndReport(const FarPtr& kernel, const char* testLabel, Real48 instructionsPerPass);
