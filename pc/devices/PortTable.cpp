#include "pc/devices/PortTable.h"

#include <stdexcept>

namespace pc {

void PortTable::Map(uint16_t first, uint16_t last, PortDevice device) {
  if (devices_.size() >= kNone) throw std::logic_error("too many port devices");
  devices_.push_back(std::move(device));
  for (uint32_t p = first; p <= last; ++p) index_[p] = uint8_t(devices_.size() - 1);
}

}  // namespace pc
