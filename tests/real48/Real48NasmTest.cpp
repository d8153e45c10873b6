// The main module's Real48 routines in NASM (real48/*.inc), run in Unicorn
// from a flat image, against real48/Real48.cpp on random operands of every
// class: each result must be the same bits, each run-time error the same
// number at the caller. The x87 state goes in and out through FRSTOR and
// FNSAVE; the C++ store reads the host's x87 status, which each case sets to
// the flags the routine finds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "real48/Real48.h"
#include "runtime/RunError.h"
#include "runtime/X87.h"
#include "tests/support/NasmRoutines.h"
#include "tests/support/X87Forms8087.h"

namespace {

using takttest::Bits;
using takttest::CallOutcome;
using takttest::Expect;
using takttest::Hex;
using takttest::InitialFpu;
using takttest::OperandClass;
using takttest::Reference;
using takttest::RunClasses;

// The routines in the order of the flat image's table of offsets.
enum Routine { ToExtended, FromExtended, FromScaled, FromInt32, Multiply, Divide, RoutineCount };

// The x87 status word's exception flags and TOP.
constexpr uint16_t ExceptionFlags = 0x003F;
constexpr uint16_t TopShift = 11;
constexpr uint16_t EmptyTags = 0xFFFF;

struct Extended {
  uint64_t Significand;
  uint16_t SignExponent;
};

long double ToLongDouble(Extended e) {
  long double x = 0;
  std::memcpy(&x, &e.Significand, 8);
  std::memcpy(reinterpret_cast<uint8_t*>(&x) + 8, &e.SignExponent, 2);
  return x;
}

Extended FromLongDouble(long double x) {
  Extended e;
  std::memcpy(&e.Significand, &x, 8);
  std::memcpy(&e.SignExponent, reinterpret_cast<uint8_t*>(&x) + 8, 2);
  return e;
}

Extended Register(const FpuImage& image, int i) {
  Extended e;
  std::memcpy(&e.Significand, image.Registers[i], 8);
  std::memcpy(&e.SignExponent, image.Registers[i] + 8, 2);
  return e;
}

std::string Hex(Extended e) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X %016llX", e.SignExponent, static_cast<unsigned long long>(e.Significand));
  return text;
}

// The host's x87 exception flags as a formula would have left them.
void SetHostExceptions(uint16_t flags) {
  struct {
    uint16_t Control, Pad0, Status, Pad1;
    uint32_t Rest[5];
  } env;
  asm volatile("fnstenv %0" : "=m"(env));
  env.Status = static_cast<uint16_t>((env.Status & ~ExceptionFlags) | flags);
  asm volatile("fldenv %0" : : "m"(env));
}

class Real48NasmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(flat_.Problem(), "");
    X87ClearExceptions();
  }
  void TearDown() override { X87ClearExceptions(); }

  std::string Call(Routine routine, FpuImage& fpu, CallOutcome& outcome) { return flat_.Call(routine, fpu, outcome); }
  std::string Compare(const CallOutcome& outcome, const Reference& expected) {
    return flat_.Compare(outcome, expected);
  }
  Real48 Result() const { return flat_.Result(); }
  void SetReal48(Real48 x) { flat_.SetReal48(x); }

  // One x87 store: `x` in ST(0) with the exception `flags` of its formula.
  std::string CheckFromExtended(Extended x, uint16_t flags) {
    SetHostExceptions(flags);
    const long double value = ToLongDouble(x);
    Reference expected = Expect([&] { return Real48FromExtended(value); });
    FpuImage fpu = InitialFpu();
    fpu.Status = flags | 7u << TopShift;
    fpu.Tag = 0x3FFF;  // ST(0), physical register 7, in use
    PutExtended(fpu.Registers[0], x.Significand, x.SignExponent);
    CallOutcome outcome;
    std::string error = Call(FromExtended, fpu, outcome);
    if (error.empty()) error = Compare(outcome, expected);
    if (error.empty() && outcome.Returned) {
      if (fpu.Tag != EmptyTags) error = "the x87 stack is not left empty";
      else if (fpu.Status & ExceptionFlags) error = "exception flags left set";
    }
    if (error.empty()) return "";
    char flagsText[16];
    std::snprintf(flagsText, sizeof flagsText, "%02X", flags);
    return "store of " + Hex(x) + " with flags " + flagsText + ": " + error;
  }

  std::string CheckToExtended(Real48 x) {
    const Extended expected = FromLongDouble(Real48ToExtended(x));
    SetReal48(x);
    FpuImage fpu = InitialFpu();
    CallOutcome outcome;
    std::string error = Call(ToExtended, fpu, outcome);
    if (error.empty() && !outcome.Returned) error = "stopped by INT " + std::to_string(outcome.Interrupt);
    if (error.empty()) {
      const Extended got = Register(fpu, 0);
      if (!Real48SameBits(Result(), x)) error = "DX:BX:AX changed";
      else if (((fpu.Status >> TopShift) & 7) != 7 || (fpu.Tag & 0x3FFF) != 0x3FFF || (fpu.Tag >> 14) == 3)
        error = "not exactly one value pushed";
      else if (got.Significand != expected.Significand || got.SignExponent != expected.SignExponent)
        error = "got " + Hex(got) + ", expected " + Hex(expected);
    }
    return error.empty() ? "" : "load of " + Hex(x) + ": " + error;
  }

  std::string CheckFromScaled(bool negative, uint64_t magnitude, int16_t power, uint16_t otherSignBits) {
    Reference expected = Expect([&] { return Real48FromScaled(negative, magnitude, power); });
    cpu_.SetReg(UC_X86_REG_AX, static_cast<uint16_t>(magnitude));
    cpu_.SetReg(UC_X86_REG_BX, static_cast<uint16_t>(magnitude >> 16));
    cpu_.SetReg(UC_X86_REG_CX, static_cast<uint16_t>(magnitude >> 32));
    cpu_.SetReg(UC_X86_REG_DX, static_cast<uint16_t>(magnitude >> 48));
    cpu_.SetReg(UC_X86_REG_SI, static_cast<uint16_t>(power));
    cpu_.SetReg(UC_X86_REG_DI, static_cast<uint16_t>((negative ? 0x8000 : 0) | (otherSignBits & 0x7FFF)));
    FpuImage fpu = InitialFpu();
    CallOutcome outcome;
    std::string error = Call(FromScaled, fpu, outcome);
    if (error.empty()) error = Compare(outcome, expected);
    if (error.empty()) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%s%016llX * 2^%d: ", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude), power);
    return text + error;
  }

  std::string CheckFromInt32(int32_t n) {
    const Real48 expected = Real48FromInt32(n);
    cpu_.SetReg(UC_X86_REG_AX, static_cast<uint16_t>(n));
    cpu_.SetReg(UC_X86_REG_DX, static_cast<uint16_t>(static_cast<uint32_t>(n) >> 16));
    FpuImage fpu = InitialFpu();
    CallOutcome outcome;
    std::string error = Call(FromInt32, fpu, outcome);
    if (error.empty()) error = Compare(outcome, Reference{expected, 0});
    return error.empty() ? "" : std::to_string(n) + ": " + error;
  }

  // a in DX:BX:AX, b in DI:SI:CX, as the software pass loop has them.
  std::string CheckArithmetic(Routine routine, Real48 a, Real48 b) {
    const bool multiply = routine == Multiply;
    Reference expected = Expect([&] { return multiply ? Real48Mul(a, b) : Real48Div(a, b); });
    SetReal48(a);
    cpu_.SetReg(UC_X86_REG_CX, b.Words[0]);
    cpu_.SetReg(UC_X86_REG_SI, b.Words[1]);
    cpu_.SetReg(UC_X86_REG_DI, b.Words[2]);
    FpuImage fpu = InitialFpu();
    CallOutcome outcome;
    std::string error = Call(routine, fpu, outcome);
    if (error.empty()) error = Compare(outcome, expected);
    return error.empty() ? "" : Hex(a) + (multiply ? " * " : " / ") + Hex(b) + ": " + error;
  }

  takttest::FlatRoutines flat_{TAKT_FLAT, RoutineCount};
  takttest::RealModeCpu& cpu_ = flat_.Cpu();
};

// The code after the table of offsets.
TEST_F(Real48NasmTest, X87CodeRunsOnThe8087) {
  for (const auto& [start, code] : flat_.RoutineRanges()) EXPECT_EQ(takttest::Check8087Forms(code, start), "");
}

// Real48 operands: the biased exponent from a range, a fraction of any shape,
// either sign.
Real48 MakeReal48(Bits& bits, int exponent, bool negative) {
  const uint64_t fraction = bits.Pattern() & (Real48HiddenBit - 1);
  return Real48{{static_cast<uint16_t>(exponent | ((fraction & 0xFF) << 8)), static_cast<uint16_t>(fraction >> 8),
                 static_cast<uint16_t>((fraction >> 24) | (negative ? Real48SignBit : 0))}};
}

TEST_F(Real48NasmTest, LoadMatchesTheReference) {
  auto of = [this](int lo, int hi, int sign) {
    return [=, this](Bits& bits) {
      bool negative = sign < 0 || (sign == 0 && bits.Coin());
      return CheckToExtended(MakeReal48(bits, bits.Between(lo, hi), negative));
    };
  };
  RunClasses(
      {
          {"normal", 4000, of(2, 254, 1)},
          {"negative", 4000, of(1, 255, -1)},
          {"huge", 2000, of(250, 255, 0)},
          {"tiny", 2000, of(1, 5, 0)},
          // An exponent byte of 0 whatever the other bits hold.
          {"zero", 1000, of(0, 0, 0)},
          {"whole numbers", 2000,
           [this](Bits& bits) {
             return CheckToExtended(Real48FromInt32(static_cast<int32_t>(bits.Pattern() >> bits.Below(33))));
           }},
      },
      1);
}

// Extended operands by class. `exponent` is the Real48 biased exponent the
// value's leading bit would have; the significand has its integer bit set.
Extended MakeExtended(Bits& bits, int exponent, bool negative) {
  const uint64_t significand = bits.Pattern() | uint64_t{1} << 63;
  const int biased = exponent - Real48ExponentBias + 16383;
  return Extended{significand, static_cast<uint16_t>(biased | (negative ? 0x8000 : 0))};
}

TEST_F(Real48NasmTest, StoreMatchesTheReference) {
  auto of = [this](int lo, int hi) {
    return
        [=, this](Bits& bits) { return CheckFromExtended(MakeExtended(bits, bits.Between(lo, hi), bits.Coin()), 0); };
  };
  auto with = [this](std::function<Extended(Bits&)> make, uint16_t flags) {
    return [=, this](Bits& bits) { return CheckFromExtended(make(bits), flags); };
  };
  RunClasses(
      {
          {"normal", 4000, of(2, 254)},
          {"negative", 2000,
           [this](Bits& bits) { return CheckFromExtended(MakeExtended(bits, bits.Between(1, 255), true), 0); }},
          // Around the largest Real48, past it, and far beyond.
          {"huge", 3000, of(253, 258)},
          {"far too large", 500, of(259, 16384 + 128)},
          // Around the smallest, below it, and far below.
          {"tiny", 3000, of(-2, 3)},
          {"far too small", 500, of(-16253, -3)},
          {"extended denormals", 500,
           with(
               [](Bits& bits) {
                 return Extended{bits.Pattern() >> 1, static_cast<uint16_t>(bits.Coin() << 15)};
               },
               0)},
          {"zero", 100,
           with(
               [](Bits& bits) {
                 return Extended{0, static_cast<uint16_t>(bits.Coin() << 15)};
               },
               0)},
          // Exactly half a unit of the 40th bit, and one bit either side.
          {"halves", 4000,
           [this](Bits& bits) {
             Extended x = MakeExtended(bits, bits.Between(1, 255), bits.Coin());
             const uint64_t half = uint64_t{1} << 23;
             x.Significand = (x.Significand & ~(2 * half - 1)) | half;
             x.Significand += static_cast<uint64_t>(bits.Between(-1, 1));
             return CheckFromExtended(x, 0);
           }},
          {"infinities and NaNs", 500,
           with(
               [](Bits& bits) {
                 uint64_t significand = bits.Coin() ? uint64_t{1} << 63 : bits.Pattern() | uint64_t{1} << 63;
                 return Extended{significand, static_cast<uint16_t>(0x7FFF | bits.Coin() << 15)};
               },
               0)},
          // Not made by the x87's arithmetic, taken as the reference takes them.
          {"unnormals and pseudo-denormals", 500,
           with(
               [](Bits& bits) {
                 const uint64_t significand = bits.Pattern() >> 1;
                 const bool pseudoDenormal = bits.Coin();
                 return pseudoDenormal ? Extended{significand | uint64_t{1} << 63, 0}
                                       : Extended{significand, static_cast<uint16_t>(bits.Between(1, 0x7FFF))};
               },
               0)},
          // The formula's flags decide first; precision, underflow and
          // denormal flags are no faults.
          {"faults of the formula", 2000,
           [this](Bits& bits) {
             return CheckFromExtended(MakeExtended(bits, bits.Between(-2, 258), bits.Coin()),
                                      static_cast<uint16_t>(bits.Below(64)));
           }},
      },
      2);
}

TEST_F(Real48NasmTest, RoundingOfScaledMagnitudesMatchesTheReference) {
  // A magnitude of `width` bits with its leading bit at the Real48 exponent
  // `exponent`.
  auto scaled = [this](Bits& bits, int exponent, int width, bool half) {
    uint64_t m = bits.Pattern();
    if (width < 64) m &= (uint64_t{1} << width) - 1;
    m |= uint64_t{1} << (width - 1);
    if (half && width > 41) {
      const uint64_t bit = uint64_t{1} << (width - 41);
      m = (m & ~(2 * bit - 1)) | bit;
      m += static_cast<uint64_t>(bits.Between(-1, 1));
    }
    const int power = exponent - Real48ExponentBias - (width - 1);
    return CheckFromScaled(bits.Coin(), m, static_cast<int16_t>(power), static_cast<uint16_t>(bits.Any()));
  };
  auto of = [=](int lo, int hi, bool half) {
    return [=](Bits& bits) { return scaled(bits, bits.Between(lo, hi), bits.Between(1, 64), half); };
  };
  RunClasses(
      {
          {"normal", 4000, of(2, 254, false)},
          {"huge", 2000, of(253, 260, false)},
          {"tiny", 2000, of(-3, 3, false)},
          {"halves", 4000, of(1, 255, true)},
          {"exact, 40 bits or fewer", 2000,
           [=](Bits& bits) { return scaled(bits, bits.Between(1, 255), bits.Between(1, 40), false); }},
          {"far out of range", 1000, of(-20000, 20000, false)},
          {"zero", 100,
           [this](Bits& bits) {
             return CheckFromScaled(bits.Coin(), 0, static_cast<int16_t>(bits.Between(-20000, 20000)), 0);
           }},
      },
      3);
}

TEST_F(Real48NasmTest, WholeNumbersConvertAsTheReference) {
  RunClasses(
      {
          {"edges", 1,
           [this](Bits&) {
             for (int32_t n : {0, 1, -1, 2, INT32_MAX, INT32_MIN, INT32_MIN + 1, 1193180, 100}) {
               std::string error = CheckFromInt32(n);
               if (!error.empty()) return error;
             }
             return std::string();
           }},
          {"any", 4000, [this](Bits& bits) { return CheckFromInt32(static_cast<int32_t>(bits.Any())); }},
          {"short", 4000,
           [this](Bits& bits) {
             const int32_t n = static_cast<int32_t>(bits.Pattern() >> bits.Between(33, 63));
             return CheckFromInt32(bits.Coin() ? -n : n);
           }},
      },
      4);
}

// Operand pairs by class, for both routines: the biased exponents of a and
// b drawn from ranges, fractions of any shape, either sign.
TEST_F(Real48NasmTest, MultiplyAndDivideMatchTheReference) {
  struct Pair {
    const char* Name;
    int Cases;
    int LoA, HiA, LoB, HiB;
  };
  // Products and quotients: within range, past the largest, below the
  // smallest, and operands of every exponent.
  const Pair products[] = {
      {"normal", 4000, 100, 160, 100, 160}, {"huge", 2000, 180, 255, 180, 255}, {"tiny", 2000, 1, 70, 1, 70},
      {"any", 4000, 1, 255, 1, 255},        {"zero", 500, 0, 0, 0, 255},        {"zero times", 500, 0, 255, 0, 0},
  };
  const Pair quotients[] = {
      {"normal", 4000, 100, 160, 100, 160}, {"huge", 2000, 200, 255, 1, 60},      {"tiny", 2000, 1, 60, 200, 255},
      {"any", 4000, 1, 255, 1, 255},        {"zero dividend", 500, 0, 0, 1, 255}, {"by zero", 500, 0, 255, 0, 0},
  };
  for (Routine routine : {Multiply, Divide}) {
    SCOPED_TRACE(routine == Multiply ? "multiply" : "divide");
    std::vector<OperandClass> classes;
    for (const Pair& p : routine == Multiply ? products : quotients)
      classes.push_back({p.Name, p.Cases, [=, this](Bits& bits) {
                           Real48 a = MakeReal48(bits, bits.Between(p.LoA, p.HiA), bits.Coin());
                           Real48 b = MakeReal48(bits, bits.Between(p.LoB, p.HiB), bits.Coin());
                           return CheckArithmetic(routine, a, b);
                         }});
    // Short significands, whose exact results fall on halves and on the
    // carry out of the rounding; whole numbers as the timer has them.
    classes.push_back(
        {"halves", 4000, [=, this](Bits& bits) {
           auto shortReal = [&](int exponent) {
             Real48 x = MakeReal48(bits, exponent, bits.Coin());
             const int keep = bits.Between(0, 24);
             const uint64_t f = Real48Unpack(x).Significand & ((uint64_t{1} << 39) - 1);
             const uint64_t kept = keep == 0 ? 0 : f >> (39 - keep) << (39 - keep);
             return Real48{{static_cast<uint16_t>(exponent | ((kept & 0xFF) << 8)), static_cast<uint16_t>(kept >> 8),
                            static_cast<uint16_t>((kept >> 24) | (x.Words[2] & Real48SignBit))}};
           };
           return CheckArithmetic(routine, shortReal(bits.Between(100, 160)), shortReal(bits.Between(100, 160)));
         }});
    classes.push_back({"whole numbers", 2000, [=, this](Bits& bits) {
                         return CheckArithmetic(routine, Real48FromInt32(static_cast<int32_t>(bits.Any() >> 33)),
                                                Real48FromInt32(static_cast<int32_t>(bits.Any() >> 33)));
                       }});
    RunClasses(classes, routine == Multiply ? 5 : 6);
  }
}

}  // namespace
