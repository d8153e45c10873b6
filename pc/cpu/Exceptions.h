// The CPU's own interrupt vectors and how an instruction hands a fault to
// the instruction loop: it throws CpuFault before it has changed anything
// a restart would see again, and the loop vectors the interrupt with the
// return address the chip pushes.
#pragma once

#include <cstdint>

namespace pc::cpu {

constexpr uint8_t kDivideError = 0;
constexpr uint8_t kSingleStep = 1;
constexpr uint8_t kNmi = 2;
constexpr uint8_t kBreakpoint = 3;
constexpr uint8_t kOverflow = 4;
constexpr uint8_t kBoundRange = 5;
constexpr uint8_t kInvalidOpcode = 6;
constexpr uint8_t kNoCoprocessor = 7;
constexpr uint8_t kGeneralProtection = 13;

struct CpuFault {
  uint8_t vector;
};

}  // namespace pc::cpu
