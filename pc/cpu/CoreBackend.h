// CpuBackend on takt-pc's own processor core. The machine is built around
// translated blocks: here every instruction is a block of its own, so the
// block hook sees each instruction boundary (exact interrupt delivery and
// charging, one virtual call per instruction until the core charges
// itself).
#pragma once

#include <memory>

#include "pc/cpu/Chip.h"
#include "pc/cpu/Core.h"
#include "pc/cpu/CoreX87.h"
#include "pc/cpu/CpuBackend.h"
#include "pc/models/CpuModel.h"

namespace pc {

// The chip the core executes for a processor model; the uniform model
// gets the 80386's instruction set, as Unicorn gives it.
constexpr cpu::Chip ChipOf(CpuModel model) {
  switch (model) {
    case CpuModel::I8086: return cpu::Chip::I8086;
    case CpuModel::I80186: return cpu::Chip::I80186;
    case CpuModel::I80286: return cpu::Chip::I80286;
    case CpuModel::I80486: return cpu::Chip::I80486;
    case CpuModel::Uniform:
    case CpuModel::I80386: return cpu::Chip::I80386;
  }
  return cpu::Chip::I80386;
}

class CoreBackend final : public CpuBackend, private cpu::CoreHooks {
 public:
  // `memorySize` at least cpu::Core::kMinMemory. A20 is on from the 80286
  // on, as the HMA needs; the 8086 and 80186 wrap at 1 MiB. `strict`: an
  // instruction the chip lacks does what it does on the chip; otherwise
  // it is executed as a later chip has it (Core::Config::lenient).
  CoreBackend(CpuHooks& hooks, size_t memorySize, cpu::Chip chip, bool strict = false);

  uint8_t* Memory() override { return memory_.get(); }
  size_t MemorySize() const override { return memorySize_; }
  uint32_t Get(Reg reg) override;
  void Set(Reg reg, uint32_t value) override;
  RunResult Run() override;
  void Stop() override { stop_ = true; }
  void FaultHandled() override {}
  void TraceRange(uint32_t first, uint32_t last) override;

 private:
  uint32_t PortIn(uint16_t port, int size) override { return hooks_.OnPortIn(port, size); }
  void PortOut(uint16_t port, int size, uint32_t value) override { hooks_.OnPortOut(port, size, value); }
  // The machine vectors every interrupt itself, as with Unicorn.
  bool Interrupt(uint8_t vector, cpu::InterruptSource) override {
    hooks_.OnInterrupt(vector);
    return true;
  }
  // An unmasked x87 error: the 8087's INT line is the PC/XT's NMI. (The
  // PC/AT's IRQ13 through a second 8259 is not modelled: there the error
  // only sets ES.)
  bool Escape(cpu::Core& core, uint16_t, int, uint32_t) override {
    if (!x87_.Execute(core)) return false;
    if (x87_.ErrorRaised() && !i286_) core.RaiseNmi();
    return true;
  }
  // The length of the instruction at CS:IP, prefixes included.
  uint32_t LengthAt(uint32_t cs, uint16_t ip) const;
  template <class ByteAt>
  uint32_t Length(ByteAt at) const;

  CpuHooks& hooks_;
  size_t memorySize_;
  std::unique_ptr<uint8_t[]> memory_;
  cpu::Core core_;
  CoreX87 x87_;
  bool i386_;
  bool i286_;  // an AT-class machine
  bool stop_ = false;
  bool trace_ = false;
  uint32_t traceFirst_ = 0, traceLast_ = 0;
};

}  // namespace pc
