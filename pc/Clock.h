// Guest time. The real clock follows the host's monotonic clock; the
// virtual clock counts cycles of executed instructions, so a run is the
// same every time.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "pc/CycleTable.h"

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

  // At the start of every block: settle the previous block's final
  // conditional branch by where execution went.
  void ResolveBranch(uint32_t linear) {
    if (pending_) {
      cycles_ += linear == pending_->cost.fallthrough ? pending_->cost.notTaken : pending_->cost.taken;
      pending_ = nullptr;
    }
  }
  // Charges the block about to run; `code` points at its bytes.
  void Charge(uint32_t linear, uint32_t size, const uint8_t* code);

  uint64_t Instructions() const;
  // Executions of instructions charged the default cost, by mnemonic.
  std::unordered_map<std::string, uint64_t> Unlisted() const;
  const CycleTable& Table() const { return table_; }

 private:
  struct Entry {
    BlockCost cost;
    uint64_t executions = 0;
  };
  struct Recent {
    uint64_t key = ~0ull;
    Entry* entry = nullptr;
  };
  static constexpr size_t kRecent = 8192;

  CycleTable table_;
  uint64_t hz_;
  uint64_t cycles_ = 0;
  Entry* pending_ = nullptr;
  std::unordered_map<uint64_t, Entry> blocks_;
  std::unique_ptr<Recent[]> recent_;
};

}  // namespace pc
