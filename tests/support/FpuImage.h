// The x87 state as FNSAVE stores it in its 32-bit form, which the host's
// FPU, the emulator's tests and the 16-bit code run in Unicorn all use.
#pragma once
#include <stdint.h>

#include <cstring>

// ST(0) first in Registers; Status holds TOP.
struct FpuImage {
  uint32_t Control, Status, Tag, Ip, Cs, Dp, Ds;
  uint8_t Registers[8][10];
};
static_assert(sizeof(FpuImage) == 108);

// An 80-bit value in the register layout: significand, then sign and exponent.
inline void PutExtended(uint8_t* to, uint64_t significand, uint16_t signExponent) {
  std::memcpy(to, &significand, 8);
  std::memcpy(to + 8, &signExponent, 2);
}
