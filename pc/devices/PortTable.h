// The I/O ports: one table from port number to the device that answers it,
// as the interrupt services have theirs. A port with no device is not
// modelled; the machine decides what that means (log it, or stop).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace pc {

struct PortDevice {
  std::function<uint8_t(uint16_t port)> in;
  std::function<void(uint16_t port, uint8_t value)> out;
};

class PortTable {
 public:
  PortTable() { index_.fill(kNone); }

  // Ports first..last (inclusive) answered by `device`; a later mapping of
  // the same port takes its place.
  void Map(uint16_t first, uint16_t last, PortDevice device);
  // Null for a port that is not modelled.
  const PortDevice* Find(uint16_t port) const {
    const uint8_t i = index_[port];
    return i == kNone ? nullptr : &devices_[i];
  }

 private:
  static constexpr uint8_t kNone = 0xFF;
  std::vector<PortDevice> devices_;
  std::array<uint8_t, 0x10000> index_;
};

}  // namespace pc
