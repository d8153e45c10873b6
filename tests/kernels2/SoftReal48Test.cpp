// The second kernel module's software Real48 compare and subtract, run in
// Unicorn from a flat image of their NASM source, against the host's Real48
// code: on whole numbers 0 to 2^40 (where both must be exact) and on numbers
// of every kind (rounding, signs, overflow, underflow, zeros).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "real48/Real48.h"
#include "runtime/RunError.h"
#include "tests/support/RealModeCpu.h"

namespace kernels2test {

using takttest::FlagCarry;
using takttest::FlagZero;
using takttest::RealModeCpu;

namespace {

constexpr uint16_t CodeSegment = 0x1000;
constexpr uint16_t StackSegment = 0x2000;
constexpr uint16_t StackTop = 0xFFF0;
constexpr uint16_t CallCompare = 0;  // offsets of the calls in the flat image
constexpr uint16_t CallSub = 4;
constexpr uint16_t CallBytes = 3;
constexpr uint16_t CallerBp = 0x5A5A;

std::string Hex(Real48 x) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X %04X %04X", x.Words[2], x.Words[1], x.Words[0]);
  return text;
}

// Exact Real48 of a whole number up to 2^40.
Real48 Whole(uint64_t n) {
  if (n == 0) return Real48{{0, 0, 0}};
  int top = 63;
  while (!(n >> top)) --top;
  uint64_t fraction = (n << (39 - top)) & ((uint64_t{1} << 39) - 1);
  return Real48{{static_cast<uint16_t>((129 + top) | ((fraction & 0xFF) << 8)), static_cast<uint16_t>(fraction >> 8),
                 static_cast<uint16_t>(fraction >> 24)}};
}

Real48 Negative(Real48 x) {
  x.Words[2] |= 0x8000;
  return x;
}

Real48 Negated(Real48 x) {
  x.Words[2] ^= 0x8000;
  return x;
}

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SoftReal48Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> image = ReadFile(TAKT_SOFT_REAL48_FLAT);
    ASSERT_FALSE(image.empty()) << "cannot read " << TAKT_SOFT_REAL48_FLAT;
    cpu_.Write(CodeSegment, 0, image);
    cpu_.SetReg(UC_X86_REG_SS, StackSegment);
  }

  // Loads a into DX:BX:AX and b into DI:SI:CX and runs one routine.
  void Call(uint16_t at, Real48 a, Real48 b) {
    cpu_.SetReg(UC_X86_REG_SP, StackTop);
    cpu_.SetReg(UC_X86_REG_BP, CallerBp);
    cpu_.SetReg(UC_X86_REG_AX, a.Words[0]);
    cpu_.SetReg(UC_X86_REG_BX, a.Words[1]);
    cpu_.SetReg(UC_X86_REG_DX, a.Words[2]);
    cpu_.SetReg(UC_X86_REG_CX, b.Words[0]);
    cpu_.SetReg(UC_X86_REG_SI, b.Words[1]);
    cpu_.SetReg(UC_X86_REG_DI, b.Words[2]);
    std::string error = cpu_.Run(CodeSegment, at, at + CallBytes);
    ASSERT_EQ(error, "") << "a = " << Hex(a) << ", b = " << Hex(b);
    ASSERT_EQ(cpu_.Reg(UC_X86_REG_SP), StackTop) << "stack not balanced";
    ASSERT_EQ(cpu_.Reg(UC_X86_REG_BP), CallerBp) << "BP changed";
  }

  // Compares one pair both ways round with the host; returns false on a
  // mismatch (reported).
  bool CheckCompare(Real48 a, Real48 b) {
    Call(CallCompare, a, b);
    if (HasFatalFailure()) return false;
    int expected = Real48Compare(a, b);
    uint16_t flags = cpu_.Flags();
    bool zf = flags & FlagZero, cf = flags & FlagCarry;
    bool kept = cpu_.Reg(UC_X86_REG_AX) == a.Words[0] && cpu_.Reg(UC_X86_REG_BX) == a.Words[1] &&
                cpu_.Reg(UC_X86_REG_DX) == a.Words[2] && cpu_.Reg(UC_X86_REG_CX) == b.Words[0] &&
                cpu_.Reg(UC_X86_REG_SI) == b.Words[1] && cpu_.Reg(UC_X86_REG_DI) == b.Words[2];
    if (zf == (expected == 0) && cf == (expected < 0) && kept) return true;
    ADD_FAILURE() << "compare a = " << Hex(a) << " with b = " << Hex(b) << ": host says " << expected
                  << ", got ZF = " << zf << " CF = " << cf << (kept ? "" : ", operand registers changed");
    return false;
  }

  bool CheckSub(Real48 a, Real48 b) {
    Call(CallSub, a, b);
    if (HasFatalFailure()) return false;
    Real48 got{{cpu_.Reg(UC_X86_REG_AX), cpu_.Reg(UC_X86_REG_BX), cpu_.Reg(UC_X86_REG_DX)}};
    bool carry = cpu_.Flags() & FlagCarry;
    Real48 expected{};
    bool overflow = false;
    try {
      expected = Real48Sub(a, b);
    } catch (const RunErrorRaised& e) {
      EXPECT_EQ(e.Code, RunErrorOverflow);
      overflow = true;
    }
    if (overflow ? carry && Real48SameBits(got, Real48{{0, 0, 0}}) : !carry && Real48SameBits(got, expected))
      return true;
    ADD_FAILURE() << "a = " << Hex(a) << " minus b = " << Hex(b) << ": host gives "
                  << (overflow ? std::string("overflow") : Hex(expected)) << ", got " << Hex(got)
                  << (carry ? " with CF = 1" : "");
    return false;
  }

  // Runs both checks on every pair, stopping after a few failures.
  void CheckPairs(const std::vector<std::pair<Real48, Real48>>& pairs) {
    int failures = 0;
    for (auto [a, b] : pairs) {
      if (!CheckCompare(a, b)) ++failures;
      if (!CheckSub(a, b)) ++failures;
      if (HasFatalFailure() || failures >= 10) return;
    }
  }

  RealModeCpu cpu_;
};

// 0, 1, 2, 2^k - 1, 2^k and 100 * 2^k up to 2^40, and 2^40 itself.
std::vector<uint64_t> WholeNumbers() {
  std::set<uint64_t> values{0, 1, 2, uint64_t{1} << 40};
  for (int k = 1; k <= 40; ++k) {
    uint64_t power = uint64_t{1} << k;
    values.insert(power - 1);
    values.insert(power);
    if (100 * power <= (uint64_t{1} << 40)) values.insert(100 * power);
  }
  return {values.begin(), values.end()};
}

TEST_F(SoftReal48Test, WholeNumbersCompareAndSubtractExactly) {
  std::vector<uint64_t> numbers = WholeNumbers();
  std::vector<std::pair<Real48, Real48>> pairs;
  for (uint64_t a : numbers)
    for (uint64_t b : numbers) pairs.push_back({Whole(a), Whole(b)});
  CheckPairs(pairs);
}

// The pass loop's own step: n - 1 is n - 1 exactly, and only 0 equals zero.
TEST_F(SoftReal48Test, PassCountStepsDownExactly) {
  const Real48 zero{{0, 0, 0}}, one{{0x0081, 0, 0}};
  for (uint64_t n : WholeNumbers()) {
    if (n == 0) continue;
    Call(CallSub, Whole(n), one);
    ASSERT_FALSE(HasFatalFailure());
    Real48 got{{cpu_.Reg(UC_X86_REG_AX), cpu_.Reg(UC_X86_REG_BX), cpu_.Reg(UC_X86_REG_DX)}};
    EXPECT_EQ(Hex(got), Hex(Whole(n - 1))) << n << " - 1";
    Call(CallCompare, Whole(n), zero);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(cpu_.Flags() & FlagZero) << n << " compared equal to zero";
  }
}

TEST_F(SoftReal48Test, SpecialCases) {
  const Real48 largest{{0xFFFF, 0xFFFF, 0x7FFF}}, smallest{{0x0001, 0, 0}};
  const Real48 smallestAndOne{{0x0101, 0, 0}};  // smallest * (1 + 2^-39)
  const Real48 junkZero{{0x5A00, 0x1234, 0xFEDC}};
  struct Case {
    const char* Name;
    Real48 A, B;
  };
  const Case cases[] = {
      {"overflow: largest - (-largest)", largest, Negative(largest)},
      {"overflow: -largest - largest", Negative(largest), largest},
      {"no overflow: largest - largest", largest, largest},
      {"underflow to 0", smallestAndOne, smallest},
      {"smallest - smallest", smallest, smallest},
      {"zero with a junk mantissa, either side", junkZero, Whole(7)},
      {"minus a zero with a junk mantissa", Whole(7), junkZero},
      {"two junk zeros", junkZero, Negative(junkZero)},
      {"equal magnitudes, opposite signs", Whole(12345), Negative(Whole(12345))},
      {"2^40 + 1, half a unit, rounds away from zero", Whole(uint64_t{1} << 40), Negative(Whole(1))},
      {"-2^40 - 1 rounds away from zero", Negative(Whole(uint64_t{1} << 40)), Whole(1)},
      {"1 - 2^-40 is exact", Whole(1), Real48{{0x0059, 0, 0}}},
      {"1 - 2^-41 rounds up to 1", Whole(1), Real48{{0x0058, 0, 0}}},
      {"carry out of rounding", Real48{{0xFFAA, 0xFFFF, 0x7FFF}}, Negative(Real48{{0x0082, 0, 0}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CheckCompare(c.A, c.B);
    CheckSub(c.A, c.B);
  }
}

// Random numbers of every sign, with exponents close together (where
// rounding and cancellation happen) or far apart, near both ends of the
// range, and mantissas with long runs of ones or zeros.
TEST_F(SoftReal48Test, NumbersOfEveryKindMatchTheHost) {
  std::mt19937_64 random(20261222);
  auto mantissa = [&]() -> uint64_t {
    uint64_t m = random() & ((uint64_t{1} << 39) - 1);
    switch (random() % 4) {
      case 0: return m;
      case 1: return ((uint64_t{1} << 39) - 1) ^ (m & 0xFF);       // ones above a few bits
      case 2: return m & ~((uint64_t{1} << (random() % 39)) - 1);  // zeros below
      default: return (random() % 2) ? 0 : (uint64_t{1} << 39) - 1;
    }
  };
  auto make = [&](int exponent) {
    uint64_t m = mantissa();
    uint16_t sign = (random() % 2) ? 0x8000 : 0;
    return Real48{{static_cast<uint16_t>(exponent | ((m & 0xFF) << 8)), static_cast<uint16_t>(m >> 8),
                   static_cast<uint16_t>((m >> 24) | sign)}};
  };
  std::vector<std::pair<Real48, Real48>> pairs;
  for (int i = 0; i < 20000; ++i) {
    int ea;
    switch (random() % 4) {
      case 0: ea = 1 + static_cast<int>(random() % 8); break;
      case 1: ea = 248 + static_cast<int>(random() % 8); break;
      default: ea = 1 + static_cast<int>(random() % 255); break;
    }
    int gap = (random() % 2) ? static_cast<int>(random() % 4) : static_cast<int>(random() % 60);
    if (random() % 16 == 0) gap = static_cast<int>(random() % 255);
    int eb = (random() % 2) ? ea + gap : ea - gap;
    if (eb < 1 || eb > 255) eb = ea;
    Real48 a = make(ea), b = make(eb);
    if (random() % 50 == 0) b = a;                  // equal
    if (random() % 50 == 0) b = Negated(a);         // equal magnitudes
    if (random() % 100 == 0) a.Words[0] &= 0xFF00;  // a zero with a junk mantissa
    pairs.push_back({a, b});
  }
  CheckPairs(pairs);
}

}  // namespace
}  // namespace kernels2test
