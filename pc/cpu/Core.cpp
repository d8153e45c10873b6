#include "pc/cpu/Core.h"

#include <stdexcept>

namespace pc::cpu {

Core::Core(const Config& config, uint8_t* memory, uint32_t memorySize, CoreHooks& hooks)
    : chip_(config.chip),
      traits_(TraitsOf(config.chip)),
      lenient_(config.lenient),
      isa286_(traits_.has286 || lenient_),
      isa386_(traits_.has386 || lenient_),
      coprocessor_(config.coprocessor),
      hooks_(hooks),
      mem_(reinterpret_cast<GuestByte*>(memory)),
      memSize_(memorySize) {
  if (memorySize < kMinMemory) throw std::invalid_argument("processor core: guest memory below 1 MiB + HMA");
  r_.flags = FlagsFrom(0);
  // The reset state of the 80286 and later: CS:IP = F000:FFF0 with the
  // high base bits dropped in real mode; the machine sets CS:IP anyway.
  SetSegment(kCS, 0xFFFF);
  r_.ip = 0;
}

// A word at offset FFFFh: the 8086 and 80186 take its second byte from
// offset 0 of the same segment, the 80286 and later fault; a word at the
// top of the 1 MiB wrap (A20 off) takes its second byte from address 0.
uint16_t Core::Rd16Slow(int seg, uint16_t off) {
  if (off == 0xFFFF && traits_.faultsAtSegmentEnd) throw CpuFault{kGeneralProtection};
  return uint16_t(Rd8(seg, off) | Rd8(seg, uint16_t(off + 1)) << 8);
}

void Core::Wr16Slow(int seg, uint16_t off, uint16_t v) {
  if (off == 0xFFFF && traits_.faultsAtSegmentEnd) throw CpuFault{kGeneralProtection};
  Wr8(seg, off, uint8_t(v));
  Wr8(seg, uint16_t(off + 1), uint8_t(v >> 8));
}

void Core::LoadSegment(int s, uint16_t v) {
  SetSegment(Seg(s), v);
  if (s == kSS || traits_.shadowAfterAnySegmentLoad) {
    shadowNext_ = true;
    attention_ = true;
  }
}

CoreStop Core::Run(uint64_t budget) {
  // The boundary before each instruction is attended when the instruction
  // is due, so that a shadow or a request left by the previous Run() call
  // counts at the boundary where it belongs.
  attention_ = true;
  for (;;) {
    if (budget == 0) return CoreStop::Budget;
    if (attention_) [[unlikely]] {
      if (const CoreStop stop = Boundary(); stop != CoreStop::Budget) return stop;
    }
    budget -= Execute(budget);
  }
}

CoreStop Core::Step() {
  if (attention_) [[unlikely]] {
    if (const CoreStop stop = Boundary(); stop != CoreStop::Budget) return stop;
  }
  Execute(1);
  return CoreStop::Budget;
}

CoreStop Core::Boundary() {
  attention_ = false;
  if (unhandledStop_) {
    unhandledStop_ = false;
    return CoreStop::Unhandled;
  }
  if (stopRequest_) {
    stopRequest_ = false;
    return CoreStop::Stopped;
  }
  if (Attend()) return halted_ ? CoreStop::Halted : CoreStop::Shutdown;
  return CoreStop::Budget;
}

// An instruction boundary where something other than the next instruction
// may happen. True to leave Run(): halted with nothing to wake it.
bool Core::Attend() {
  if (shadowNext_) {
    // The instruction just executed holds off interrupts for one more.
    shadowNext_ = false;
    attention_ = true;
    return false;
  }
  if (nmiPending_) {
    nmiPending_ = false;
    halted_ = false;
    try {
      Vector(kNmi, InterruptSource::External);
    } catch (const CpuFault& fault) {
      RaiseFault(fault.vector);
    }
    attention_ = true;  // the interrupt line is looked at after the NMI's frame
    return false;
  }
  if (irqLine_) {
    if (r_.flags & kIF) {
      int vector = hooks_.AcknowledgeInterrupt();
      if (vector >= 0) {
        halted_ = false;
        try {
          Vector(uint8_t(vector), InterruptSource::External);
        } catch (const CpuFault& fault) {
          // The frame did not fit (80286, SP at 1): a fault at this boundary.
          RaiseFault(fault.vector);
        }
      }
    }
    attention_ = attention_ || irqLine_;
  }
  if (halted_) {
    attention_ = true;
    return true;
  }
  return false;
}

}  // namespace pc::cpu
