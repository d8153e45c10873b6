#include "pc/cpu/CoreBackend.h"

#include "pc/cpu/InstructionLength.h"
#include "pc/models/Clock.h"

namespace pc {

namespace {

bool IsPrefix(uint8_t b) {
  switch (b) {
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67:
    case 0xF0:
    case 0xF2:
    case 0xF3: return true;
    default: return false;
  }
}

}  // namespace

CoreBackend::CoreBackend(CpuHooks& hooks, size_t memorySize, cpu::Chip chip, bool strict)
    : hooks_(hooks),
      memorySize_(memorySize),
      memory_(new uint8_t[memorySize]()),
      core_({chip, cpu::Core::Coprocessor::Hook, !strict}, memory_.get(), uint32_t(memorySize), *this),
      x87_(memory_.get(), uint32_t(memorySize), cpu::TraitsOf(chip).has286 ? 0x1FFFFF : 0xFFFFF),
      i386_(cpu::TraitsOf(chip).has386 || !strict),
      i286_(cpu::TraitsOf(chip).has286) {
  core_.SetA20(cpu::TraitsOf(chip).has286);
}

uint32_t CoreBackend::Get(Reg reg) {
  cpu::Registers& r = core_.regs();
  switch (reg) {
    case Reg::EAX: return r.gpr[cpu::kAX].e;
    case Reg::EBX: return r.gpr[cpu::kBX].e;
    case Reg::ECX: return r.gpr[cpu::kCX].e;
    case Reg::EDX: return r.gpr[cpu::kDX].e;
    case Reg::ESI: return r.gpr[cpu::kSI].e;
    case Reg::EDI: return r.gpr[cpu::kDI].e;
    case Reg::EBP: return r.gpr[cpu::kBP].e;
    case Reg::ESP: return r.gpr[cpu::kSP].e;
    case Reg::AX: return r.W(cpu::kAX);
    case Reg::BX: return r.W(cpu::kBX);
    case Reg::CX: return r.W(cpu::kCX);
    case Reg::DX: return r.W(cpu::kDX);
    case Reg::SI: return r.W(cpu::kSI);
    case Reg::DI: return r.W(cpu::kDI);
    case Reg::BP: return r.W(cpu::kBP);
    case Reg::SP: return r.W(cpu::kSP);
    case Reg::IP: return r.ip;
    case Reg::FLAGS: return r.flags;
    case Reg::CR0: return r.cr0;
    case Reg::CS: return r.sel[cpu::kCS];
    case Reg::DS: return r.sel[cpu::kDS];
    case Reg::ES: return r.sel[cpu::kES];
    case Reg::SS: return r.sel[cpu::kSS];
    case Reg::FS: return r.sel[cpu::kFS];
    case Reg::GS: return r.sel[cpu::kGS];
  }
  return 0;
}

void CoreBackend::Set(Reg reg, uint32_t value) {
  cpu::Registers& r = core_.regs();
  const uint16_t w = uint16_t(value);
  switch (reg) {
    case Reg::EAX: r.gpr[cpu::kAX].e = value; break;
    case Reg::EBX: r.gpr[cpu::kBX].e = value; break;
    case Reg::ECX: r.gpr[cpu::kCX].e = value; break;
    case Reg::EDX: r.gpr[cpu::kDX].e = value; break;
    case Reg::ESI: r.gpr[cpu::kSI].e = value; break;
    case Reg::EDI: r.gpr[cpu::kDI].e = value; break;
    case Reg::EBP: r.gpr[cpu::kBP].e = value; break;
    case Reg::ESP: r.gpr[cpu::kSP].e = value; break;
    case Reg::AX: r.W(cpu::kAX) = w; break;
    case Reg::BX: r.W(cpu::kBX) = w; break;
    case Reg::CX: r.W(cpu::kCX) = w; break;
    case Reg::DX: r.W(cpu::kDX) = w; break;
    case Reg::SI: r.W(cpu::kSI) = w; break;
    case Reg::DI: r.W(cpu::kDI) = w; break;
    case Reg::BP: r.W(cpu::kBP) = w; break;
    case Reg::SP: r.W(cpu::kSP) = w; break;
    case Reg::IP: r.ip = w; break;
    case Reg::FLAGS: core_.SetFlags(value); break;
    case Reg::CR0: r.cr0 = value; break;
    case Reg::CS: core_.SetSegment(cpu::kCS, w); break;
    case Reg::DS: core_.SetSegment(cpu::kDS, w); break;
    case Reg::ES: core_.SetSegment(cpu::kES, w); break;
    case Reg::SS: core_.SetSegment(cpu::kSS, w); break;
    case Reg::FS: core_.SetSegment(cpu::kFS, w); break;
    case Reg::GS: core_.SetSegment(cpu::kGS, w); break;
  }
}

void CoreBackend::TraceRange(uint32_t first, uint32_t last) {
  trace_ = true;
  traceFirst_ = first;
  traceLast_ = last;
}

uint32_t CoreBackend::LengthAt(uint32_t csBase, uint16_t ip) const {
  const uint8_t* m = memory_.get();
  const uint32_t mask = core_.A20() ? 0x1FFFFF : 0xFFFFF;
  const uint32_t linear = (csBase + ip) & mask;
  // An instruction is at most 15 bytes: away from the ends of the segment
  // and of memory its bytes are simply the next ones.
  if (ip <= 0xFFFF - 16 && linear + 16 <= mask && linear + 16 <= memorySize_) [[likely]] {
    return Length([p = m + linear](unsigned i) { return p[i]; });
  }
  return Length([&](unsigned i) { return m[(csBase + uint16_t(ip + i)) & mask]; });
}

template <class ByteAt>
uint32_t CoreBackend::Length(ByteAt at) const {
  unsigned prefixes = 0;
  bool op32 = false, ad32 = false;
  for (uint8_t b; prefixes < 15 && IsPrefix(b = at(prefixes)); ++prefixes) {
    if (!i386_ && b >= 0x64 && b <= 0x67) break;  // opcodes before the 80386
    op32 = op32 || b == 0x66;
    ad32 = ad32 || b == 0x67;
  }
  return prefixes + cpu::InstructionLength([&](unsigned i) { return at(prefixes + i); }, op32, ad32);
}

RunResult CoreBackend::Run() {
  stop_ = false;
  core_.ClearHalt();
  cpu::Registers& r = core_.regs();
  // With the virtual clock (and no trace), the clock is charged here, one
  // instruction at a time, and the machine is called only at the
  // boundaries its watch says it must see.
  InstructionWatch* watch = trace_ ? nullptr : hooks_.Watch();
  VirtualClock* clock = watch ? watch->clock : nullptr;
  for (;;) {
    const uint32_t csBase = r.base[cpu::kCS];
    const uint16_t ip = uint16_t(r.ip);
    const uint32_t linear = (csBase + ip) & (core_.A20() ? 0x1FFFFF : 0xFFFFF);
    // An instruction met before with the same bytes has the same length.
    uint32_t length =
        clock && linear + 16 <= memorySize_ ? clock->EnterKnownInstruction(linear, memory_.get() + linear) : 0;
    if (length == 0) [[unlikely]] {
      length = LengthAt(csBase, ip);
      if (clock && linear + length <= memorySize_) clock->EnterInstruction(linear, length, memory_.get() + linear);
    }
    if (clock && linear + length <= memorySize_) [[likely]] {
      watch->blockStart = linear;
      watch->blockEnd = linear + length;
      watch->portAccesses = 0;
      if (watch->Due(clock->Cycles())) {
        if (hooks_.OnBoundary(linear, core_.Shadowed()) || stop_) return {};
      }
      clock->ChargeInstruction(&r.gpr[0].e);
    } else {
      hooks_.OnBlock(linear, length);
      if (stop_) return {};
    }
    if (trace_ && linear >= traceFirst_ && linear <= traceLast_) hooks_.OnTraceInstruction(linear, length);
    const cpu::CoreStop end = core_.Step();
    if (stop_) return {};
    switch (end) {
      case cpu::CoreStop::Budget:
      case cpu::CoreStop::Stopped: break;
      case cpu::CoreStop::Halted: return {};  // the machine finds the HLT before CS:IP and waits
      case cpu::CoreStop::Unhandled:
      case cpu::CoreStop::Shutdown: return {RunEnd::Fault, core_.UnhandledText()};
    }
    if (core_.Halted()) return {};
  }
}

}  // namespace pc
