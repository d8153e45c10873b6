// Link-time stand-ins for the kernel call and the interval timer: each kernel
// call is recorded, and ElapsedSeconds reports a duration computed from the
// pass count of the run that just ended.
#pragma once
#include <functional>
#include <vector>

#include "real48/Real48.h"
#include "runtime/FarPtr.h"

namespace fake_kernel {

struct Run {
  const FarPtr* Variable;  // what CallKernel was handed
  FarPtr Kernel;           // the value it held
  Real48 PassCount;
  Real48 MinDuration;  // at the time of the call
};

struct State {
  std::vector<Run> Runs;
  // Duration in seconds of a run of `passCount` passes; stored as a Real48.
  std::function<long double(long double passCount)> Seconds = [](long double) { return 1.0L; };
  bool RunEnded = false;  // a kernel returned and ElapsedSeconds has not been read yet
  int InitTimerCalls = 0;
  int ConsoleInitCallsAtInitTimer = -1;
  size_t BytesWrittenAtInitTimer = 0;
};

extern State Kernel;

void Reset();

}  // namespace fake_kernel
