// The timer's NASM (timer/Timer.inc), run in Unicorn from a flat image,
// against timer/Timer.cpp on the fake platform: random sequences of the
// timer's operations, with ticks arriving after chosen port writes and
// vector changes and between operations. After every operation the result,
// the timer's state and the log of the machine must be the same. And the
// machine's operations themselves (timer/TimerPlatform.inc), on DOS and the
// ports as the test serves and sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeTimerPlatform.h"
#include "runtime/ExitHook.h"
#include "tests/support/NasmRoutines.h"
#include "timer/Timer.h"

namespace {

using takttest::Bits;
using takttest::CallOutcome;
using takttest::FlatRoutines;
using takttest::OperandClass;
using takttest::RunClasses;

// The routines in the order of the flat image's table of offsets.
enum Routine { Init, Start, Stop, SetDivisor, Ticks, Seconds, ExitHookRoutine, RoutineCount };

// The flat image's records and variables (tests/timer/TimerFlat.asm).
constexpr uint16_t EventBytes = 0x9000, EventsAt = 0x9002, TicksAfterEvent = 0x9800;
constexpr uint16_t TickCountAt = 0xB000, StartTicksAt = 0xB004, StopTicksAt = 0xB008, TimerRunningAt = 0xB00C,
                   TickDivisorAt = 0xB00E, SavedTickVectorAt = 0xB010, ExitHookAt = 0xB014, SavedExitHookAt = 0xB016,
                   TickVectorAt = 0xB018;
constexpr size_t MaxEvents = 256;
constexpr uint16_t OtherHookOffset = 0x4321;  // the hook InitTimer displaces, in the image

void OtherHook() {}

// One step of a sequence: an operation, or ticks or a count set between
// operations.
struct Step {
  enum Kind { Call, Tick, SetCount } What;
  Routine Operation;
  uint32_t Value;  // the divisor, the ticks or the count
};

class TimerNasmTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(flat_.Problem(), ""); }

  uint32_t Dword(uint16_t at) {
    return flat_.Cpu().ReadWord(FlatRoutines::CodeSegment, at) |
           static_cast<uint32_t>(flat_.Cpu().ReadWord(FlatRoutines::CodeSegment, static_cast<uint16_t>(at + 2))) << 16;
  }
  void WriteDword(uint16_t at, uint32_t v) {
    flat_.Cpu().Write(FlatRoutines::CodeSegment, at,
                      {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                       static_cast<uint8_t>(v >> 24)});
  }

  // The state of both sides, in words; empty if they agree.
  std::string CompareState() {
    const uint16_t cs = FlatRoutines::CodeSegment;
    takttest::RealModeCpu& cpu = flat_.Cpu();
    const uint16_t hook = cpu.ReadWord(cs, ExitHookAt), saved = cpu.ReadWord(cs, SavedExitHookAt);
    auto hookName = [](ExitProc p) -> uint16_t {
      return p == TimerExitHook ? 1 : p == OtherHook ? 2 : p == nullptr ? 0 : 3;
    };
    auto nasmHookName = [this](uint16_t p) -> uint16_t {
      return p == exitHookOffset_ ? 1 : p == OtherHookOffset ? 2 : p == 0 ? 0 : 3;
    };
    struct {
      const char* Name;
      uint32_t Host, Nasm;
    } values[] = {
        {"TickCount", static_cast<uint32_t>(TickCount), Dword(TickCountAt)},
        {"StartTicks", static_cast<uint32_t>(StartTicks), Dword(StartTicksAt)},
        {"StopTicks", static_cast<uint32_t>(StopTicks), Dword(StopTicksAt)},
        {"TimerRunning", TimerRunning, cpu.Read(cs, TimerRunningAt, 1)[0]},
        {"TickDivisor", TickDivisor, cpu.ReadWord(cs, TickDivisorAt)},
        {"SavedTickVector", static_cast<uint32_t>(SavedTickVector.Segment) << 16 | SavedTickVector.Offset,
         Dword(SavedTickVectorAt)},
        {"vector 1Ch", static_cast<uint32_t>(Platform.TickVector.Segment) << 16 | Platform.TickVector.Offset,
         Dword(TickVectorAt)},
        {"ExitHook", hookName(ExitHook), nasmHookName(hook)},
        {"SavedExitHook", hookName(SavedExitHook), nasmHookName(saved)},
    };
    for (const auto& v : values)
      if (v.Host != v.Nasm)
        return std::string(v.Name) + " " + std::to_string(v.Nasm) + ", expected " + std::to_string(v.Host);
    const uint16_t bytes = cpu.ReadWord(cs, EventBytes);
    if (bytes != 6 * Platform.Log.size())
      return std::to_string(bytes / 6) + " events logged, expected " + std::to_string(Platform.Log.size());
    for (size_t i = 0; i < Platform.Log.size(); ++i) {
      const PlatformEvent& e = Platform.Log[i];
      const uint16_t at = static_cast<uint16_t>(EventsAt + 6 * i);
      const uint16_t kind = cpu.ReadWord(cs, at), a = cpu.ReadWord(cs, static_cast<uint16_t>(at + 2)),
                     b = cpu.ReadWord(cs, static_cast<uint16_t>(at + 4));
      const bool same = e.What == PlatformEvent::PortWrite ? kind == 1 && a == e.Port && b == e.Value
                                                           : kind == 2 && a == e.Vector.Offset && b == e.Vector.Segment;
      if (!same) return "event " + std::to_string(i) + " differs";
    }
    return "";
  }

  // Runs the steps on both sides from program start, comparing after each.
  std::string CheckSequence(const std::vector<Step>& steps, const std::vector<uint8_t>& ticksAfterEvent) {
    // Program start: everything zero, the machine's vector the BIOS's.
    TickCount = StartTicks = StopTicks = 0;
    TimerRunning = false;
    TickDivisor = 0;
    SavedTickVector = FarPtr{};
    SavedExitHook = nullptr;
    ExitHook = OtherHook;
    Platform = FakeTimerPlatform{};
    Platform.AfterEvent = [&](size_t i) { Platform.Tick(i < ticksAfterEvent.size() ? ticksAfterEvent[i] : 0); };
    const uint16_t cs = FlatRoutines::CodeSegment;
    takttest::RealModeCpu& cpu = flat_.Cpu();
    cpu.Write(cs, TickCountAt, std::vector<uint8_t>(0x20, 0));
    cpu.Write(cs, ExitHookAt, {static_cast<uint8_t>(OtherHookOffset), OtherHookOffset >> 8});
    cpu.Write(cs, TickVectorAt, {0xA5, 0xFE, 0x00, 0xF0});
    cpu.Write(cs, EventBytes, {0, 0});
    std::vector<uint8_t> ticks = ticksAfterEvent;
    ticks.resize(MaxEvents);
    cpu.Write(cs, TicksAfterEvent, ticks);

    static const char* const names[] = {"InitTimer",    "StartTimer",     "StopTimer",    "SetTickDivisor",
                                        "ElapsedTicks", "ElapsedSeconds", "TimerExitHook"};
    std::string done;
    for (const Step& step : steps) {
      std::string error;
      if (step.What == Step::Tick) {
        Platform.Tick(static_cast<int>(step.Value));
        if (Platform.TickVector == FakeTickHandler) WriteDword(TickCountAt, Dword(TickCountAt) + step.Value);
        done += "tick " + std::to_string(step.Value) + ", ";
      } else if (step.What == Step::SetCount) {
        TickCount = static_cast<int32_t>(step.Value);
        WriteDword(TickCountAt, step.Value);
        done += "count " + std::to_string(step.Value) + ", ";
      } else {
        done += std::string(names[step.Operation]) + ", ";
        uint32_t hostResult = 0;
        Real48 hostSeconds{};
        switch (step.Operation) {
          case Init: InitTimer(); break;
          case Start: StartTimer(); break;
          case Stop: StopTimer(); break;
          case SetDivisor:
            SetTickDivisor(static_cast<uint16_t>(step.Value));
            cpu.SetReg(UC_X86_REG_AX, static_cast<uint16_t>(step.Value));
            break;
          case Ticks: hostResult = static_cast<uint32_t>(ElapsedTicks()); break;
          case Seconds: hostSeconds = ElapsedSeconds(); break;
          case ExitHookRoutine:
            // The runtime takes the hook out of the slot before calling it.
            ExitHook = nullptr;
            cpu.Write(cs, ExitHookAt, {0, 0});
            TimerExitHook();
            break;
          default: break;
        }
        CallOutcome outcome;
        error = flat_.Call(step.Operation, outcome);
        if (error.empty() && !outcome.Returned) error = "stopped by INT " + std::to_string(outcome.Interrupt);
        if (error.empty() && step.Operation == Ticks) {
          const uint32_t got = cpu.Reg(UC_X86_REG_AX) | static_cast<uint32_t>(cpu.Reg(UC_X86_REG_DX)) << 16;
          if (got != hostResult) error = "got " + std::to_string(got) + ", expected " + std::to_string(hostResult);
        }
        if (error.empty() && step.Operation == Seconds && !Real48SameBits(flat_.Result(), hostSeconds))
          error = "got " + takttest::Hex(flat_.Result()) + ", expected " + takttest::Hex(hostSeconds);
      }
      if (error.empty()) error = CompareState();
      if (!error.empty()) return done + ": " + error;
    }
    return "";
  }

  FlatRoutines flat_{TAKT_FLAT, RoutineCount};
  uint16_t exitHookOffset_ = flat_.Image()[2 * ExitHookRoutine] | flat_.Image()[2 * ExitHookRoutine + 1] << 8;
};

// A run as the kernels make it: start, ticks, stop, then the figures.
std::vector<Step> KernelRun(Bits& b) {
  std::vector<Step> steps{{Step::Call, Start, 0}};
  if (b.Below(4) == 0) steps.push_back({Step::SetCount, Start, static_cast<uint32_t>(b.Pattern())});
  steps.push_back({Step::Tick, Start, b.Below(5000)});
  steps.push_back({Step::Call, Stop, 0});
  steps.push_back({Step::Call, Ticks, 0});
  steps.push_back({Step::Call, Seconds, 0});
  return steps;
}

std::vector<uint8_t> SomeTicks(Bits& b) {
  std::vector<uint8_t> ticks(MaxEvents);
  for (uint8_t& t : ticks) t = b.Below(4) == 0 ? static_cast<uint8_t>(b.Below(4)) : 0;
  return ticks;
}

TEST_F(TimerNasmTest, OperationsMatchTheReference) {
  RunClasses(
      {
          {"runs", 1000,
           [this](Bits& b) {
             std::vector<Step> steps{{Step::Call, Init, 0}};
             for (int i = b.Between(1, 4); i > 0; --i) {
               std::vector<Step> run = KernelRun(b);
               steps.insert(steps.end(), run.begin(), run.end());
             }
             return CheckSequence(steps, SomeTicks(b));
           }},
          {"divisors", 1000,
           [this](Bits& b) {
             std::vector<Step> steps{{Step::Call, Init, 0}};
             const uint32_t divisor = b.Coin() ? static_cast<uint32_t>(b.Pattern() & 0xFFFF) : b.Below(3);
             steps.push_back({Step::Call, SetDivisor, divisor});
             std::vector<Step> run = KernelRun(b);
             steps.insert(steps.end(), run.begin(), run.end());
             return CheckSequence(steps, SomeTicks(b));
           }},
          // Any operation at any time, the exit hook among them.
          {"any order", 2000,
           [this](Bits& b) {
             std::vector<Step> steps{{Step::Call, Init, 0}};
             for (int i = b.Between(1, 12); i > 0; --i) {
               switch (b.Below(9)) {
                 case 0: steps.push_back({Step::Tick, Start, b.Below(100)}); break;
                 case 1: steps.push_back({Step::SetCount, Start, static_cast<uint32_t>(b.Pattern())}); break;
                 case 2: steps.push_back({Step::Call, SetDivisor, static_cast<uint32_t>(b.Pattern() & 0xFFFF)}); break;
                 default: steps.push_back({Step::Call, static_cast<Routine>(b.Below(RoutineCount)), 0}); break;
               }
             }
             return CheckSequence(steps, SomeTicks(b));
           }},
      },
      11);
}

// The routines of the platform's flat image, in the order of its table.
enum PlatformRoutine { PortOut, GetVector, SetVector, HandlerAddress, ReadTickCount, TickHandlerLabel, PlatformCount };

class TimerPlatformNasmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(flat_.Problem(), "");
    takttest::RealModeCpu& cpu = flat_.Cpu();
    cpu.ServePortWrites([this](uint16_t port, uint8_t value) { ports_.push_back({port, value}); });
    cpu.ServeInterrupts([this, &cpu](uint32_t vector) {
      if (vector != 0x21) return false;
      const uint16_t ax = cpu.Reg(UC_X86_REG_AX);
      dosCalls_.push_back({ax, cpu.Reg(UC_X86_REG_DS), cpu.Reg(UC_X86_REG_DX)});
      if (ax == 0x351C) {
        cpu.SetReg(UC_X86_REG_ES, 0xF000);
        cpu.SetReg(UC_X86_REG_BX, 0xFEA5);
      }
      return true;
    });
  }

  struct DosCall {
    uint16_t Ax, Ds, Dx;
  };
  FlatRoutines flat_{TAKT_PLATFORM_FLAT, PlatformCount};
  std::vector<std::pair<uint16_t, uint8_t>> ports_;
  std::vector<DosCall> dosCalls_;
};

TEST_F(TimerPlatformNasmTest, PortsAndVectorsGoToTheMachine) {
  takttest::RealModeCpu& cpu = flat_.Cpu();
  CallOutcome outcome;
  cpu.SetReg(UC_X86_REG_DX, 0x43);
  cpu.SetReg(UC_X86_REG_AX, 0x123C);
  ASSERT_EQ(flat_.Call(PortOut, outcome), "");
  ASSERT_EQ(ports_.size(), 1u);
  EXPECT_EQ(ports_[0].first, 0x43);
  EXPECT_EQ(ports_[0].second, 0x3C);

  ASSERT_EQ(flat_.Call(GetVector, outcome), "");
  ASSERT_EQ(dosCalls_.size(), 1u);
  EXPECT_EQ(dosCalls_[0].Ax, 0x351C);
  EXPECT_EQ(cpu.Reg(UC_X86_REG_DX), 0xF000);
  EXPECT_EQ(cpu.Reg(UC_X86_REG_AX), 0xFEA5);
  EXPECT_EQ(cpu.Reg(UC_X86_REG_ES), FlatRoutines::CodeSegment) << "ES given back";

  cpu.SetReg(UC_X86_REG_DX, 0x1234);
  cpu.SetReg(UC_X86_REG_AX, 0x5678);
  ASSERT_EQ(flat_.Call(SetVector, outcome), "");
  ASSERT_EQ(dosCalls_.size(), 2u);
  EXPECT_EQ(dosCalls_[1].Ax, 0x251C);
  EXPECT_EQ(dosCalls_[1].Ds, 0x1234);
  EXPECT_EQ(dosCalls_[1].Dx, 0x5678);
  EXPECT_EQ(cpu.Reg(UC_X86_REG_DS), FlatRoutines::CodeSegment) << "DS given back";

  ASSERT_EQ(flat_.Call(HandlerAddress, outcome), "");
  EXPECT_EQ(cpu.Reg(UC_X86_REG_DX), FlatRoutines::CodeSegment);
  EXPECT_EQ(cpu.Reg(UC_X86_REG_AX), flat_.Image()[2 * TickHandlerLabel] | flat_.Image()[2 * TickHandlerLabel + 1] << 8);
}

// The read keeps interrupts off (a tick cannot fall between the halves)
// and gives the interrupt flag back as it found it.
TEST_F(TimerPlatformNasmTest, TickCountIsReadWithInterruptsOff) {
  takttest::RealModeCpu& cpu = flat_.Cpu();
  cpu.Write(FlatRoutines::CodeSegment, 0xB000, {0x78, 0x56, 0x34, 0x12});
  for (uint16_t flags : {0x0202, 0x0002}) {
    cpu.SetReg(UC_X86_REG_FLAGS, flags);
    cpu.Trace(true);
    CallOutcome outcome;
    ASSERT_EQ(flat_.Call(ReadTickCount, outcome), "");
    cpu.Trace(false);
    EXPECT_EQ(cpu.Reg(UC_X86_REG_DX), 0x1234);
    EXPECT_EQ(cpu.Reg(UC_X86_REG_AX), 0x5678);
    EXPECT_EQ(cpu.Flags() & takttest::FlagInterrupt, flags & takttest::FlagInterrupt);
    // The two loads, the instructions after CLI, run with IF clear.
    int loads = 0;
    for (const takttest::ExecutedInstruction& e : cpu.Executed())
      if (e.Offset >= 0x0C && e.Offset < 0xE000 && (e.Flags & takttest::FlagInterrupt) == 0) ++loads;
    EXPECT_GE(loads, 2);
  }
}

}  // namespace
