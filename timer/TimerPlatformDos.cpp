// The timer's machine operations in TAKT.EXE: port output, DOS Get and Set
// Interrupt Vector (INT 21h AH=35h/25h) for interrupt 1Ch, and the read of
// TickCount with interrupts held off.
#include "runtime/Dos.h"
#include "runtime/Privileged.h"
#include "timer/Timer.h"
#include "timer/TimerPlatform.h"

namespace {
constexpr uint8_t UserTickVector = 0x1C;
}

extern "C" void TickHandler();  // TickHandler.asm, in MAIN's code

void TimerPortOut(uint16_t port, uint8_t value) { PortOut8(port, value); }

FarPtr TimerGetTickVector() { return DosGetVector(UserTickVector); }

void TimerSetTickVector(FarPtr vector) { DosSetVector(UserTickVector, vector); }

FarPtr TimerTickHandlerAddress() {
  return FarPtr{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&TickHandler)), CodeSegment()};
}

// TickHandler adds to the two halves one after the other; with interrupts
// off the 32-bit read cannot fall between them.
int32_t TimerReadTickCount() {
  uint16_t flags = SaveFlagsAndDisableInterrupts();
  int32_t ticks = TickCount;
  RestoreFlags(flags);
  return ticks;
}
