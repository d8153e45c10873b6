// The runtime's NASM routines (runtime/*.inc), run in Unicorn from a flat
// image, against their C++: the line editor key by key on random keys,
// the line and the echo compared after each; the exit-hook chain; and the
// run-time error's message and exit status, DOS served by the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/ExitHook.h"
#include "runtime/LineEditor.h"
#include "tests/support/NasmRoutines.h"
#include "tests/support/X87Forms8087.h"

namespace {

using takttest::Bits;
using takttest::CallOutcome;
using takttest::FlatRoutines;
using takttest::RunClasses;

// The routines in the order of the flat image's table of offsets.
enum Routine {
  EditStart,
  EditKey,
  ExitChain,
  RaiseRunError,
  HookOne,
  HookTwo,
  HookRaising,
  // the console's seven (ConsoleNasmTest.cpp)
  RuntimeMainRoutine = 13,
  DivideErrorHandler,
  CtrlBreakHandler,
  DosBreakHandler,
  InvokeCtrlBreak,
  InvokeDivideError,
  X87EmulatorRound,
  X87EmulatorEntry,
  RoutineCount
};

constexpr uint16_t LineAt = 0xB000, EchoAt = 0xB100;  // in DS
constexpr uint16_t LineLengthOffset = 128, LineEndOfFileOffset = 130, EchoLengthOffset = 6;
constexpr uint16_t X87SavedExitHookAt = 0xB324, X87SeenAt = 0xB330;           // the emulator's hold
constexpr uint16_t Cr0EmulatorBits = 0x6, Cr0Emulation = 0x4, MswBits = 0xF;  // MP, EM; PE to TS
constexpr uint16_t ExitHookAt = 0xB200, ProgramPspAt = 0xB202, ReportingAt = 0xB204, HookLog = 0xB210,
                   HookLogAt = 0xB212;  // tests/runtime/RuntimeFlat.asm
constexpr uint32_t DosVector = 0x21;

// The host's chain on hooks like the flat image's: the first puts the
// second in the slot.
std::string HostLog;
void HostHookTwo() { HostLog += '2'; }
void HostHookOne() {
  HostLog += '1';
  ExitHook = HostHookTwo;
}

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

  uint16_t Entry(Routine r) const {
    return static_cast<uint16_t>(flat_.Image()[2 * r] | flat_.Image()[2 * r + 1] << 8);
  }

  // Serves DOS: writes to standard output are kept, the exit stops the run
  // with its status.
  void ServeDos() {
    takttest::RealModeCpu& cpu = flat_.Cpu();
    cpu.ServeInterrupts([this, &cpu](uint32_t vector) {
      if (vector != DosVector) return false;
      const uint16_t ax = cpu.Reg(UC_X86_REG_AX);
      if (ax >> 8 == 0x40 && cpu.Reg(UC_X86_REG_BX) == 1) {
        const std::vector<uint8_t> text =
            cpu.Read(cpu.Reg(UC_X86_REG_DS), cpu.Reg(UC_X86_REG_DX), cpu.Reg(UC_X86_REG_CX));
        stdout_.append(text.begin(), text.end());
        cpu.SetReg(UC_X86_REG_AX, cpu.Reg(UC_X86_REG_CX));
        return true;
      }
      if (ax >> 8 == 0x35) {
        cpu.SetReg(UC_X86_REG_ES, 0xF000);
        cpu.SetReg(UC_X86_REG_BX, static_cast<uint16_t>(0x1000 + ax));  // what the vector held
      }
      if (ax >> 8 == 0x35 || ax >> 8 == 0x25)
        vectorCalls_.push_back(
            {ax, cpu.Reg(UC_X86_REG_DS), cpu.Reg(UC_X86_REG_DX), static_cast<uint16_t>(HookLogText().size())});
      if (ax >> 8 == 0x35 || ax >> 8 == 0x25) return true;
      if (ax >> 8 == 0x4C) status_ = ax & 0xFF;
      return false;
    });
  }

  std::string HookLogText() {
    const uint16_t n = flat_.Cpu().ReadWord(FlatRoutines::CodeSegment, HookLog);
    const std::vector<uint8_t> log = flat_.Cpu().Read(FlatRoutines::CodeSegment, HookLogAt, n);
    return std::string(log.begin(), log.end());
  }

  void Start(uint16_t exitHook, uint16_t psp) {
    takttest::RealModeCpu& cpu = flat_.Cpu();
    const uint16_t cs = FlatRoutines::CodeSegment;
    cpu.Write(cs, ExitHookAt, {static_cast<uint8_t>(exitHook), static_cast<uint8_t>(exitHook >> 8)});
    cpu.Write(cs, ProgramPspAt, {static_cast<uint8_t>(psp), static_cast<uint8_t>(psp >> 8)});
    cpu.Write(cs, ReportingAt, {0});
    cpu.Write(cs, HookLog, {0, 0});
    cpu.SetReg(UC_X86_REG_SS, cs);  // DS = SS
    stdout_.clear();
    status_ = -1;
    vectorCalls_.clear();
    cpu.Write(cs, 0xB31C, {0, 0, 0});  // no vector taken
  }

  FlatRoutines flat_{TAKT_FLAT, RoutineCount};
  std::string stdout_;
  int status_ = -1;
  struct VectorCall {
    uint16_t Ax, Ds, Dx, HooksRunBefore;
  };
  std::vector<VectorCall> vectorCalls_;
};

TEST_F(RuntimeNasmTest, X87CodeRunsOnThe8087) {
  for (const auto& [start, code] : flat_.RoutineRanges()) EXPECT_EQ(takttest::Check8087Forms(code, start), "");
}

// Ctrl-Break only sets the flag, whatever DS holds; a divide error is
// run-time error 200 where the processor left its address.
TEST_F(RuntimeNasmTest, InterruptHandlers) {
  ServeDos();
  Start(0, 0x0FF0);
  flat_.Cpu().Write(FlatRoutines::CodeSegment, 0xB303, {0});
  flat_.Cpu().SetReg(UC_X86_REG_BX, 0x4321);
  CallOutcome outcome;
  ASSERT_EQ(flat_.Call(InvokeCtrlBreak, outcome), "");
  EXPECT_EQ(flat_.Cpu().Read(FlatRoutines::CodeSegment, 0xB303, 1)[0], 1) << "BreakPending";
  EXPECT_EQ(flat_.Cpu().Reg(UC_X86_REG_AX), 0x5000) << "DS given back to the interrupted code";
  EXPECT_EQ(flat_.Cpu().Reg(UC_X86_REG_BX), 0x4321);

  flat_.Call(InvokeDivideError, outcome);
  EXPECT_EQ(status_, 200);
  EXPECT_EQ(stdout_, "Runtime error 200 at 0000:1234.\r\n");
}

// The run: the x87 control word set, the three vectors taken (each read,
// then set to its handler in CS), TaktMain, then the way out: the chain,
// the vectors given back as they were, status 0.
TEST_F(RuntimeNasmTest, RuntimeMainTakesAndGivesBackTheVectors) {
  ServeDos();
  Start(Entry(HookOne), 0);
  FpuImage fpu = takttest::InitialFpu();
  fpu.Control = 0x0C7F;  // rounding toward zero, as the program must not run
  CallOutcome outcome;
  flat_.Call(RuntimeMainRoutine, fpu, outcome);
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(HookLogText(), "412") << "TaktMain, then the chain";
  EXPECT_EQ(flat_.Cpu().Reg(UC_X86_REG_FPCW) & 0x0F3F, 0x033F);
  const uint16_t cs = FlatRoutines::CodeSegment;
  const struct {
    uint8_t Vector;
    Routine Handler;
  } taken[] = {{0x00, DivideErrorHandler}, {0x1B, CtrlBreakHandler}, {0x23, DosBreakHandler}};
  ASSERT_EQ(vectorCalls_.size(), 9u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(vectorCalls_[2 * i].Ax, 0x3500 | taken[i].Vector);
    EXPECT_EQ(vectorCalls_[2 * i + 1].Ax, 0x2500 | taken[i].Vector);
    EXPECT_EQ(vectorCalls_[2 * i + 1].Ds, cs);
    EXPECT_EQ(vectorCalls_[2 * i + 1].Dx, Entry(taken[i].Handler));
    EXPECT_EQ(vectorCalls_[2 * i + 1].HooksRunBefore, 0u) << "taken before TaktMain";
    const VectorCall& back = vectorCalls_[6 + i];
    EXPECT_EQ(back.Ax & 0xFF00, 0x2500);
    EXPECT_EQ(back.Ax & 0xFF, taken[i].Vector);
    EXPECT_EQ(back.Ds, 0xF000);
    EXPECT_EQ(back.Dx, 0x1000 + (0x3500 | taken[i].Vector));
    EXPECT_EQ(back.HooksRunBefore, 3u) << "given back after the chain";
  }
  EXPECT_EQ(flat_.Cpu().Reg(UC_X86_REG_DS), cs) << "DS given back";
}

// The emulator's hold on a processor without an x87, on the 386's path
// (CR0) and the 80286's (the MSW, which Unicorn's 386 keeps in CR0 too),
// with MP and EM as start-up may find them: vector 07h taken first, then
// the hook put in the chain, then EM set and MP cleared; the chain gives
// the two bits back as they were, then the vector, and runs on.
TEST_F(RuntimeNasmTest, X87EmulatorTakesAndGivesBack) {
  takttest::RealModeCpu& cpu = flat_.Cpu();
  const uint16_t cs = FlatRoutines::CodeSegment;
  // PE, MP, EM and TS, the bits both paths write (Unicorn shows ET set
  // where the program reads CR0, clear where the test does).
  const uint16_t cr0 = cpu.Reg(UC_X86_REG_CR0) & MswBits & ~Cr0EmulatorBits;
  for (const bool onCr0 : {true, false}) {
    for (const uint16_t found : {0x0, 0x2, 0x4, 0x6}) {
      SCOPED_TRACE(std::string(onCr0 ? "CR0" : "MSW") + ", MP and EM found " + std::to_string(found));
      ServeDos();
      Start(Entry(HookOne), 0);
      cpu.SetReg(UC_X86_REG_CR0, cr0 | found);
      cpu.SetReg(UC_X86_REG_AX, onCr0 ? 1 : 0);
      CallOutcome outcome;
      ASSERT_EQ(flat_.Call(X87EmulatorRound, outcome), "");
      ASSERT_TRUE(outcome.Returned) << "stopped by INT " << outcome.Interrupt;
      ASSERT_EQ(vectorCalls_.size(), 3u);
      EXPECT_EQ(vectorCalls_[0].Ax, 0x3507);
      EXPECT_EQ(vectorCalls_[1].Ax, 0x2507);
      EXPECT_EQ(vectorCalls_[1].Ds, cs);
      EXPECT_EQ(vectorCalls_[1].Dx, Entry(X87EmulatorEntry));
      EXPECT_EQ(cpu.ReadWord(cs, X87SavedExitHookAt), Entry(HookOne)) << "the hook displaced";
      EXPECT_NE(cpu.ReadWord(cs, X87SeenAt + 2), Entry(HookOne)) << "the emulator's hook in the chain";
      EXPECT_EQ(cpu.ReadWord(cs, X87SeenAt) & MswBits, cr0 | Cr0Emulation) << "EM set, MP cleared, the rest kept";

      EXPECT_EQ(HookLogText(), "12") << "the chain goes on after the emulator's hook";
      EXPECT_EQ(cpu.ReadWord(cs, X87SeenAt + 4) & MswBits, cr0 | found) << "MP and EM as found, the rest kept";
      EXPECT_EQ(vectorCalls_[2].Ax, 0x2507);
      EXPECT_EQ(vectorCalls_[2].Ds, 0xF000);
      EXPECT_EQ(vectorCalls_[2].Dx, 0x1000 + 0x3507);
      EXPECT_EQ(vectorCalls_[2].HooksRunBefore, 0u) << "given back before the chain's other hooks";
      EXPECT_EQ(cpu.ReadWord(cs, ExitHookAt), 0);
    }
  }
}

TEST_F(RuntimeNasmTest, ExitChainRunsEveryHookAsTheReference) {
  HostLog.clear();
  ExitHook = HostHookOne;
  RunExitChain();
  Start(Entry(HookOne), 0);
  CallOutcome outcome;
  ASSERT_EQ(flat_.Call(ExitChain, outcome), "");
  ASSERT_TRUE(outcome.Returned);
  EXPECT_EQ(HookLogText(), HostLog);
  EXPECT_EQ(flat_.Cpu().ReadWord(FlatRoutines::CodeSegment, ExitHookAt), 0) << "the slot is left empty";
  EXPECT_EQ(ExitHook, nullptr);
}

// "Runtime error NNN at SSSS:OOOO." after the chain, the segment counted
// from the image's start (the PSP's segment + 10h), the number as status.
TEST_F(RuntimeNasmTest, RunErrorWritesItsMessageAfterTheChain) {
  ServeDos();
  RunClasses(
      {
          {"the program's numbers and any place", 2000,
           [this](Bits& b) {
             static const uint16_t numbers[] = {106, 200, 205, 207, 255};
             const uint16_t code = b.Coin() ? numbers[b.Below(5)] : static_cast<uint16_t>(b.Below(256));
             const uint16_t psp = static_cast<uint16_t>(b.Any()), segment = static_cast<uint16_t>(b.Any()),
                            offset = static_cast<uint16_t>(b.Pattern());
             Start(Entry(HookOne), psp);
             flat_.Cpu().SetReg(UC_X86_REG_CX, code);
             flat_.Cpu().SetReg(UC_X86_REG_DX, segment);
             flat_.Cpu().SetReg(UC_X86_REG_AX, offset);
             CallOutcome outcome;
             std::string error = flat_.Call(RaiseRunError, outcome);
             char expected[64];
             std::snprintf(expected, sizeof expected, "Runtime error %03u at %04X:%04X.\r\n", code,
                           static_cast<uint16_t>(segment - psp - 0x10), offset);
             if (error.empty() && status_ != code) error = "exit status " + std::to_string(status_);
             if (error.empty() && stdout_ != expected) error = "wrote \"" + stdout_ + "\"";
             if (error.empty() && HookLogText() != "12") error = "the chain ran " + HookLogText();
             return error.empty() ? "" : "error " + std::to_string(code) + ": " + error + ", expected " + expected;
           }},
      },
      13);
}

TEST_F(RuntimeNasmTest, RunErrorWhileReportingEndsWithoutASecondMessage) {
  ServeDos();
  Start(Entry(HookRaising), 0x0FF0);
  flat_.Cpu().SetReg(UC_X86_REG_CX, 205);
  flat_.Cpu().SetReg(UC_X86_REG_DX, 0x1000);
  flat_.Cpu().SetReg(UC_X86_REG_AX, 0x1234);
  CallOutcome outcome;
  flat_.Call(RaiseRunError, outcome);
  EXPECT_EQ(HookLogText(), "3");
  EXPECT_EQ(stdout_, "");
  EXPECT_EQ(status_, 200);
}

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
