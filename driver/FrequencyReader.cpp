#include "driver/FrequencyReader.h"

#include <stdint.h>

#include "runtime/Console.h"
#include "runtime/RunError.h"

namespace {

constexpr uint16_t MaxTokenLength = 64;
// Up to 19 digits the significand stays a whole number below 2^64, exact in
// extended precision; further digits lie some 20 bits below what a Real48
// keeps, so they are dropped.
constexpr uint8_t MaxSignificantDigits = 19;
// Numbers outside 10^-60 .. 10^60 become 0 or overflow a Real48 either way;
// keeping the power of ten within that keeps extended precision itself from
// overflowing (which would be reported as a fault of its own).
constexpr int32_t MaxDecimalMagnitude = 60;
constexpr int32_t ExponentClamp = 100000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// 10^n by squaring; exact up to 10^27.
long double PowerOfTen(uint16_t n) {
  long double result = 1.0L;
  long double square = 10.0L;
  while (n != 0) {
    if (n & 1) result *= square;
    square *= square;
    n >>= 1;
  }
  return result;
}

// A decimal number being read: value = Significand * 10^Exponent.
struct DecimalNumber {
  long double Significand = 0.0L;
  uint8_t SignificantDigits = 0;
  int32_t Exponent = 0;

  void AddDigit(char c, bool afterPoint) {
    const uint8_t digit = static_cast<uint8_t>(c - '0');
    if (SignificantDigits == 0 && digit == 0) {
      // A leading zero adds no digit, only its place after the point.
      if (afterPoint) --Exponent;
      return;
    }
    if (SignificantDigits < MaxSignificantDigits) {
      Significand = Significand * 10.0L + digit;
      ++SignificantDigits;
      if (afterPoint) --Exponent;
    } else if (!afterPoint) {
      ++Exponent;
    }
  }
};

// The whole of text[0, length) as "[+|-]digits[.digits][(E|e)[+|-]digits]";
// false if it is anything else.
bool ParseDecimal(const char* text, uint16_t length, long double& value) {
  uint16_t i = 0;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  DecimalNumber number;
  const uint16_t integerStart = i;
  while (i < length && IsDigit(text[i])) number.AddDigit(text[i++], false);
  if (i == integerStart) return false;

  if (i < length && text[i] == '.') {
    const uint16_t fractionStart = ++i;
    while (i < length && IsDigit(text[i])) number.AddDigit(text[i++], true);
    if (i == fractionStart) return false;
  }

  if (i < length && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool exponentNegative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) exponentNegative = text[i++] == '-';
    const uint16_t exponentStart = i;
    int32_t exponent = 0;
    while (i < length && IsDigit(text[i])) {
      exponent = exponent * 10 + (text[i++] - '0');
      if (exponent > ExponentClamp) exponent = ExponentClamp;
    }
    if (i == exponentStart) return false;
    number.Exponent += exponentNegative ? -exponent : exponent;
  }
  if (i != length) return false;

  if (number.SignificantDigits == 0) {
    value = 0.0L;
    return true;
  }
  // The number lies in [10^(magnitude - 1), 10^magnitude).
  int32_t exponent = number.Exponent;
  const int32_t magnitude = exponent + number.SignificantDigits;
  if (magnitude > MaxDecimalMagnitude) exponent = MaxDecimalMagnitude - number.SignificantDigits;
  if (magnitude < -MaxDecimalMagnitude) exponent = -MaxDecimalMagnitude - number.SignificantDigits;
  if (exponent >= 0) {
    value = number.Significand * PowerOfTen(static_cast<uint16_t>(exponent));
  } else {
    value = number.Significand / PowerOfTen(static_cast<uint16_t>(-exponent));
  }
  if (negative) value = -value;
  return true;
}

bool IsTokenChar(char c) { return static_cast<uint8_t>(c) > ' '; }

}  // namespace

Real48 ReadFrequency() {
  ConsoleLine line;
  uint16_t start;
  for (;;) {
    ConsoleReadLine(line);
    start = 0;
    while (start < line.Length && !IsTokenChar(line.Text[start])) ++start;
    if (start < line.Length) break;
    if (line.EndOfFile) return Real48FromInt32(0);
  }
  uint16_t end = start;
  while (end < line.Length && end - start < MaxTokenLength && IsTokenChar(line.Text[end])) ++end;

  long double value;
  if (!ParseDecimal(line.Text + start, end - start, value)) RunError(RunErrorBadNumber);
  return Real48FromExtended(value);
}
