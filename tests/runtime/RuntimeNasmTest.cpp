// The runtime's NASM routines (runtime/*.inc), run in Unicorn from a flat
// image, against their C++: the line editor key by key on random keys,
// the line and the echo compared after each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/LineEditor.h"
#include "tests/support/NasmRoutines.h"

namespace {

using takttest::Bits;
using takttest::CallOutcome;
using takttest::FlatRoutines;
using takttest::RunClasses;

// The routines in the order of the flat image's table of offsets.
enum Routine { EditStart, EditKey, RoutineCount };

constexpr uint16_t LineAt = 0xB000, EchoAt = 0xB100;  // in DS
constexpr uint16_t LineLengthOffset = 128, LineEndOfFileOffset = 130, EchoLengthOffset = 6;

class RuntimeNasmTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(flat_.Problem(), ""); }

  // Types `keys` into a fresh line on both sides.
  std::string CheckKeys(const std::string& keys) {
    takttest::RealModeCpu& cpu = flat_.Cpu();
    const uint16_t cs = FlatRoutines::CodeSegment;
    ConsoleLine line;
    LineEditStart(line);
    cpu.SetReg(UC_X86_REG_DI, LineAt);
    CallOutcome outcome;
    std::string error = flat_.Call(EditStart, outcome);
    for (size_t i = 0; error.empty() && i < keys.size(); ++i) {
      LineEcho echo;
      const bool ended = LineEditKey(line, keys[i], echo);
      cpu.SetReg(UC_X86_REG_DI, LineAt);
      cpu.SetReg(UC_X86_REG_BX, EchoAt);
      cpu.SetReg(UC_X86_REG_AX, static_cast<uint8_t>(keys[i]));
      error = flat_.Call(EditKey, outcome);
      if (!error.empty()) break;
      const std::vector<uint8_t> got = cpu.Read(cs, LineAt, 132), gotEcho = cpu.Read(cs, EchoAt, 7);
      const uint16_t length = static_cast<uint16_t>(got[LineLengthOffset] | got[LineLengthOffset + 1] << 8);
      if (((cpu.Flags() & takttest::FlagCarry) != 0) != ended) error = "the end of the line differs";
      else if (length != line.Length ||
               std::string(got.begin(), got.begin() + length) != std::string(line.Text, line.Length))
        error = "the line differs";
      else if ((got[LineEndOfFileOffset] != 0) != line.EndOfFile) error = "the end-of-file mark differs";
      else if (gotEcho[EchoLengthOffset] != echo.Length ||
               std::string(gotEcho.begin(), gotEcho.begin() + echo.Length) != std::string(echo.Text, echo.Length))
        error = "the echo differs";
      if (!error.empty())
        error = "key " + std::to_string(i) + " (" + std::to_string(static_cast<uint8_t>(keys[i])) + "): " + error;
      if (ended) break;
    }
    return error;
  }

  FlatRoutines flat_{TAKT_RUNTIME_FLAT, RoutineCount};
};

// Keys of every kind: printable, Tab, Backspace, other control keys, bytes
// above 7Fh, Enter and Ctrl-Z now and then; lines past the capacity.
TEST_F(RuntimeNasmTest, LineEditorMatchesTheReference) {
  auto keys = [](Bits& b, int lo, int hi, int endEvery) {
    std::string text;
    for (int i = b.Between(lo, hi); i > 0; --i) {
      switch (b.Below(8)) {
        case 0: text += '\b'; break;
        case 1: text += '\t'; break;
        case 2: text += static_cast<char>(b.Below(0x20)); break;
        case 3: text += static_cast<char>(0x80 + b.Below(0x80)); break;
        default: text += static_cast<char>(b.Between(' ', '~')); break;
      }
      if (b.Below(endEvery) == 0) text += b.Coin() ? '\r' : '\x1a';
    }
    return text;
  };
  RunClasses(
      {
          {"short lines", 3000, [=, this](Bits& b) { return CheckKeys(keys(b, 0, 20, 15)); }},
          {"past the capacity", 300, [=, this](Bits& b) { return CheckKeys(keys(b, 120, 200, 1000)); }},
          {"backspaces", 1000,
           [=, this](Bits& b) {
             std::string text = keys(b, 0, 10, 1000);
             return CheckKeys(text + std::string(b.Between(1, 15), '\b') + keys(b, 0, 5, 3));
           }},
      },
      12);
}

}  // namespace
