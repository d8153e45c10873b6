// The driver's NASM routines (driver/*.inc), run in Unicorn from a flat
// image, against the driver's C++ on random input of every class: the
// frequency reader's parse against ReadFrequency given the token as the
// typed line, the number writer against WriteScaled with the fake console,
// the measurement and its report line against MeasureAndReport with the
// fake kernel and timer, the whole reader against ReadFrequency, and the
// whole run, dialogue and catalogue walk, against TaktMain on the
// catalogue's real table.
// Each result must be the same bits or bytes, each run-time error the same
// number (the NASM reports it at the parse's caller).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "DriverTestSupport.h"
#include "driver/Catalogue.h"
#include "driver/FrequencyReader.h"
#include "driver/KernelCall.h"
#include "driver/MeasureAndReport.h"
#include "driver/WriteScaled.h"
#include "runtime/Console.h"
#include "runtime/RunError.h"
#include "tests/support/NasmRoutines.h"
#include "tests/support/X87Forms8087.h"

extern "C" void TaktMain();

// The kernels' far pointers, which the catalogue's rows (CatalogueRows.cpp)
// name: test n's kernel at n * 100h : 2000h + n, as the flat image has them.
extern "C" {
#define KERNEL_POINTER(number, group, kernel, perPass, label, labelEn) \
  extern const FarPtr kernel##Pointer;                                 \
  const FarPtr kernel##Pointer = {0x100 * number, 0x2000 + number};
CATALOGUE_TESTS(KERNEL_POINTER)
#undef KERNEL_POINTER
}

namespace {

using takttest::Bits;
using takttest::CallOutcome;
using takttest::Expect;
using takttest::FlatRoutines;
using takttest::OperandClass;
using takttest::Reference;
using takttest::RunClasses;

// The routines in the order of the flat image's table of offsets.
enum Routine { ParseDecimal, WriteScaledRoutine, MeasureRoutine, ReadFrequencyRoutine, TaktMainRoutine, RoutineCount };

constexpr uint16_t TokenOffset = 0xD000;  // in DS, apart from the code
constexpr size_t MaxToken = 64;
// The records and variables of the flat image (tests/driver/DriverFlat.asm).
constexpr uint16_t KernelRuns = 0x9000, KernelRunsAt = 0x9002;
constexpr uint16_t DurationBytes = 0x9800, DurationIndex = 0x9802, DurationsAt = 0x9804;
constexpr uint16_t CpuHzAt = 0xB000, CalibrationPendingAt = 0xB006, MinDurationAt = 0xB008, TimingErrorAt = 0xB00E,
                   EmptyLoopRateAt = 0xB014, EmptyLoopRateErrorAt = 0xB01A, CurrentColorAt = 0xB020;
constexpr uint16_t ConsoleInitCallsAt = 0xB030, InitTimerCallsAt = 0xB032, ConsoleInitCallsAtInitTimerAt = 0xB034,
                   CaptureLengthAtInitTimerAt = 0xB036;
constexpr uint16_t CurrentKernelAt = 0xB040, LabelAt = 0xB100;
constexpr uint16_t ScriptNext = 0xA000, ScriptEnd = 0xA002, ScriptAt = 0xA004;
constexpr int ScriptExhaustedTrap = 0xF2;                         // the INT when no keyboard line is left
constexpr uint16_t CaptureLength = 0xBFFE, CaptureText = 0xC000;  // pairs of a byte and its colour
constexpr size_t MaxRuns = 200;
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
      std::string written;
      for (const fake_console::WrittenByte& b : Captured()) written += b.Byte;
      if (written != bytes)
        error = "wrote \"" + fake_console::Cp866ToUtf8(written) + "\", expected \"" + fake_console::Cp866ToUtf8(bytes) +
                "\"";
      else if (fpu.Tag != 0xFFFF) error = "the x87 stack is not left empty";
      else if ((fpu.Status & FaultFlags) != flags)
        error = "x87 flags " + std::to_string(fpu.Status & FaultFlags) + ", expected " + std::to_string(flags);
    }
    return error.empty() ? "" : "WriteScaled(" + takttest::Hex(x) + "): " + error;
  }

  std::vector<fake_console::WrittenByte> Captured() {
    const uint16_t length = flat_.Cpu().ReadWord(FlatRoutines::CodeSegment, CaptureLength);
    const std::vector<uint8_t> pairs = flat_.Cpu().Read(FlatRoutines::CodeSegment, CaptureText, length);
    std::vector<fake_console::WrittenByte> bytes;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) bytes.push_back({static_cast<char>(pairs[i]), pairs[i + 1]});
    return bytes;
  }

  void WriteReal48(uint16_t at, Real48 x) {
    flat_.Cpu().Write(FlatRoutines::CodeSegment, at,
                      {static_cast<uint8_t>(x.Words[0]), static_cast<uint8_t>(x.Words[0] >> 8),
                       static_cast<uint8_t>(x.Words[1]), static_cast<uint8_t>(x.Words[1] >> 8),
                       static_cast<uint8_t>(x.Words[2]), static_cast<uint8_t>(x.Words[2] >> 8)});
  }
  Real48 ReadReal48(uint16_t at) {
    takttest::RealModeCpu& cpu = flat_.Cpu();
    return Real48{{cpu.ReadWord(FlatRoutines::CodeSegment, at),
                   cpu.ReadWord(FlatRoutines::CodeSegment, static_cast<uint16_t>(at + 2)),
                   cpu.ReadWord(FlatRoutines::CodeSegment, static_cast<uint16_t>(at + 4))}};
  }

  // One measurement from the program-wide state as set, the kernel's runs
  // lasting `seconds(passCount)`: the runs, the line written and the state
  // after, or the run-time error, as MeasureAndReport gives them.
  std::string CheckMeasure(const std::string& label, Real48 perPass, std::function<long double(long double)> seconds) {
    const Real48 hz = CpuHz, minDuration = MinDuration, rate = EmptyLoopRate, rateError = EmptyLoopRateError;
    const bool pending = CalibrationPending;
    fake_console::Reset();
    fake_kernel::Reset();
    fake_kernel::Kernel.Seconds = seconds;
    CurrentKernel = FarPtr{0x1234, 0x5678};
    X87ClearExceptions();
    Reference expected = Expect([&] {
      MeasureAndReport(CurrentKernel, label.c_str(), perPass);
      return Real48{};
    });
    const uint16_t flags = X87Status() & FaultFlags;
    X87ClearExceptions();
    const std::vector<fake_console::WrittenByte> written = fake_console::Console.Written;
    std::vector<uint8_t> durations;
    for (const fake_kernel::Run& run : fake_kernel::Kernel.Runs) {
      const Real48 d = Real48FromExtended(seconds(Real48ToExtended(run.PassCount)));
      for (uint16_t w : d.Words)
        durations.insert(durations.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
    }
    X87ClearExceptions();
    if (fake_kernel::Kernel.Runs.size() > MaxRuns) return "more runs than the flat image records";

    takttest::RealModeCpu& cpu = flat_.Cpu();
    const uint16_t cs = FlatRoutines::CodeSegment;
    WriteReal48(CpuHzAt, hz);
    cpu.Write(cs, CalibrationPendingAt, {static_cast<uint8_t>(pending)});
    WriteReal48(MinDurationAt, minDuration);
    WriteReal48(TimingErrorAt, TimingError);
    WriteReal48(EmptyLoopRateAt, rate);
    WriteReal48(EmptyLoopRateErrorAt, rateError);
    cpu.Write(cs, CurrentColorAt, {fake_console::StartColor});
    cpu.Write(cs, CurrentKernelAt, {0x78, 0x56, 0x34, 0x12});
    std::vector<uint8_t> text(label.begin(), label.end());
    text.push_back(0);
    cpu.Write(cs, LabelAt, text);
    cpu.Write(cs, KernelRuns, {0, 0});
    cpu.Write(cs, DurationBytes, {static_cast<uint8_t>(durations.size()), static_cast<uint8_t>(durations.size() >> 8)});
    cpu.Write(cs, DurationIndex, {0, 0});
    if (!durations.empty()) cpu.Write(cs, DurationsAt, durations);
    cpu.Write(cs, CaptureLength, {0, 0});
    cpu.SetReg(UC_X86_REG_SS, cs);  // DS = SS
    cpu.SetReg(UC_X86_REG_SI, CurrentKernelAt);
    cpu.SetReg(UC_X86_REG_DI, LabelAt);
    flat_.SetReal48(perPass);
    FpuImage fpu = takttest::InitialFpu();
    CallOutcome outcome;
    std::string error = flat_.Call(MeasureRoutine, fpu, outcome, 10000000);
    cpu.SetReg(UC_X86_REG_SS, FlatRoutines::StackSegment);
    if (error.empty() && (expected.Error != 0 || !outcome.Returned))
      error = flat_.Compare(outcome, expected, false);  // a fault is reported where its formula stands
    if (error.empty()) {
      const uint16_t runBytes = cpu.ReadWord(cs, KernelRuns);
      const auto& runs = fake_kernel::Kernel.Runs;
      if (runBytes != 10 * runs.size())
        error = std::to_string(runBytes / 10) + " runs, expected " + std::to_string(runs.size());
      for (size_t i = 0; error.empty() && i < runs.size(); ++i) {
        const uint16_t at = static_cast<uint16_t>(KernelRunsAt + 10 * i);
        const Real48 passCount = ReadReal48(static_cast<uint16_t>(at + 4));
        if (cpu.ReadWord(cs, at) != 0x5678 || cpu.ReadWord(cs, static_cast<uint16_t>(at + 2)) != 0x1234)
          error = "run " + std::to_string(i) + " of another kernel";
        else if (!Real48SameBits(passCount, runs[i].PassCount))
          error = "run " + std::to_string(i) + " with PassCount " + takttest::Hex(passCount) + ", expected " +
                  takttest::Hex(runs[i].PassCount);
      }
    }
    if (error.empty()) {
      const std::vector<fake_console::WrittenByte> got = Captured();
      bool same = got.size() == written.size();
      for (size_t i = 0; same && i < got.size(); ++i)
        same = got[i].Byte == written[i].Byte && got[i].Color == written[i].Color;
      if (!same) error = "wrote \"" + Colored(got) + "\", expected \"" + Colored(written) + "\"";
    }
    if (error.empty() && expected.Error == 0) {
      const struct {
        const char* Name;
        uint16_t At;
        Real48 Expected;
      } state[] = {{"MinDuration", MinDurationAt, MinDuration},
                   {"EmptyLoopRate", EmptyLoopRateAt, EmptyLoopRate},
                   {"EmptyLoopRateError", EmptyLoopRateErrorAt, EmptyLoopRateError}};
      for (const auto& v : state)
        if (error.empty() && !Real48SameBits(ReadReal48(v.At), v.Expected))
          error =
              std::string(v.Name) + " " + takttest::Hex(ReadReal48(v.At)) + ", expected " + takttest::Hex(v.Expected);
      if (error.empty() && cpu.Read(cs, CalibrationPendingAt, 1)[0] != CalibrationPending)
        error = "CalibrationPending left wrong";
      if (error.empty() && fpu.Tag != 0xFFFF) error = "the x87 stack is not left empty";
      if (error.empty() && (fpu.Status & FaultFlags) != flags) error = "x87 fault flags left differ";
    }
    return error.empty() ? "" : (pending ? "calibration " : "measurement ") + label + ": " + error;
  }

  // The reader on keyboard lines as the line editor hands them over: the
  // number read, or the error, and how many lines it took.
  std::string CheckRead(std::vector<fake_console::ScriptedLine> script) {
    // An end of file last, in case the editor took the token away (Esc
    // clears the line, and it is full at 127 characters).
    script.push_back({"", true});
    std::vector<uint8_t> lines;
    for (const fake_console::ScriptedLine& scripted : script) {
      fake_console::Reset();
      fake_console::AddLine(scripted.Text, scripted.EndOfFile);
      ConsoleLine line;
      ConsoleReadLine(line);
      lines.insert(lines.end(), {static_cast<uint8_t>(line.Length), static_cast<uint8_t>(line.Length >> 8),
                                 static_cast<uint8_t>(line.EndOfFile)});
      lines.insert(lines.end(), line.Text, line.Text + line.Length);
    }
    fake_console::Reset();
    for (const fake_console::ScriptedLine& scripted : script) fake_console::AddLine(scripted.Text, scripted.EndOfFile);
    Reference expected = Expect([] { return ReadFrequency(); });
    const int linesRead = fake_console::Console.LinesRead;

    takttest::RealModeCpu& cpu = flat_.Cpu();
    const uint16_t cs = FlatRoutines::CodeSegment;
    cpu.Write(cs, ScriptNext, {0, 0});
    cpu.Write(cs, ScriptEnd, {static_cast<uint8_t>(lines.size()), static_cast<uint8_t>(lines.size() >> 8)});
    cpu.Write(cs, ScriptAt, lines);
    cpu.SetReg(UC_X86_REG_SS, cs);  // DS = SS
    CallOutcome outcome;
    std::string error = flat_.Call(ReadFrequencyRoutine, outcome);
    cpu.SetReg(UC_X86_REG_SS, FlatRoutines::StackSegment);
    if (error.empty()) error = flat_.Compare(outcome, expected, false);
    if (error.empty()) {
      int read = 0;
      for (uint16_t at = 0, next = cpu.ReadWord(cs, ScriptNext); at < next; ++read)
        at = static_cast<uint16_t>(at + 3 + cpu.ReadWord(cs, static_cast<uint16_t>(ScriptAt + at)));
      if (read != linesRead) error = std::to_string(read) + " lines read, expected " + std::to_string(linesRead);
    }
    if (error.empty()) return "";
    std::string text;
    for (const auto& line : script) text += "\"" + line.Text + (line.EndOfFile ? "^Z" : "") + "\" ";
    return text + ": " + error;
  }

  // The keyboard lines as the line editor hands them over, for the flat
  // image's ConsoleReadLine: length word, end-of-file byte, text.
  static std::vector<uint8_t> EditedLines(const std::vector<fake_console::ScriptedLine>& script) {
    std::vector<uint8_t> lines;
    for (const fake_console::ScriptedLine& scripted : script) {
      fake_console::Reset();
      fake_console::AddLine(scripted.Text, scripted.EndOfFile);
      ConsoleLine line;
      ConsoleReadLine(line);
      lines.insert(lines.end(), {static_cast<uint8_t>(line.Length), static_cast<uint8_t>(line.Length >> 8),
                                 static_cast<uint8_t>(line.EndOfFile)});
      lines.insert(lines.end(), line.Text, line.Text + line.Length);
    }
    return lines;
  }

  // The whole run from program start on the keyboard lines given, test n's
  // kernel runs lasting `seconds(n, passCount)`: the transcript in its
  // colours, every kernel run, the lines read, the order of the console's
  // and the timer's set-up and the state left, or the run-time error or
  // the lack of a line it ended with, as TaktMain gives them.
  std::string CheckMain(const std::vector<fake_console::ScriptedLine>& script,
                        const std::function<long double(int test, long double passCount)>& seconds) {
    const std::vector<uint8_t> lines = EditedLines(script);
    fake_console::Reset();
    for (const fake_console::ScriptedLine& scripted : script) fake_console::AddLine(scripted.Text, scripted.EndOfFile);
    fake_kernel::Reset();
    std::vector<uint8_t> durations;
    fake_kernel::Kernel.Seconds = [&](long double n) {
      const long double t = seconds(fake_kernel::Kernel.Runs.back().Kernel.Segment - 0x2000, n);
      for (uint16_t w : R48(t).Words)
        durations.insert(durations.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
      return t;
    };
    const Real48 minDuration = MinDuration;
    X87ClearExceptions();
    uint16_t expectedError = 0;
    bool exhausted = false;
    try {
      TaktMain();
    } catch (const RunErrorRaised& e) {
      expectedError = e.Code;
    } catch (const fake_console::ScriptExhausted&) {
      exhausted = true;
    }
    X87ClearExceptions();
    const auto& runs = fake_kernel::Kernel.Runs;
    if (runs.size() > MaxRuns) return "more runs than the flat image records";

    takttest::RealModeCpu& cpu = flat_.Cpu();
    const uint16_t cs = FlatRoutines::CodeSegment;
    WriteReal48(CpuHzAt, Real48FromInt32(0));
    cpu.Write(cs, CalibrationPendingAt, {0});
    WriteReal48(MinDurationAt, minDuration);
    WriteReal48(TimingErrorAt, TimingError);
    WriteReal48(EmptyLoopRateAt, Real48FromInt32(0));
    WriteReal48(EmptyLoopRateErrorAt, Real48FromInt32(0));
    cpu.Write(cs, CurrentColorAt, {fake_console::StartColor});
    cpu.Write(cs, ConsoleInitCallsAt, std::vector<uint8_t>(8, 0));
    cpu.Write(cs, KernelRuns, {0, 0});
    cpu.Write(cs, DurationBytes, {static_cast<uint8_t>(durations.size()), static_cast<uint8_t>(durations.size() >> 8)});
    cpu.Write(cs, DurationIndex, {0, 0});
    if (!durations.empty()) cpu.Write(cs, DurationsAt, durations);
    cpu.Write(cs, ScriptNext, {0, 0});
    cpu.Write(cs, ScriptEnd, {static_cast<uint8_t>(lines.size()), static_cast<uint8_t>(lines.size() >> 8)});
    if (!lines.empty()) cpu.Write(cs, ScriptAt, lines);
    cpu.Write(cs, CaptureLength, {0, 0});
    cpu.SetReg(UC_X86_REG_SS, cs);  // DS = SS
    FpuImage fpu = takttest::InitialFpu();
    CallOutcome outcome;
    std::string error = flat_.Call(TaktMainRoutine, fpu, outcome, 200000000);
    cpu.SetReg(UC_X86_REG_SS, FlatRoutines::StackSegment);
    if (error.empty()) {
      if (exhausted) {
        if (outcome.Interrupt != ScriptExhaustedTrap) error = "did not wait for another line";
      } else if (expectedError != 0 || !outcome.Returned) {
        // TaktMain gives no value: only an error or a stop is compared.
        error = outcome.Returned ? "returned, expected run-time error " + std::to_string(expectedError)
                                 : flat_.Compare(outcome, Reference{{}, expectedError}, false);
      }
    }
    if (error.empty()) {
      const std::vector<fake_console::WrittenByte> got = Captured();
      const std::vector<fake_console::WrittenByte>& written = fake_console::Console.Written;
      size_t same = 0;
      while (same < got.size() && same < written.size() && got[same].Byte == written[same].Byte &&
             got[same].Color == written[same].Color)
        ++same;
      if (same != got.size() || same != written.size()) {
        const size_t from = same < 40 ? 0 : same - 40;
        auto part = [&](const std::vector<fake_console::WrittenByte>& bytes) {
          return Colored({bytes.begin() + static_cast<long>(std::min(from, bytes.size())),
                          bytes.begin() + static_cast<long>(std::min(same + 40, bytes.size()))});
        };
        error = "the transcript differs at byte " + std::to_string(same) + ": \"" + part(got) + "\", expected \"" +
                part(written) + "\"";
      }
    }
    if (error.empty()) {
      const uint16_t runBytes = cpu.ReadWord(cs, KernelRuns);
      if (runBytes != 10 * runs.size())
        error = std::to_string(runBytes / 10) + " kernel runs, expected " + std::to_string(runs.size());
      for (size_t i = 0; error.empty() && i < runs.size(); ++i) {
        const uint16_t at = static_cast<uint16_t>(KernelRunsAt + 10 * i);
        const FarPtr kernel = {cpu.ReadWord(cs, at), cpu.ReadWord(cs, static_cast<uint16_t>(at + 2))};
        const Real48 passCount = ReadReal48(static_cast<uint16_t>(at + 4));
        if (!(kernel == runs[i].Kernel) || !Real48SameBits(passCount, runs[i].PassCount))
          error = "run " + std::to_string(i) + " of test " + std::to_string(kernel.Segment - 0x2000) + " with " +
                  takttest::Hex(passCount) + ", expected test " + std::to_string(runs[i].Kernel.Segment - 0x2000) +
                  " with " + takttest::Hex(runs[i].PassCount);
      }
    }
    if (error.empty()) {
      int read = 0;
      for (uint16_t at = 0, next = cpu.ReadWord(cs, ScriptNext); at < next; ++read)
        at = static_cast<uint16_t>(at + 3 + cpu.ReadWord(cs, static_cast<uint16_t>(ScriptAt + at)));
      if (read != fake_console::Console.LinesRead)
        error = std::to_string(read) + " lines read, expected " + std::to_string(fake_console::Console.LinesRead);
    }
    if (error.empty()) {
      const int set_up[] = {cpu.ReadWord(cs, ConsoleInitCallsAt), cpu.ReadWord(cs, InitTimerCallsAt),
                            cpu.ReadWord(cs, ConsoleInitCallsAtInitTimerAt),
                            cpu.ReadWord(cs, CaptureLengthAtInitTimerAt) / 2};
      const int expected[] = {fake_console::Console.InitCalls, fake_kernel::Kernel.InitTimerCalls,
                              fake_kernel::Kernel.ConsoleInitCallsAtInitTimer,
                              static_cast<int>(fake_kernel::Kernel.BytesWrittenAtInitTimer)};
      if (!std::equal(std::begin(set_up), std::end(set_up), std::begin(expected)))
        error = "the console's and the timer's set-up differ (calls, calls before the timer's, bytes before it)";
    }
    if (error.empty() && expectedError == 0) {
      const struct {
        const char* Name;
        uint16_t At;
        Real48 Expected;
      } state[] = {{"CpuHz", CpuHzAt, CpuHz},
                   {"MinDuration", MinDurationAt, MinDuration},
                   {"EmptyLoopRate", EmptyLoopRateAt, EmptyLoopRate},
                   {"EmptyLoopRateError", EmptyLoopRateErrorAt, EmptyLoopRateError}};
      for (const auto& v : state)
        if (error.empty() && !Real48SameBits(ReadReal48(v.At), v.Expected))
          error =
              std::string(v.Name) + " " + takttest::Hex(ReadReal48(v.At)) + ", expected " + takttest::Hex(v.Expected);
      if (error.empty() && cpu.Read(cs, CalibrationPendingAt, 1)[0] != CalibrationPending)
        error = "CalibrationPending left wrong";
      if (error.empty() && fpu.Tag != 0xFFFF) error = "the x87 stack is not left empty";
    }
    return error;
  }

  static std::string Colored(const std::vector<fake_console::WrittenByte>& bytes) {
    std::string out;
    int previous = -1;
    for (const fake_console::WrittenByte& b : bytes) {
      if (b.Color != previous) out += "[" + std::to_string(b.Color) + "]";
      previous = b.Color;
      out += fake_console::Cp866ToUtf8(std::string(1, b.Byte));
    }
    return out;
  }

  FlatRoutines flat_{TAKT_FLAT, RoutineCount};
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

TEST_F(DriverNasmTest, X87CodeRunsOnThe8087) {
  for (const auto& [start, code] : flat_.RoutineRanges()) EXPECT_EQ(takttest::Check8087Forms(code, start), "");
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

// Rates and durations of every size: the calibration of the empty loop,
// then kernels measured against it, with the durations the fake timer gives
// as a formula of the pass count.
TEST_F(DriverNasmTest, MeasurementMatchesMeasureAndReport) {
  auto magnitude = [](Bits& b, int lo, int hi) {
    return std::pow(10.0L, b.Between(lo, hi)) * (1.0L + static_cast<long double>(b.Below(1000)) / 1000.0L);
  };
  auto label = [](Bits& b) {
    std::string text;
    const int length = b.Between(0, 40);
    for (int i = 0; i < length; ++i) text += static_cast<char>(b.Between(' ', '~'));
    return text;
  };
  auto measure = [=, this](Bits& b, bool calibration, long double minDuration) {
    CpuHz = R48(magnitude(b, 6, 10));
    CalibrationPending = calibration;
    MinDuration = R48(minDuration);
    const long double emptyRate = magnitude(b, 5, 9);
    EmptyLoopRate = R48(emptyRate);
    EmptyLoopRateError = R48(emptyRate * magnitude(b, -5, -2));
    const long double kernelRate = emptyRate / magnitude(b, 0, 3);
    const long double overhead = static_cast<long double>(b.Below(100)) / 1000.0L;
    const Real48 perPass = R48(static_cast<long double>(b.Between(1, 3600)));
    return CheckMeasure(label(b), perPass, [=](long double n) { return n / kernelRate + overhead; });
  };
  RunClasses(
      {
          {"calibration", 300, [=](Bits& b) { return measure(b, true, 1); }},
          {"kernels", 1000, [=](Bits& b) { return measure(b, false, 1); }},
          {"jump group, 3 s", 300, [=](Bits& b) { return measure(b, false, 3); }},
          // A kernel as fast as the empty loop: the net time is zero, or
          // below it, and the rate infinite or negative.
          {"no net time", 200,
           [this](Bits& b) {
             CpuHz = R48(3066000000.0L);
             CalibrationPending = false;
             MinDuration = R48(1);
             EmptyLoopRate = R48(100);
             EmptyLoopRateError = R48(b.Coin() ? 0 : 1);
             const long double factor = b.Coin() ? 1.0L : 0.5L + static_cast<long double>(b.Below(1000)) / 1000.0L;
             return CheckMeasure("x", R48(b.Between(1, 100)), [=](long double n) { return factor * n / 100.0L; });
           }},
          {"a label of 300 characters", 5,
           [this](Bits& b) {
             CalibrationPending = b.Coin();
             MinDuration = R48(1);
             EmptyLoopRate = R48(1000000);
             EmptyLoopRateError = R48(100);
             return CheckMeasure(std::string(300, 'a'), R48(1), [](long double n) { return n / 500000.0L; });
           }},
      },
      9);
}

// Lines of blanks, tabs and control characters around tokens, empty lines,
// end-of-file marks, tokens longer than 64 characters and lines longer than
// the editor takes.
TEST_F(DriverNasmTest, ReaderMatchesReadFrequency) {
  auto noise = [](Bits& b) {
    static const char blanks[] = " \t\x01\x02\x1b\x7f";
    std::string text;
    const int length = b.Between(0, 4);
    for (int i = 0; i < length; ++i) text += blanks[b.Below(sizeof blanks - 1)];
    return text;
  };
  auto token = [](Bits& b) {
    static const char chars[] = "0123456789.eE+-x,";
    std::string text = DigitRun(b, 1, 6);
    if (b.Coin()) text += "." + DigitRun(b, 1, 8);
    if (b.Below(4) == 0) text += chars[b.Below(sizeof chars - 1)];
    if (b.Below(8) == 0) text += std::string(b.Between(50, 70), '0');
    return text;
  };
  RunClasses(
      {
          {"one line", 2000, [=, this](Bits& b) { return CheckRead({{noise(b) + token(b) + noise(b) + token(b)}}); }},
          {"empty lines first", 1000,
           [=, this](Bits& b) {
             std::vector<fake_console::ScriptedLine> script;
             for (int i = b.Between(1, 4); i > 0; --i) script.push_back({noise(b)});
             script.push_back({noise(b) + token(b), b.Coin()});
             return CheckRead(script);
           }},
          {"end of file", 1000,
           [=, this](Bits& b) {
             std::vector<fake_console::ScriptedLine> script;
             for (int i = b.Between(0, 3); i > 0; --i) script.push_back({noise(b)});
             script.push_back({noise(b) + (b.Coin() ? token(b) : ""), true});
             return CheckRead(script);
           }},
          {"a full line", 300,
           [=, this](Bits& b) { return CheckRead({{std::string(b.Between(100, 130), ' ') + token(b) + token(b)}}); }},
      },
      10);
}

// Whole runs on the catalogue's table: the dialogue, every heading, the
// calibration, every kernel's doublings and report line, the jump group's
// longer runs and the final Enter; entries that end the run, and a fault
// in the middle of the catalogue.
TEST_F(DriverNasmTest, WholeRunMatchesTaktMain) {
  // The empty loops at 4000 passes a second, each other test at its own
  // rate below that, with a little time outside the loop.
  auto rates = [](int test, long double n) {
    return test <= 2 ? n / 4000.0L : n / (130.0L * (1 << (test % 4)) + test) + 0.003L;
  };
  const struct {
    const char* Name;
    std::vector<fake_console::ScriptedLine> Script;
    std::function<long double(int, long double)> Seconds;
  } cases[] = {
      {"3.066 GHz", {{"3.066"}, {""}}, rates},
      {"empty lines before the number", {{""}, {"  "}, {"2 GHz"}, {"anything"}}, rates},
      {"end of file at the prompt", {{"", true}, {""}}, rates},
      {"a negative frequency", {{"-1.5"}, {""}}, rates},
      {"no line for the final Enter", {{"3.066"}}, rates},
      {"a comma", {{"3,066"}, {""}}, rates},
      {"a number beyond the Real48", {{"1e39"}, {""}}, rates},
      {"a frequency beyond the Real48 in Hz", {{"1e30"}, {""}}, rates},
      {"test 5 as fast as the empty loop",
       {{"1"}, {""}},
       [&](int test, long double n) { return test == 5 ? n / 4000.0L : rates(test, n); }},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(CheckMain(c.Script, c.Seconds), "") << c.Name;
  }
}

// The kernel call: the three words below the far return address, word 0
// lowest, the kernel's RETF 6 balancing the stack, DF cleared after it.
TEST(KernelCallNasmTest, PushesPassCountAndCallsFar) {
  FlatRoutines flat(TAKT_KERNEL_CALL_FLAT, 2);
  ASSERT_EQ(flat.Problem(), "");
  takttest::RealModeCpu& cpu = flat.Cpu();
  const uint16_t cs = FlatRoutines::CodeSegment;
  const uint16_t kernel = static_cast<uint16_t>(flat.Image()[2] | flat.Image()[3] << 8);
  cpu.Write(cs, 0xB100, {static_cast<uint8_t>(kernel), static_cast<uint8_t>(kernel >> 8), 0x00, 0x10});
  cpu.SetReg(UC_X86_REG_SI, 0xB100);
  flat.SetReal48(Real48{{0x0087, 0x1122, 0x4800}});
  CallOutcome outcome;
  ASSERT_EQ(flat.Call(0, outcome), "");
  ASSERT_TRUE(outcome.Returned);
  EXPECT_EQ(cpu.ReadWord(cs, 0xB000), 0x0087);
  EXPECT_EQ(cpu.ReadWord(cs, 0xB002), 0x1122);
  EXPECT_EQ(cpu.ReadWord(cs, 0xB004), 0x4800);
  EXPECT_EQ(cpu.Flags() & 0x0400, 0) << "DF left set";
}

}  // namespace
