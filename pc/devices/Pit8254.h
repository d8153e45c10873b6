// 8254 programmable interval timer, channel 0, whose output drives IRQ0.
// Time is given in PIT input counts (1193180 per second) since power-on.
#pragma once

#include <cstdint>

namespace pc {

class Pit8254 {
 public:
  static constexpr uint64_t kInputHz = 1193180;
  static constexpr uint64_t kNever = UINT64_MAX;

  Pit8254();

  // Port 40h-43h. Throws PcError for a setting this PC does not model
  // (channel 0 in a mode other than 2 or 3, or BCD counting).
  void Write(uint16_t port, uint8_t value, uint64_t now);
  uint8_t Read(uint16_t port, uint64_t now);

  // Output ticks of channel 0 that fell in (last call, now].
  uint64_t TakeTicks(uint64_t now);
  // The count at which the next tick falls, or kNever while stopped.
  uint64_t NextTick() const { return counting_ ? nextTick_ : kNever; }

  // As decoded from the last control word and count, for tests and --stats.
  int Mode() const { return mode_; }
  int Access() const { return access_; }  // 1 low byte, 2 high byte, 3 low then high
  uint32_t Reload() const { return reload_; }
  uint64_t LoadedAt() const { return loadedAt_; }  // count when the current count was loaded

 private:
  void Commit(uint16_t count, uint64_t now);
  uint16_t CurrentCount(uint64_t now) const;

  int mode_ = 3;
  int access_ = 3;
  uint32_t reload_ = 65536;
  uint32_t nextReload_ = 0;  // a count written while counting, loaded at the period's end
  bool counting_ = true;
  uint64_t nextTick_;
  uint64_t loadedAt_ = 0;
  bool lowWritten_ = false;  // low/high flip-flop for access 3
  uint8_t lowByte_ = 0;
  bool latched_ = false;
  uint16_t latch_ = 0;
  bool readHigh_ = false;
};

}  // namespace pc
