#include "pc/devices/Pit8254.h"

#include <cstdio>

#include "pc/PcError.h"

namespace pc {
namespace {
constexpr uint16_t kCounter0 = 0x40;
constexpr uint16_t kControl = 0x43;
}  // namespace

Pit8254::Pit8254() : nextTick_(reload_) {}

void Pit8254::Write(uint16_t port, uint8_t value, uint64_t now) {
  if (port == kControl) {
    const int channel = value >> 6;
    if (channel != 0) return;  // channels 1 and 2 drive nothing here; read-back is ignored
    const int access = (value >> 4) & 3;
    if (access == 0) {  // counter latch
      latched_ = true;
      latch_ = CurrentCount(now);
      readHigh_ = false;
      return;
    }
    int mode = (value >> 1) & 7;
    if (mode >= 6) mode -= 4;  // 110 and 111 are second encodings of modes 2 and 3
    if ((mode != 2 && mode != 3) || (value & 1)) {
      char msg[120];
      std::snprintf(msg, sizeof msg,
                    "8254 control word %02Xh: channel 0 mode %d%s is not modelled (modes 2 and 3, binary)", value, mode,
                    (value & 1) ? " BCD" : "");
      throw PcError(status::kGuestStuck, msg);
    }
    mode_ = mode;
    access_ = access;
    // A control word stops the counter until a new count arrives.
    counting_ = false;
    nextReload_ = 0;
    lowWritten_ = false;
    latched_ = false;
    return;
  }
  if (port != kCounter0) return;
  switch (access_) {
    case 1: Commit(value, now); break;
    case 2: Commit(uint16_t(value << 8), now); break;
    default:
      if (!lowWritten_) {
        lowByte_ = value;
        lowWritten_ = true;
      } else {
        lowWritten_ = false;
        Commit(uint16_t(lowByte_ | value << 8), now);
      }
  }
}

void Pit8254::Commit(uint16_t count, uint64_t now) {
  const uint32_t reload = count == 0 ? 65536u : count;
  if (counting_) {
    // As on the 8254 in modes 2 and 3: the new count is loaded when the
    // current period ends.
    nextReload_ = reload;
    return;
  }
  reload_ = reload;
  counting_ = true;
  loadedAt_ = now;
  nextTick_ = now + reload_;
}

uint64_t Pit8254::TakeTicks(uint64_t now) {
  if (!counting_ || now < nextTick_) return 0;
  uint64_t ticks = 0;
  if (nextReload_) {
    ++ticks;
    reload_ = nextReload_;
    nextReload_ = 0;
    loadedAt_ = nextTick_;
    nextTick_ += reload_;
    if (now < nextTick_) return ticks;
  }
  const uint64_t more = (now - nextTick_) / reload_ + 1;
  nextTick_ += more * reload_;
  return ticks + more;
}

uint16_t Pit8254::CurrentCount(uint64_t now) const {
  if (!counting_ || now >= nextTick_) return uint16_t(reload_);
  return uint16_t(nextTick_ - now);
}

uint8_t Pit8254::Read(uint16_t port, uint64_t now) {
  if (port != kCounter0) return 0xFF;
  const uint16_t value = latched_ ? latch_ : CurrentCount(now);
  uint8_t out;
  if (access_ == 1) {
    out = uint8_t(value);
    latched_ = false;
  } else if (access_ == 2) {
    out = uint8_t(value >> 8);
    latched_ = false;
  } else {
    out = readHigh_ ? uint8_t(value >> 8) : uint8_t(value);
    if (readHigh_) latched_ = false;
    readHigh_ = !readHigh_;
  }
  return out;
}

}  // namespace pc
