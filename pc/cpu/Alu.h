// Arithmetic and logic with the flags they set, for byte and word operands
// (and doubleword ones for the later chips). Flags are computed as each
// instruction runs; flags a chip leaves undefined get the values the
// real-chip suites do not check, stated where they are set.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "pc/cpu/Registers.h"

namespace pc::cpu {

// SF, ZF and PF of a byte result.
constexpr std::array<uint8_t, 256> MakeSzpTable() {
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    int ones = 0;
    for (int b = 0; b < 8; ++b) ones += (v >> b) & 1;
    t[v] = uint8_t((v == 0 ? kZF : 0) | (v & 0x80 ? kSF : 0) | (ones % 2 == 0 ? kPF : 0));
  }
  return t;
}
inline constexpr std::array<uint8_t, 256> kSzpTable = MakeSzpTable();

template <class T>
constexpr int kBits = int(sizeof(T) * 8);
template <class T>
using Wider = std::conditional_t<sizeof(T) == 4, uint64_t, uint32_t>;

template <class T>
inline uint32_t Szp(T r) {
  if constexpr (sizeof(T) == 1) {
    return kSzpTable[r];
  } else {
    return (kSzpTable[uint8_t(r)] & kPF) | (r == 0 ? kZF : 0) | (uint32_t(r >> (kBits<T> - 8)) & kSF);
  }
}

// OF from the sign bit of x.
template <class T>
inline uint32_t SignToOf(Wider<T> x) {
  return uint32_t(x >> (kBits<T> - 1)) & 1 ? kOF : 0;
}

template <class T>
inline T Add(uint32_t& f, T a, T b, uint32_t carry) {
  Wider<T> r = Wider<T>(a) + b + carry;
  T t = T(r);
  f = (f & ~kArithFlags) | Szp(t) | uint32_t(r >> kBits<T>) | ((a ^ b ^ t) & kAF) |
      SignToOf<T>((Wider<T>(a) ^ t) & (Wider<T>(b) ^ t));
  return t;
}

template <class T>
inline T Sub(uint32_t& f, T a, T b, uint32_t borrow) {
  Wider<T> r = Wider<T>(a) - b - borrow;
  T t = T(r);
  f = (f & ~kArithFlags) | Szp(t) | (uint32_t(r >> kBits<T>) & 1) | ((a ^ b ^ t) & kAF) |
      SignToOf<T>((Wider<T>(a) ^ b) & (Wider<T>(a) ^ t));
  return t;
}

// AND, OR, XOR, TEST: CF = OF = 0; AF is undefined, left 0.
template <class T>
inline T Logic(uint32_t& f, T r) {
  f = (f & ~kArithFlags) | Szp(r);
  return r;
}

// The eight ALU operations of opcodes 00h-3Fh and group 80h-83h, by the
// three bits that select them. CMP returns the first operand unchanged.
template <int kOp, class T>
inline T Alu(uint32_t& f, T a, T b) {
  if constexpr (kOp == 0) return Add<T>(f, a, b, 0);
  if constexpr (kOp == 1) return Logic<T>(f, T(a | b));
  if constexpr (kOp == 2) return Add<T>(f, a, b, f & kCF);
  if constexpr (kOp == 3) return Sub<T>(f, a, b, f & kCF);
  if constexpr (kOp == 4) return Logic<T>(f, T(a & b));
  if constexpr (kOp == 5) return Sub<T>(f, a, b, 0);
  if constexpr (kOp == 6) return Logic<T>(f, T(a ^ b));
  if constexpr (kOp == 7) {
    Sub<T>(f, a, b, 0);
    return a;
  }
}

template <class T>
[[gnu::always_inline]] inline T AluOp(int op, uint32_t& f, T a, T b) {
  switch (op & 7) {
    case 0: return Alu<0, T>(f, a, b);
    case 1: return Alu<1, T>(f, a, b);
    case 2: return Alu<2, T>(f, a, b);
    case 3: return Alu<3, T>(f, a, b);
    case 4: return Alu<4, T>(f, a, b);
    case 5: return Alu<5, T>(f, a, b);
    case 6: return Alu<6, T>(f, a, b);
    default: return Alu<7, T>(f, a, b);
  }
}

// INC and DEC leave CF alone.
template <class T>
inline T Inc(uint32_t& f, T a) {
  uint32_t cf = f & kCF;
  T r = Add<T>(f, a, 1, 0);
  f = (f & ~kCF) | cf;
  return r;
}
template <class T>
inline T Dec(uint32_t& f, T a) {
  uint32_t cf = f & kCF;
  T r = Sub<T>(f, a, 1, 0);
  f = (f & ~kCF) | cf;
  return r;
}

// Shifts and rotates (group C0h/C1h/D0h-D3h), `op` the ModR/M reg field,
// `count` as the chip takes it (already masked on the 80186 and later).
// One bit at a time, as the microcode of the 8086 does it: CF and OF are
// those of the last step, which is what every chip shows for a count of
// one; the suites leave OF undefined for longer counts. A count of 0
// changes nothing. Reg field 6 is SAL on the 80186 and later; on the 8086
// it is the undocumented SETMO (all ones), passed in as `setmo`.
template <class T>
inline T Shift(uint32_t& f, int op, T v, unsigned count, bool setmo) {
  if (count == 0) return v;
  constexpr T kMsb = T(T(1) << (kBits<T> - 1));
  uint32_t cf = f & kCF;
  uint32_t of = 0;
  switch (op & 7) {
    case 0:  // ROL
      for (unsigned i = 0; i < count; ++i) {
        cf = (v & kMsb) ? 1 : 0;
        v = T((v << 1) | cf);
      }
      of = ((v & kMsb) ? 1 : 0) ^ cf;
      f = (f & ~(kCF | kOF)) | cf | (of ? kOF : 0);
      return v;
    case 1:  // ROR
      for (unsigned i = 0; i < count; ++i) {
        cf = v & 1;
        v = T((v >> 1) | (cf ? kMsb : 0));
      }
      of = ((v >> (kBits<T> - 1)) ^ (v >> (kBits<T> - 2))) & 1;
      f = (f & ~(kCF | kOF)) | cf | (of ? kOF : 0);
      return v;
    case 2:  // RCL
      for (unsigned i = 0; i < count; ++i) {
        uint32_t out = (v & kMsb) ? 1 : 0;
        v = T((v << 1) | cf);
        cf = out;
      }
      of = ((v & kMsb) ? 1 : 0) ^ cf;
      f = (f & ~(kCF | kOF)) | cf | (of ? kOF : 0);
      return v;
    case 3:  // RCR
      for (unsigned i = 0; i < count; ++i) {
        uint32_t out = v & 1;
        v = T((v >> 1) | (cf ? kMsb : 0));
        cf = out;
      }
      of = ((v >> (kBits<T> - 1)) ^ (v >> (kBits<T> - 2))) & 1;
      f = (f & ~(kCF | kOF)) | cf | (of ? kOF : 0);
      return v;
    case 6:
      if (setmo) {
        v = T(~T(0));
        f = (f & ~kArithFlags) | Szp(v);
        return v;
      }
      [[fallthrough]];
    case 4:  // SHL, SAL
      for (unsigned i = 0; i < count; ++i) {
        cf = (v & kMsb) ? 1 : 0;
        v = T(v << 1);
      }
      of = ((v & kMsb) ? 1 : 0) ^ cf;
      break;
    case 5:  // SHR
      for (unsigned i = 0; i < count; ++i) {
        of = (v & kMsb) ? 1 : 0;
        cf = v & 1;
        v = T(v >> 1);
      }
      break;
    case 7:  // SAR
      for (unsigned i = 0; i < count; ++i) {
        cf = v & 1;
        v = T((v >> 1) | (v & kMsb));
      }
      of = 0;
      break;
  }
  // The shifts: AF is undefined, left 0.
  f = (f & ~kArithFlags) | Szp(v) | cf | (of ? kOF : 0);
  return v;
}

// The condition of Jcc (and SETcc, CMOVcc later) by its four bits.
inline bool Condition(uint32_t f, unsigned cc) {
  bool r;
  switch ((cc >> 1) & 7) {
    case 0: r = f & kOF; break;
    case 1: r = f & kCF; break;
    case 2: r = f & kZF; break;
    case 3: r = f & (kCF | kZF); break;
    case 4: r = f & kSF; break;
    case 5: r = f & kPF; break;
    case 6: r = bool(f & kSF) != bool(f & kOF); break;
    default: r = (f & kZF) || bool(f & kSF) != bool(f & kOF); break;
  }
  return r != bool(cc & 1);
}

}  // namespace pc::cpu
