// The x87 emulator's hold on the machine. On a 386 without an FPU, CR0.EM
// makes the CPU refuse every x87 instruction with interrupt 07h, whose
// handler (x87emu/X87Entry.asm) executes it in software; MP is cleared so
// that WAIT runs as a no-op instead of trapping too. CR0's two bits and the
// vector are given back through the exit-hook chain on every way out.
#include "runtime/Dos.h"
#include "runtime/ExitHook.h"
#include "runtime/Privileged.h"

extern "C" void X87Entry();

namespace {

constexpr uint8_t DeviceNotAvailableVector = 0x07;
constexpr uint32_t Cr0MonitorCoprocessor = 0x2;  // MP: WAIT traps when TS is set
constexpr uint32_t Cr0Emulation = 0x4;           // EM: x87 instructions trap
constexpr uint32_t Cr0EmulatorBits = Cr0MonitorCoprocessor | Cr0Emulation;

uint32_t StartCr0Bits;
FarPtr SavedVector;
ExitProc SavedExitHook;

// CR0 first, so that no x87 instruction can reach the vector given back.
void X87EmulatorExitHook() {
  ExitHook = SavedExitHook;
  WriteCr0((ReadCr0() & ~Cr0EmulatorBits) | StartCr0Bits);
  DosSetVector(DeviceNotAvailableVector, SavedVector);
}

}  // namespace

// Called by Start on a 386 in real mode that has no FPU. The vector first,
// so that the first trapped instruction already finds the emulator.
extern "C" void X87EmulatorStart() {
  SavedVector = DosGetVector(DeviceNotAvailableVector);
  DosSetVector(DeviceNotAvailableVector,
               FarPtr{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&X87Entry)), CodeSegment()});
  SavedExitHook = ExitHook;
  ExitHook = X87EmulatorExitHook;
  const uint32_t cr0 = ReadCr0();
  StartCr0Bits = cr0 & Cr0EmulatorBits;
  WriteCr0((cr0 & ~Cr0MonitorCoprocessor) | Cr0Emulation);
}
