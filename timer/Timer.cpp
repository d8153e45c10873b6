// The interval timer: PIT channel 0 at about 1 kHz for the length of a run,
// ticks counted by TickHandler on interrupt 1Ch. The machine is reached only
// through TimerPlatform.h, so the host tests run this very code against a
// recording fake.
#include "timer/Timer.h"

#include "timer/TimerPlatform.h"

namespace {

constexpr uint16_t PitControlPort = 0x43;
constexpr uint16_t PitChannel0Port = 0x40;
// Channel 0, low byte then high byte, mode 2 (second encoding 110), binary.
constexpr uint8_t PitChannel0Mode2 = 0x3C;
// Left in channel 0 after a run: 65535 (FFFFh), not the BIOS's 0 (65536).
constexpr uint8_t PitIdleDivisorByte = 0xFF;
constexpr uint16_t DefaultTickDivisor = 1193;
constexpr uint16_t LargestTickDivisor = 0xFFFF;

// The PIT's input clock as the timer reckons it (1193180, not 1193182).
constexpr Real48 PitClockHz = Real48FromInt32(1193180);

}  // namespace

extern "C" {

volatile int32_t TickCount;
int32_t StartTicks;
int32_t StopTicks;
bool TimerRunning;
uint16_t TickDivisor;
FarPtr SavedTickVector;
ExitProc SavedExitHook;

void InitTimer() {
  TimerRunning = false;
  SavedExitHook = ExitHook;
  ExitHook = TimerExitHook;
  SetTickDivisor(DefaultTickDivisor);
}

// Interrupts stay enabled throughout: a tick that arrives at the old rate
// after the handler is installed lands in TickCount before the last step
// takes StartTicks, so it never counts towards the run.
void StartTimer() {
  TimerRunning = true;
  TickCount = 0;
  StartTicks = 0;
  StopTicks = 0;
  SavedTickVector = TimerGetTickVector();
  TimerSetTickVector(TimerTickHandlerAddress());
  TimerPortOut(PitControlPort, PitChannel0Mode2);
  TimerPortOut(PitChannel0Port, static_cast<uint8_t>(TickDivisor & 0xFF));
  TimerPortOut(PitChannel0Port, static_cast<uint8_t>(TickDivisor >> 8));
  StartTicks = TimerReadTickCount();
}

void StopTimer() {
  if (!TimerRunning) return;
  StopTicks = TimerReadTickCount();
  TimerPortOut(PitControlPort, PitChannel0Mode2);
  TimerPortOut(PitChannel0Port, PitIdleDivisorByte);
  TimerPortOut(PitChannel0Port, PitIdleDivisorByte);
  TimerSetTickVector(SavedTickVector);
  TimerRunning = false;
}

void SetTickDivisor(uint16_t divisor) {
  StartTicks = 0;
  StopTicks = 0;
  TickCount = 0;
  TickDivisor = divisor == 0 ? LargestTickDivisor : divisor;
}

int32_t ElapsedTicks() {
  // StopTicks 0: no run has ended since the counters were cleared.
  if (StopTicks == 0) return 0;
  // Two's-complement difference, so a count that wrapped still subtracts.
  return static_cast<int32_t>(static_cast<uint32_t>(StopTicks) - static_cast<uint32_t>(StartTicks));
}

// In software Real48 arithmetic, quotient first: (divisor / clock) * ticks.
Real48 ElapsedSeconds() {
  Real48 ticks = Real48FromInt32(ElapsedTicks());
  Real48 divisor = Real48FromInt32(static_cast<int32_t>(TickDivisor));
  Real48 secondsPerTick = Real48Div(divisor, PitClockHz);
  return Real48Mul(secondsPerTick, ticks);
}

void TimerExitHook() {
  ExitHook = SavedExitHook;
  if (TimerRunning) StopTimer();
}

}  // extern "C"
