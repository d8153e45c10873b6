// The ROM image (Rom.asm, assembled at build time) and its layout.
// Rom.asm holds the same offsets; change the other too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

extern const uint8_t kRomImage[];
extern const size_t kRomImageSize;

namespace rom {
constexpr uint16_t kSlots = 0x0000;    // trap slot n at kSlots + 4n: INT n, RET
constexpr uint16_t kEntries = 0x0400;  // default entry n at kEntries + 4n: CALL slot n, IRET
constexpr uint16_t kInt08 = 0x0800;
constexpr uint16_t kInt09 = 0x0840;
constexpr uint16_t kInt16 = 0x0880;
constexpr uint16_t kInt16Break = 0x08A0;
constexpr uint16_t kIret = 0x08F0;
constexpr uint16_t kNoX87Start = 0x0900;  // CR0.EM set, then the program at kNoX87Entry
constexpr uint16_t kNoX87Entry = 0x0920;
constexpr uint16_t kSlotSize = 4;
constexpr uint16_t kSlotsEnd = kSlots + 256 * kSlotSize;

// AH values of the keyboard slot (09h) as the ROM routines use them.
constexpr uint8_t kKbdTakeEvent = 0;
constexpr uint8_t kKbdStoreBreak = 1;

constexpr uint16_t Slot(uint8_t n) { return uint16_t(kSlots + n * kSlotSize); }
constexpr uint16_t Entry(uint8_t n) { return uint16_t(kEntries + n * kSlotSize); }
}  // namespace rom

}  // namespace pc
