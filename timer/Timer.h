// The interval timer: PIT channel 0 at about 1 kHz while a kernel runs, with
// ticks counted on interrupt 1Ch.
#pragma once
#include <stdint.h>

#include "real48/Real48.h"
#include "runtime/ExitHook.h"
#include "runtime/FarPtr.h"
#include "timer/TickCount.layout.h"

extern "C" {

// State, in declaration order; all zero at program start.
extern volatile int32_t TickCount;  // TickHandler sees its halves: timer/TickCount.layout
extern int32_t StartTicks;
extern int32_t StopTicks;
extern bool TimerRunning;
extern uint16_t TickDivisor;
extern FarPtr SavedTickVector;
extern ExitProc SavedExitHook;

void InitTimer();
void StartTimer();
void StopTimer();
void SetTickDivisor(uint16_t divisor);
int32_t ElapsedTicks();
Real48 ElapsedSeconds();
void TimerExitHook();

}  // extern "C"

static_assert(sizeof(TickCount) == sizeof(TickCountHalves));
