// The ROM image (Rom.asm, assembled at build time) and its layout, which is
// pc/services/Rom.layout's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/services/Rom.layout.h"

namespace pc {

extern const uint8_t kRomImage[];
extern const size_t kRomImageSize;

namespace rom {
constexpr uint16_t kSlotsEnd = kSlots + 256 * kSlotSize;

constexpr uint16_t Slot(uint8_t n) { return uint16_t(kSlots + n * kSlotSize); }
constexpr uint16_t Entry(uint8_t n) { return uint16_t(kEntries + n * kSlotSize); }
}  // namespace rom

}  // namespace pc
