// Guest time. The real clock follows the host's monotonic clock; the
// virtual clock counts cycles of executed instructions, so a run is the
// same every time.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "pc/models/BlockCharge.h"
#include "pc/models/BlockPlanner.h"

namespace pc {

class GuestClock {
 public:
  virtual ~GuestClock() = default;
  virtual uint64_t Ns() const = 0;         // guest time since start
  virtual uint64_t PitCounts() const = 0;  // 1193180 Hz counts since start
};

class RealClock final : public GuestClock {
 public:
  RealClock();
  uint64_t Ns() const override;
  uint64_t PitCounts() const override;
  // Host monotonic nanoseconds at which the guest time `ns` falls.
  uint64_t HostNsAt(uint64_t ns) const { return start_ + ns; }
  static uint64_t HostNow();
  // Guest nanoseconds at which PIT count `count` falls (rounded up).
  static uint64_t NsAtPit(uint64_t count);

 private:
  uint64_t start_;
};

class VirtualClock final : public GuestClock {
 public:
  VirtualClock(CpuModel model, double mhz);

  uint64_t Ns() const override;
  uint64_t PitCounts() const override;
  uint64_t Cycles() const { return cycles_; }
  uint64_t Hz() const { return hz_; }
  // First cycle at which the PIT count or guest nanosecond has been reached.
  uint64_t CyclesAtPit(uint64_t count) const;
  uint64_t CyclesAtNs(uint64_t ns) const;
  void AdvanceTo(uint64_t cycles) {
    if (cycles > cycles_) cycles_ = cycles;
  }

  // At the start of every block: settles the previous block's final
  // transfer (taken or not, and the length of the instruction it reached,
  // the first of this block) and makes this block the one Charge() costs.
  // Returns the general registers Charge() needs at the block's entry, a bit
  // per encoding index (AX, CX, DX, BX, SP, BP, SI, DI); 0 for none.
  uint16_t Enter(uint32_t linear, uint32_t size, const uint8_t* code);
  // Enter() for one instruction of `size` bytes at `linear`, for a CPU that
  // charges instruction by instruction: its plan is found by address and
  // bytes, so an instruction rewritten in place is planned afresh. Charge()
  // follows with all eight registers.
  void EnterInstruction(uint32_t linear, uint32_t size, const uint8_t* code);
  // EnterInstruction() if the instruction at `linear` has been planned with
  // the bytes now at `code`: its size, else 0 (nothing entered). `code`
  // must have 15 bytes readable.
  uint32_t EnterKnownInstruction(uint32_t linear, const uint8_t* code) {
    Slot& slot = slots_[SlotOf(linear)];
    if (slot.linear != linear || !slot.Holds(code)) [[unlikely]] {
      return 0;
    }
    EnterSlot(slot, linear);
    return slot.size;
  }
  // Charge() of an instruction entered by EnterInstruction(), from the
  // eight general registers before it runs.
  void ChargeInstruction(const uint32_t* regs) {
    Slot* slot = enteredSlot_;
    if (!entered_ || !slot) return;
    entered_ = nullptr;
    enteredSlot_ = nullptr;
    ++slot->executions;
    if (!slot->simple) {
      ChargeDynamic(*slot, regs);
      return;
    }
    // Fixed by the bytes but for the stack's alignment.
    charged_.entry = slot->entry;
    charged_.linear = enteredLinear_;
    charged_.single = true;
    charged_.fpuFreeAt = steps_.fpuFreeAt;
    charged_.clocks = slot->base + slot->stack[regs[4] & 3];
    cycles_ += charged_.clocks;
  }
  // Charges the entered block; `regs` (encoding order, 32 bits each) holds
  // at least the registers Enter() asked for.
  void Charge(const uint32_t* regs = nullptr);
  // An external interrupt taken at SP `sp`: its acknowledge and vectoring.
  void ChargeInterrupt(uint32_t sp);
  // The block charged last stopped at a fault of the instruction at
  // `linear`: only the instructions before it ran, and its final transfer
  // was never reached.
  void CutShort(uint32_t linear);

  uint64_t Instructions() const;
  // Executions of instructions charged the default cost, by form.
  std::unordered_map<std::string, uint64_t> Unlisted() const { return FormCounts(&BlockPlan::unlisted); }
  // Executions of instructions the modelled processor lacks, by form and
  // the processor whose count they were charged.
  std::unordered_map<std::string, uint64_t> Lacking() const { return FormCounts(&BlockPlan::lacking); }
  // Counts settled as if a register were 0, the register being unknown.
  uint64_t Unsettled() const { return steps_.unsettled; }
  const BlockPlanner& Planner() const { return planner_; }

 private:
  struct Entry {
    BlockPlan plan;
    uint64_t executions = 0;
  };
  struct Recent {
    uint64_t key = ~0ull;
    Entry* entry = nullptr;
  };
  static constexpr size_t kRecent = 8192;
  // The instruction planned last at an address, with the bytes it was
  // planned from.
  // What charging an instruction needs, kept with it in one place: a
  // simple one (no transfer, no count that depends on operands) is charged
  // without its plan.
  struct alignas(64) Slot {
    uint32_t linear = ~0u;
    uint8_t size = 0;
    uint8_t firstLength = 1, firstComponents = 1;  // as its plan's
    bool simple = false;
    uint64_t bytes[2] = {};  // the instruction's bytes, little-endian, zero past `size`
    Entry* entry = nullptr;
    uint64_t executions = 0;  // not yet added to the entry's
    uint32_t base = 0;
    uint16_t stack[4] = {};  // by SP modulo 4
    bool Holds(const uint8_t* code) const {
      uint64_t lo, hi;  // the host is little-endian, as the guest
      std::memcpy(&lo, code, 8);
      std::memcpy(&hi, code + 8, 8);
      const uint64_t mlo = size >= 8 ? ~0ull : (1ull << 8 * size) - 1;
      const uint64_t mhi = size <= 8 ? 0 : size >= 16 ? ~0ull : (1ull << 8 * (size - 8)) - 1;
      return (((lo ^ bytes[0]) & mlo) | ((hi ^ bytes[1]) & mhi)) == 0;
    }
    void Keep(const uint8_t* code, uint32_t size);
  };
  static constexpr size_t kSlots = 1 << 16;
  void SettlePending(uint32_t firstLength, uint32_t firstComponents, uint32_t linear);
  void EnterSlot(Slot& slot, uint32_t linear) {
    entered_ = slot.entry;
    enteredSlot_ = &slot;
    enteredLinear_ = linear;
    charged_.entry = nullptr;
    if (pending_.active) SettlePending(slot.firstLength, slot.firstComponents, linear);
  }
  void ChargeDynamic(Slot& slot, const uint32_t* regs);

  void Transfer(const BlockPlan& plan);  // the plan's final transfer, pending
  static size_t SlotOf(uint32_t linear) { return (linear ^ (linear >> 16)) & (kSlots - 1); }

  Entry* Find(uint32_t linear, uint32_t size, const uint8_t* code);
  // Executions of the forms a plan lists in `forms`, by form.
  std::unordered_map<std::string, uint64_t> FormCounts(std::vector<std::string> BlockPlan::*forms) const;

  BlockPlanner planner_;
  uint64_t hz_;
  uint64_t cycles_ = 0;
  // A transfer settled when the next block is entered.
  struct Pending {
    bool active = false, conditional = false;
    uint32_t fallthrough = 0;
    const CountFormula* taken = nullptr;  // of the plan that ends in it
    const CountFormula* notTaken = nullptr;
    bool takenConstantCharged = false;  // an unconditional one's constant
  } pending_;
  Entry* entered_ = nullptr;
  Slot* enteredSlot_ = nullptr;  // of an instruction entered by EnterInstruction()
  StepState steps_;
  // The block charged last, to take back what it did not run.
  struct Charged {
    Entry* entry = nullptr;
    uint32_t linear = 0;
    uint64_t start = 0, clocks = 0;  // cycles before, and what it was charged
    StepState entryState;
    bool single = false;     // an instruction charged by ChargeInstruction()
    uint64_t fpuFreeAt = 0;  // before it
  } charged_;
  uint32_t enteredLinear_ = 0;
  uint64_t cutInstructions_ = 0;  // of blocks cut short, not run
  std::unordered_map<uint64_t, Entry> blocks_;
  std::unique_ptr<Recent[]> recent_;
  // Instructions entered one at a time, by address and bytes.
  std::unordered_map<std::string, Entry> instructions_;
  std::unique_ptr<Slot[]> slots_;
};

}  // namespace pc
