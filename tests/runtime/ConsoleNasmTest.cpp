// The console's NASM (runtime/ConsoleBios.inc), run in Unicorn from a flat
// image, against runtime/ConsoleBios.cpp built for the host: both on the
// same fake BIOS, which keeps the cursor and logs every INT 10h and 16h
// call with the registers it reads. Random sessions of the console's
// operations must give the same log, the same lines read and the same way
// out on Ctrl-Break.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "runtime/BiosCall.h"
#include "runtime/Console.h"
#include "runtime/Runtime.h"
#include "tests/support/NasmRoutines.h"

namespace {

using takttest::Bits;
using takttest::CallOutcome;
using takttest::FlatRoutines;
using takttest::RunClasses;

// The routines of tests/runtime/RuntimeFlat.asm, in the order of its table.
enum Routine {
  Init = 7,
  SetColor,
  Write,
  WriteChar,
  WriteLine,
  ReadLine,
  RoutineCount = 19,
};
constexpr uint16_t TextAt = 0xB400, LineAt = 0xB600;  // in DS
constexpr uint16_t BreakPendingAt = 0xB303;           // RuntimeFlat.asm
constexpr uint16_t LineLengthOffset = 128, LineEndOfFileOffset = 130;
constexpr int Rows = 25;

// A text screen as far as the console sees it: the cursor and the cell's
// attribute it reads, and the keys to come.
struct FakeBios {
  uint8_t Columns = 80, Page = 0, AttributeAtCursor = 0x17, Row = 0, Column = 0;
  std::deque<uint16_t> Keys;
  std::vector<std::vector<uint16_t>> Log;

  void Video(uint16_t& ax, uint16_t& bx, uint16_t& cx, uint16_t& dx) {
    const uint8_t function = ax >> 8, al = ax & 0xFF, bh = bx >> 8;
    switch (function) {
      case 0x0F:
        Log.push_back({0x10, function});
        ax = static_cast<uint16_t>(Columns << 8 | 3);
        bx = static_cast<uint16_t>(Page << 8 | (bx & 0xFF));
        break;
      case 0x08:
        Log.push_back({0x10, function, bh});
        ax = static_cast<uint16_t>(AttributeAtCursor << 8 | ' ');
        break;
      case 0x03:
        Log.push_back({0x10, function, bh});
        dx = static_cast<uint16_t>(Row << 8 | Column);
        cx = 0x0607;
        break;
      case 0x02:
        Log.push_back({0x10, function, bh, dx});
        Row = dx >> 8;
        Column = dx & 0xFF;
        break;
      case 0x09: Log.push_back({0x10, function, al, bx, cx}); break;
      case 0x0E:
        Log.push_back({0x10, function, al, bx});
        if (al == '\r') Column = 0;
        else if (al == '\n') NextRow();
        else if (al == '\b') Column = Column ? Column - 1 : 0;
        else if (al != '\a' && ++Column >= (Columns ? Columns : 80)) {
          Column = 0;
          NextRow();
        }
        break;
      default: Log.push_back({0x10, function, 0xFFFF}); break;
    }
  }
  void NextRow() {
    if (Row < Rows - 1) ++Row;
  }
  uint16_t Key() {
    Log.push_back({0x16, 0});
    if (Keys.empty()) return 0x1C0D;  // Enter, once the script is used up
    const uint16_t key = Keys.front();
    Keys.pop_front();
    return key;
  }
};

FakeBios HostBios;
struct Terminated {
  uint8_t Status;
};

}  // namespace

extern "C" void BiosCall(BiosVector vector, BiosRegisters* r) {
  if (vector == BiosVector::Video) HostBios.Video(r->Ax, r->Bx, r->Cx, r->Dx);
  else if (vector == BiosVector::Keyboard) r->Ax = HostBios.Key();
}
extern "C" volatile uint8_t BreakPending;
volatile uint8_t BreakPending;
void CheckBreak() {
  if (!BreakPending) return;
  BreakPending = 0;
  ConsoleWrite("^C\r\n", 4);
  throw Terminated{255};
}

namespace {

// One step of a session.
struct Step {
  Routine Operation;
  std::string Text;         // Write's text, or ReadLine's keys
  uint8_t Value = 0;        // SetColor's colour, WriteChar's character
  bool BreakFirst = false;  // Ctrl-Break pressed before it
};

class ConsoleNasmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(flat_.Problem(), "");
    takttest::RealModeCpu& cpu = flat_.Cpu();
    cpu.ServeInterrupts([this, &cpu](uint32_t vector) {
      if (vector == 0x10) {
        uint16_t ax = cpu.Reg(UC_X86_REG_AX), bx = cpu.Reg(UC_X86_REG_BX), cx = cpu.Reg(UC_X86_REG_CX),
                 dx = cpu.Reg(UC_X86_REG_DX);
        nasmBios_.Video(ax, bx, cx, dx);
        cpu.SetReg(UC_X86_REG_AX, ax);
        cpu.SetReg(UC_X86_REG_BX, bx);
        cpu.SetReg(UC_X86_REG_CX, cx);
        cpu.SetReg(UC_X86_REG_DX, dx);
        return true;
      }
      if (vector == 0x16) {
        cpu.SetReg(UC_X86_REG_AX, nasmBios_.Key());
        return true;
      }
      if (vector == 0x21 && cpu.Reg(UC_X86_REG_AX) >> 8 == 0x4C) status_ = cpu.Reg(UC_X86_REG_AX) & 0xFF;
      return false;
    });
  }

  std::string CheckSession(const FakeBios& screen, const std::vector<Step>& steps) {
    HostBios = screen;
    nasmBios_ = screen;
    BreakPending = 0;
    status_ = -1;
    takttest::RealModeCpu& cpu = flat_.Cpu();
    const uint16_t cs = FlatRoutines::CodeSegment;
    cpu.Write(cs, 0xB300, std::vector<uint8_t>(8, 0));
    cpu.SetReg(UC_X86_REG_SS, cs);  // DS = SS
    std::string done;
    std::string error;
    for (const Step& step : steps) {
      done += std::to_string(step.Operation) + " ";
      BreakPending = step.BreakFirst;
      cpu.Write(cs, BreakPendingAt, {static_cast<uint8_t>(step.BreakFirst)});
      for (uint8_t c : step.Text)
        if (step.Operation == ReadLine) HostBios.Keys.push_back(c), nasmBios_.Keys.push_back(c);
      int hostStatus = -1;
      ConsoleLine line{};
      try {
        switch (step.Operation) {
          case Init: ConsoleInit(); break;
          case SetColor: ConsoleSetColor(step.Value); break;
          case Write: ConsoleWrite(step.Text.data(), static_cast<uint16_t>(step.Text.size())); break;
          case WriteChar: ConsoleWriteChar(static_cast<char>(step.Value)); break;
          case WriteLine: ConsoleWriteLine(); break;
          case ReadLine: ConsoleReadLine(line); break;
          default: break;
        }
      } catch (const Terminated& t) {
        hostStatus = t.Status;
      }
      cpu.Write(cs, TextAt, std::vector<uint8_t>(step.Text.begin(), step.Text.end()));
      cpu.SetReg(UC_X86_REG_SI, TextAt);
      cpu.SetReg(UC_X86_REG_CX, static_cast<uint16_t>(step.Text.size()));
      cpu.SetReg(UC_X86_REG_AX, step.Value);
      cpu.SetReg(UC_X86_REG_DI, LineAt);
      CallOutcome outcome;
      FpuImage fpu = takttest::InitialFpu();
      error = flat_.Call(step.Operation, fpu, outcome, 1000000);
      if (error.empty() && hostStatus >= 0 && status_ != hostStatus)
        error = "ended with " + std::to_string(status_) + ", expected " + std::to_string(hostStatus);
      if (error.empty() && hostStatus < 0 && !outcome.Returned) error = "stopped, status " + std::to_string(status_);
      if (error.empty() && nasmBios_.Log != HostBios.Log)
        error = "BIOS calls differ from call " + std::to_string(FirstDifference(nasmBios_.Log, HostBios.Log));
      if (error.empty() && step.Operation == ReadLine && hostStatus < 0) {
        const std::vector<uint8_t> got = cpu.Read(cs, LineAt, 132);
        const uint16_t length = static_cast<uint16_t>(got[LineLengthOffset] | got[LineLengthOffset + 1] << 8);
        if (length != line.Length ||
            std::string(got.begin(), got.begin() + length) != std::string(line.Text, line.Length) ||
            (got[LineEndOfFileOffset] != 0) != line.EndOfFile)
          error = "the line read differs";
      }
      if (!error.empty() || hostStatus >= 0) break;
    }
    cpu.SetReg(UC_X86_REG_SS, FlatRoutines::StackSegment);
    return error.empty() ? "" : "after " + done + ": " + error;
  }

  static size_t FirstDifference(const std::vector<std::vector<uint16_t>>& a,
                                const std::vector<std::vector<uint16_t>>& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
  }

  FlatRoutines flat_{TAKT_FLAT, RoutineCount};
  FakeBios nasmBios_;
  int status_ = -1;
};

std::string SomeText(Bits& b, int most) {
  static const char controls[] = "\r\n\b\a\t\x01\x1b";
  std::string text;
  for (int i = b.Between(0, most); i > 0; --i) {
    switch (b.Below(6)) {
      case 0: text += controls[b.Below(sizeof controls - 1)]; break;
      case 1: text += static_cast<char>(0x80 + b.Below(0x80)); break;
      default: text += static_cast<char>(b.Between(' ', '~')); break;
    }
  }
  return text;
}

std::string SomeKeys(Bits& b) {
  std::string keys;
  for (int i = b.Between(0, 30); i > 0; --i) {
    switch (b.Below(8)) {
      case 0: keys += '\b'; break;
      case 1: keys += static_cast<char>(b.Below(0x20)); break;  // 00h and Ctrl-C among them
      default: keys += static_cast<char>(b.Between(' ', '~')); break;
    }
  }
  return keys + (b.Coin() ? '\r' : '\x1a');
}

TEST_F(ConsoleNasmTest, SessionsMatchTheReference) {
  auto session = [this](Bits& b, int breakEvery) {
    FakeBios screen;
    const uint8_t widths[] = {0, 40, 80, 132, static_cast<uint8_t>(b.Between(1, 255))};
    screen.Columns = widths[b.Below(5)];
    screen.Page = static_cast<uint8_t>(b.Below(8));
    screen.AttributeAtCursor = static_cast<uint8_t>(b.Below(2) ? b.Below(256) : 0x11 * b.Below(16));
    screen.Row = static_cast<uint8_t>(b.Below(Rows));
    screen.Column = static_cast<uint8_t>(b.Below(screen.Columns ? screen.Columns : 80));
    std::vector<Step> steps{{Init, "", 0, false}};
    for (int i = b.Between(1, 12); i > 0; --i) {
      Step step{static_cast<Routine>(b.Between(SetColor, ReadLine)), "", static_cast<uint8_t>(b.Below(256)),
                breakEvery > 0 && b.Below(breakEvery) == 0};
      if (step.Operation == Write) step.Text = SomeText(b, 200);
      if (step.Operation == ReadLine) step.Text = SomeKeys(b);
      steps.push_back(step);
    }
    return CheckSession(screen, steps);
  };
  RunClasses(
      {
          {"sessions", 1500, [=](Bits& b) { return session(b, 0); }},
          {"sessions with Ctrl-Break", 500, [=](Bits& b) { return session(b, 6); }},
      },
      14);
}

}  // namespace
