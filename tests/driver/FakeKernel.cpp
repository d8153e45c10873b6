#include "FakeKernel.h"

#include <gtest/gtest.h>

#include "FakeConsole.h"
#include "driver/DriverState.h"
#include "driver/KernelCall.h"
#include "timer/Timer.h"

namespace fake_kernel {
State Kernel;
void Reset() { Kernel = State{}; }
}  // namespace fake_kernel

using fake_kernel::Kernel;

extern "C" {
FarPtr CurrentKernel;
}

void CallKernel(const FarPtr& kernel, Real48 passCount) {
  EXPECT_FALSE(Kernel.RunEnded) << "ElapsedSeconds was not read after the previous run";
  Kernel.Runs.push_back({&kernel, kernel, passCount, MinDuration});
  Kernel.RunEnded = true;
}

extern "C" Real48 ElapsedSeconds() {
  EXPECT_TRUE(Kernel.RunEnded) << "ElapsedSeconds read without a kernel run before it";
  Kernel.RunEnded = false;
  if (Kernel.Runs.empty()) return Real48FromInt32(0);
  return Real48FromExtended(Kernel.Seconds(Real48ToExtended(Kernel.Runs.back().PassCount)));
}

extern "C" void InitTimer() {
  ++Kernel.InitTimerCalls;
  Kernel.ConsoleInitCallsAtInitTimer = fake_console::Console.InitCalls;
  Kernel.BytesWrittenAtInitTimer = fake_console::Console.Written.size();
}
