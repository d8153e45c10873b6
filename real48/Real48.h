// Real48: the 6-byte floating-point number of pass counts, durations, rates
// and the CPU frequency.
//
//   byte 0     exponent biased by 129; 0 means the value zero, whatever the
//              other bytes hold
//   bytes 1-5  39-bit mantissa with an implied leading 1, least significant
//              byte first; the top bit of byte 5 is the sign
//   value      (1 + mantissa / 2^39) * 2^(exponent - 129)
//
// In memory and between routines it is three 16-bit words, lowest first:
// Words[0] = exponent | lowest mantissa byte << 8, Words[2] holds the top
// mantissa bits and the sign (bit 15). Every whole number 0..2^40 is exact.
// The struct and its constants are real48/Real48.layout's, which the
// kernels' NASM reads too.
#pragma once
#include <stdint.h>

#include "real48/Real48.layout.h"

constexpr bool Real48IsZero(Real48 x) { return (x.Words[0] & 0xFF) == 0; }
constexpr bool Real48IsNegative(Real48 x) { return (x.Words[2] & Real48SignBit) != 0; }

// |x|: the same bits with the sign cleared.
constexpr Real48 Real48Abs(Real48 x) {
  x.Words[2] &= static_cast<uint16_t>(~Real48SignBit);
  return x;
}

// A nonzero Real48 taken apart:
// |x| = Significand * 2^(Exponent - Real48ExponentBias - Real48FractionBits),
// Significand in [2^39, 2^40) with the implied leading 1 made explicit.
struct Real48Unpacked {
  bool Negative;
  int Exponent;  // the biased byte, 1..255
  uint64_t Significand;
  constexpr int PowerOfTwo() const { return Exponent - Real48ExponentBias - Real48FractionBits; }
};

constexpr Real48Unpacked Real48Unpack(Real48 x) {
  uint64_t fraction = (x.Words[0] >> 8) | (static_cast<uint64_t>(x.Words[1]) << 8) |
                      (static_cast<uint64_t>(x.Words[2] & ~Real48SignBit & 0xFFFF) << 24);
  return Real48Unpacked{Real48IsNegative(x), x.Words[0] & 0xFF, Real48HiddenBit | fraction};
}

// Bitwise identity (not numeric equality: zeros with junk mantissas differ).
constexpr bool Real48SameBits(Real48 a, Real48 b) {
  return a.Words[0] == b.Words[0] && a.Words[1] == b.Words[1] && a.Words[2] == b.Words[2];
}

// Exact conversion from a 32-bit signed integer; usable in constant
// expressions, so tables can hold Real48 whole numbers.
constexpr Real48 Real48FromInt32(int32_t n) {
  if (n == 0) return Real48{{0, 0, 0}};
  uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  int top = 31;
  while (!(magnitude & (1u << top))) --top;
  // Mantissa below the leading 1, aligned to 39 bits.
  uint64_t fraction = (static_cast<uint64_t>(magnitude) << (Real48FractionBits - top)) & (Real48HiddenBit - 1);
  uint8_t exponent = static_cast<uint8_t>(Real48ExponentBias + top);
  uint16_t w0 = static_cast<uint16_t>(exponent | ((fraction & 0xFF) << 8));
  uint16_t w1 = static_cast<uint16_t>(fraction >> 8);
  uint16_t w2 = static_cast<uint16_t>((fraction >> 24) | (n < 0 ? Real48SignBit : 0u));
  return Real48{{w0, w1, w2}};
}

// Software arithmetic, without the floating-point unit. Each result is
// rounded to the nearest Real48, halves away from zero; overflow ends the
// program with run-time error 205, division by zero with 200; a result below
// the smallest Real48 gives 0. Subtraction is exact on whole numbers 0..2^40.
Real48 Real48Add(Real48 a, Real48 b);
Real48 Real48Sub(Real48 a, Real48 b);
Real48 Real48Mul(Real48 a, Real48 b);
Real48 Real48Div(Real48 a, Real48 b);

// The one rounding of an exact binary magnitude: `magnitude` * 2^`powerOfTwo`
// is the value's magnitude truncated towards zero, with at least 41
// significant bits or else exact. Rounded to the nearest Real48, halves away
// from zero; beyond the largest Real48 run-time error 205, below the smallest
// 0. Exact for any value, since halves away from zero need only the first
// bit below the 40 kept.
Real48 Real48FromScaled(bool negative, uint64_t magnitude, int powerOfTwo);

// Exact comparison: negative, zero or positive as a <, = or > b.
int Real48Compare(Real48 a, Real48 b);

// Exact conversion to x87 extended; an exponent byte of 0 gives +0.0.
long double Real48ToExtended(Real48 x);

// The one store into a Real48 from extended precision, used by every store:
// first the x87 status word is checked for faults of the formula that made
// `x` (zero divide 200, overflow 205, invalid 207, each a run-time error);
// then `x` is rounded to 40 significant bits, halves away from zero; a
// magnitude below the smallest Real48 gives 0, one above the largest ends the
// program with run-time error 205.
Real48 Real48FromExtended(long double x);
