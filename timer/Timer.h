// The interval timer: PIT channel 0 at about 1 kHz while a kernel runs, with
// ticks counted on interrupt 1Ch.
//
// Change the other too: TickHandler (NASM) increments TickCount as two
// 16-bit halves, and the far-entry routines call StartTimer and StopTimer.
#pragma once
#include <stdint.h>

#include "real48/Real48.h"
#include "runtime/ExitHook.h"
#include "runtime/FarPtr.h"

extern "C" {

// State, in declaration order; all zero at program start.
extern volatile int32_t TickCount;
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
