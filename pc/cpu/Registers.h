// The register file as plain data: the instruction loop reads and writes
// it directly, the backend adaptor and the tests through the same fields.
#pragma once

#include <cstdint>

namespace pc::cpu {

// General registers in the order the instruction encoding numbers them.
enum Gpr : uint8_t { kAX, kCX, kDX, kBX, kSP, kBP, kSI, kDI };
// Segment registers in encoding order.
enum Seg : uint8_t { kES, kCS, kSS, kDS, kFS, kGS };

union GprCell {
  uint32_t e;
  uint16_t w[2];
  uint8_t b[4];
};
static_assert(sizeof(GprCell) == 4);

struct Registers {
  GprCell gpr[8]{};
  uint32_t ip = 0;
  uint32_t flags = 0x0002;
  uint16_t sel[6]{};
  uint32_t base[6]{};  // real mode: selector * 16
  uint32_t cr0 = 0;    // the 80286's MSW is its low word
  uint32_t gdtBase = 0, idtBase = 0;
  uint16_t gdtLimit = 0xFFFF, idtLimit = 0x03FF;

  uint16_t& W(int r) { return gpr[r].w[0]; }
  uint16_t W(int r) const { return gpr[r].w[0]; }
  // Byte registers AL CL DL BL AH CH DH BH.
  uint8_t& B(int r) { return gpr[r & 3].b[r >> 2]; }
  uint8_t B(int r) const { return gpr[r & 3].b[r >> 2]; }
};

// FLAGS bits.
constexpr uint32_t kCF = 0x0001, kPF = 0x0004, kAF = 0x0010, kZF = 0x0040, kSF = 0x0080, kTF = 0x0100, kIF = 0x0200,
                   kDF = 0x0400, kOF = 0x0800;
constexpr uint32_t kArithFlags = kCF | kPF | kAF | kZF | kSF | kOF;

// CR0 (MSW) bits.
constexpr uint32_t kCr0PE = 0x1, kCr0MP = 0x2, kCr0EM = 0x4, kCr0TS = 0x8;

}  // namespace pc::cpu
