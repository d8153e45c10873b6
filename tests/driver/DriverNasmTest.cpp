// The driver's NASM routines (driver/*.inc), run in Unicorn from a flat
// image, against the driver's C++ on random input of every class: the
// frequency reader's parse against ReadFrequency given the token as the
// typed line, the number writer against WriteScaled with the fake console.
// Each result must be the same bits or bytes, each run-time error the same
// number (the NASM reports it at the parse's caller).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DriverTestSupport.h"
#include "driver/FrequencyReader.h"
#include "driver/WriteScaled.h"
#include "tests/support/NasmRoutines.h"

namespace {

using takttest::Bits;
using takttest::CallOutcome;
using takttest::Expect;
using takttest::FlatRoutines;
using takttest::OperandClass;
using takttest::Reference;
using takttest::RunClasses;

// The routines in the order of the flat image's table of offsets.
enum Routine { ParseDecimal, WriteScaledRoutine, RoutineCount };

constexpr uint16_t TokenOffset = 0xD000;  // in DS, apart from the code
constexpr size_t MaxToken = 64;
constexpr uint16_t CaptureLength = 0xBFFE;  // ConsoleWrite's record in the flat image
constexpr uint16_t CaptureText = 0xC000;
// The fault flags: invalid, zero divide, overflow. (Unicorn's x87 leaves the
// precision, underflow and denormal flags unset.)
constexpr uint16_t FaultFlags = 0x000D;

class DriverNasmTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    ASSERT_EQ(flat_.Problem(), "");
  }

  std::string CheckParse(const std::string& token) {
    if (token.empty() || token.size() > MaxToken) return "a test token must be 1 to 64 characters: " + token;
    fake_console::Reset();
    fake_console::AddLine(token);
    Reference expected = Expect([] { return ReadFrequency(); });
    flat_.Cpu().Write(FlatRoutines::CodeSegment, TokenOffset, std::vector<uint8_t>(token.begin(), token.end()));
    flat_.Cpu().SetReg(UC_X86_REG_SI, TokenOffset);
    flat_.Cpu().SetReg(UC_X86_REG_CX, static_cast<uint16_t>(token.size()));
    CallOutcome outcome;
    std::string error = flat_.Call(ParseDecimal, outcome);
    if (error.empty()) error = flat_.Compare(outcome, expected);
    return error.empty() ? "" : "\"" + token + "\": " + error;
  }

  // The bytes written and the x87 fault flags left, which would end the
  // program at the next store.
  std::string CheckWrite(Real48 x) {
    fake_console::Reset();
    X87ClearExceptions();
    Reference expected = Expect([&] {
      WriteScaled(x);
      return Real48{};
    });
    const std::string bytes = fake_console::Bytes();
    const uint16_t flags = X87Status() & FaultFlags;
    X87ClearExceptions();

    takttest::RealModeCpu& cpu = flat_.Cpu();
    cpu.SetReg(UC_X86_REG_SS, FlatRoutines::CodeSegment);  // DS = SS
    cpu.Write(FlatRoutines::CodeSegment, CaptureLength, {0, 0});
    flat_.SetReal48(x);
    FpuImage fpu = takttest::InitialFpu();
    CallOutcome outcome;
    std::string error = flat_.Call(WriteScaledRoutine, fpu, outcome);
    cpu.SetReg(UC_X86_REG_SS, FlatRoutines::StackSegment);
    if (error.empty() && expected.Error != 0) error = "the C++ raised run-time error " + std::to_string(expected.Error);
    if (error.empty() && !outcome.Returned) error = flat_.Compare(outcome, expected);
    if (error.empty()) {
      const uint16_t length = cpu.ReadWord(FlatRoutines::CodeSegment, CaptureLength);
      const std::vector<uint8_t> written = cpu.Read(FlatRoutines::CodeSegment, CaptureText, length);
      if (std::string(written.begin(), written.end()) != bytes)
        error = "wrote \"" + fake_console::Cp866ToUtf8(std::string(written.begin(), written.end())) +
                "\", expected \"" + fake_console::Cp866ToUtf8(bytes) + "\"";
      else if (fpu.Tag != 0xFFFF) error = "the x87 stack is not left empty";
      else if ((fpu.Status & FaultFlags) != flags)
        error = "x87 flags " + std::to_string(fpu.Status & FaultFlags) + ", expected " + std::to_string(flags);
    }
    return error.empty() ? "" : "WriteScaled(" + takttest::Hex(x) + "): " + error;
  }

  FlatRoutines flat_{TAKT_DRIVER_FLAT, RoutineCount};
};

std::string DigitRun(Bits& bits, int lo, int hi) {
  std::string digits;
  const int count = bits.Between(lo, hi);
  // Now and then a run of nines or zeros, where carries and halves happen.
  const int kind = bits.Between(0, 5);
  for (int i = 0; i < count; ++i)
    digits += kind == 0 ? '9' : kind == 1 && i > 0 ? '0' : static_cast<char>('0' + bits.Below(10));
  return digits;
}

std::string Sign(Bits& bits) {
  switch (bits.Below(4)) {
    case 0: return "-";
    case 1: return "+";
    default: return "";
  }
}

std::string ExponentPart(Bits& bits, int lo, int hi) {
  const int e = bits.Between(lo, hi);
  std::string text = bits.Coin() ? "e" : "E";
  if (e < 0) text += "-";
  else if (bits.Coin()) text += "+";
  return text + std::to_string(e < 0 ? -e : e);
}

// The decimal digits of a whole number below 2^128.
std::string Decimal(unsigned __int128 n) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n != 0);
  return digits;
}

// A number exactly halfway between two Real48 neighbours, m * 2^p with m
// odd and of 41 bits, in all its digits; now and then a last digit more,
// just above the half.
std::string Halfway(Bits& bits) {
  const uint64_t m = (bits.Any() & ((uint64_t{1} << 40) - 1)) | uint64_t{1} << 40 | 1;
  const int p = bits.Between(-24, 24);
  std::string text;
  if (p >= 0) {
    text = Decimal(static_cast<unsigned __int128>(m) << p);
  } else {
    unsigned __int128 n = m;
    for (int i = 0; i < -p; ++i) n *= 5;
    std::string digits = Decimal(n);
    while (digits.size() <= static_cast<size_t>(-p)) digits.insert(digits.begin(), '0');
    text = digits.substr(0, digits.size() + p) + "." + digits.substr(digits.size() + p);
  }
  if (bits.Below(4) == 0) text += text.find('.') == std::string::npos ? ".000001" : "000001";
  return (bits.Coin() ? "-" : "") + text.substr(0, MaxToken - 1);
}

TEST_F(DriverNasmTest, ParseMatchesTheReader) {
  auto check = [this](std::function<std::string(Bits&)> make) {
    return [=, this](Bits& bits) { return CheckParse(make(bits).substr(0, MaxToken)); };
  };
  RunClasses(
      {
          {"whole numbers", 2000, check([](Bits& b) { return Sign(b) + DigitRun(b, 1, 30); })},
          {"decimals", 2000, check([](Bits& b) { return Sign(b) + DigitRun(b, 1, 10) + "." + DigitRun(b, 1, 40); })},
          {"exponents", 2000, check([](Bits& b) {
             return Sign(b) + DigitRun(b, 1, 8) + "." + DigitRun(b, 1, 8) + ExponentPart(b, -99, 99);
           })},
          {"64 characters", 500, check([](Bits& b) {
             std::string t = Sign(b) + DigitRun(b, 1, 30) + ".";
             return t + DigitRun(b, static_cast<int>(MaxToken - t.size()), static_cast<int>(MaxToken - t.size()));
           })},
          {"halves", 3000, check(Halfway)},
          // Around the largest Real48, about 1.7e38, and the smallest, 2.9e-39.
          {"huge", 2000, check([](Bits& b) {
             return Sign(b) + DigitRun(b, 1, 3) + "." + DigitRun(b, 1, 20) + ExponentPart(b, 35, 40);
           })},
          {"tiny", 2000, check([](Bits& b) {
             return Sign(b) + DigitRun(b, 1, 3) + "." + DigitRun(b, 1, 20) + ExponentPart(b, -42, -36);
           })},
          {"far out of range", 500, check([](Bits& b) {
             return Sign(b) + DigitRun(b, 1, 20) + ExponentPart(b, -99999, 99999) + (b.Coin() ? DigitRun(b, 0, 8) : "");
           })},
          {"zeros", 300, check([](Bits& b) {
             std::string t = Sign(b) + std::string(b.Between(1, 20), '0');
             if (b.Coin()) t += "." + std::string(b.Between(1, 20), '0');
             return b.Coin() ? t + ExponentPart(b, -99999, 99999) : t;
           })},
          {"malformed", 3000, check([](Bits& b) {
             static const char alphabet[] = "0123456789+-.eE,x";
             std::string t;
             const int length = b.Between(1, 12);
             for (int i = 0; i < length; ++i) t += alphabet[b.Below(sizeof alphabet - 1)];
             return t;
           })},
      },
      7);
}

// A Real48 with its biased exponent from a range, a fraction of any shape.
Real48 MakeReal48(Bits& bits, int lo, int hi, bool negative) {
  const int exponent = bits.Between(lo, hi);
  const uint64_t fraction = bits.Pattern() & (Real48HiddenBit - 1);
  return Real48{{static_cast<uint16_t>(exponent | ((fraction & 0xFF) << 8)), static_cast<uint16_t>(fraction >> 8),
                 static_cast<uint16_t>((fraction >> 24) | (negative ? Real48SignBit : 0))}};
}

// Exponent bytes: 2^(e - 129). 100 < 2^7, 1000 < 2^10, 10^6 < 2^20, 10^9 <
// 2^30, 10^18 < 2^60, 10^36 < 2^120.
TEST_F(DriverNasmTest, WriterMatchesWriteScaled) {
  auto band = [this](int lo, int hi, int sign) {
    return [=, this](Bits& b) { return CheckWrite(MakeReal48(b, lo, hi, sign < 0 || (sign == 0 && b.Coin()))); };
  };
  RunClasses(
      {
          {"below 100", 3000, band(100, 135, 1)},
          {"hundreds", 2000, band(135, 139, 1)},
          {"thousands to billions", 4000, band(138, 160, 1)},
          {"billions and more", 2000, band(159, 190, 1)},
          {"whole digits, 10^16 and more", 2000, band(180, 255, 1)},
          {"negative", 3000, band(1, 255, -1)},
          {"tiny", 1000, band(1, 100, 0)},
          {"zero", 100, band(0, 0, 0)},
          // Short fractions: the digits end on a 5 where rounding decides,
          // at the write and at the store of the quotient.
          {"halves", 4000,
           [this](Bits& b) {
             const int32_t whole = static_cast<int32_t>(b.Any() >> b.Between(33, 63));
             const int k = b.Between(1, 12);
             return CheckWrite(Real48FromExtended(std::ldexp(static_cast<long double>(whole) + 0.5L, -k + 1)));
           }},
          {"just below a power of ten", 500,
           [this](Bits& b) {
             Real48 bound = Real48FromExtended(std::pow(10.0L, b.Between(0, 12)));
             return CheckWrite(b.Coin() ? bound : Below(bound));
           }},
      },
      8);
}

}  // namespace
