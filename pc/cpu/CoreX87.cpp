#include "pc/cpu/CoreX87.h"

#include <cstddef>

#include "x87emu/X87Emulate.h"
#include "x87emu/X87Memory.h"
#include "x87emu/X87State.h"

namespace {

uint8_t* gMemory = nullptr;
uint32_t gSize = 0;
uint32_t gMask = 0xFFFFF;

// x87emu's run-time error for a form it does not have: back to Execute.
struct FormMissing {};

constexpr uint16_t kErrorSummary = 0x0080;  // ES in the status word

uint32_t LinearOf(uint16_t seg, uint32_t off) { return ((uint32_t(seg) << 4) + off) & gMask; }

}  // namespace

uint8_t X87ReadByte(uint16_t seg, uint32_t off) {
  const uint32_t a = LinearOf(seg, off);
  return a < gSize ? gMemory[a] : 0xFF;
}

void X87WriteByte(uint16_t seg, uint32_t off, uint8_t value) {
  const uint32_t a = LinearOf(seg, off);
  if (a < gSize) gMemory[a] = value;
}

extern "C" [[noreturn]] void RunErrorAtFar(uint16_t, uint16_t, uint32_t) { throw FormMissing{}; }

namespace pc {

CoreX87::CoreX87(uint8_t* memory, uint32_t size, uint32_t addressMask) {
  gMemory = memory;
  gSize = size;
  gMask = addressMask;
  X87Reset(X87Emulated);
}

void CoreX87::SetAddressMask(uint32_t mask) { gMask = mask; }

bool CoreX87::Execute(cpu::Core& core) {
  cpu::Registers& r = core.regs();
  X87Frame frame{};
  frame.eax = r.gpr[cpu::kAX].e;
  frame.ecx = r.gpr[cpu::kCX].e;
  frame.edx = r.gpr[cpu::kDX].e;
  frame.ebx = r.gpr[cpu::kBX].e;
  frame.ebp = r.gpr[cpu::kBP].e;
  frame.esi = r.gpr[cpu::kSI].e;
  frame.edi = r.gpr[cpu::kDI].e;
  frame.ss = r.sel[cpu::kSS];
  frame.es = r.sel[cpu::kES];
  frame.ds = r.sel[cpu::kDS];
  frame.cs = core.last().cs;
  frame.ip = core.last().ip;
  frame.flags = uint16_t(r.flags);
  // X87ProgramSp(frame) is how x87emu finds SP: the frame's own place.
  frame.espAtPushad = uint32_t(r.gpr[cpu::kSP].e - (sizeof(X87Frame) - offsetof(X87Frame, ss)));
  const bool errorBefore = X87Emulated.Status & kErrorSummary;
  try {
    X87Emulate(frame);
  } catch (const FormMissing&) {
    return false;
  }
  r.gpr[cpu::kAX].e = frame.eax;  // FNSTSW AX
  errorRaised_ = !errorBefore && (X87Emulated.Status & kErrorSummary);
  return true;
}

}  // namespace pc
