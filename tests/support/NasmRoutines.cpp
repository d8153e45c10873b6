#include "tests/support/NasmRoutines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "runtime/RunError.h"

namespace takttest {

namespace {
constexpr uint16_t StackTop = 0xFFF0;
constexpr uint16_t CallerBp = 0x5A5A;
}  // namespace

std::string Hex(Real48 x) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X %04X %04X", x.Words[2], x.Words[1], x.Words[0]);
  return text;
}

Reference Expect(const std::function<Real48()>& call) {
  Reference r;
  try {
    r.Value = call();
  } catch (const RunErrorRaised& e) {
    r.Error = e.Code;
  }
  return r;
}

FlatRoutines::FlatRoutines(const char* path, int routines) {
  std::ifstream in(path, std::ios::binary);
  image_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (image_.size() < 2u * routines) {
    problem_ = std::string("cannot read ") + path;
    return;
  }
  if (image_.size() >= RealModeCpu::CallAreaStart) {
    problem_ = std::string(path) + " runs into the calling code";
    return;
  }
  cpu_.Write(CodeSegment, 0, image_);
  for (int r = 0; r < routines; ++r) entries_.push_back(static_cast<uint16_t>(image_[2 * r] | image_[2 * r + 1] << 8));
  cpu_.SetReg(UC_X86_REG_SS, StackSegment);
  cpu_.SetReg(UC_X86_REG_DS, CodeSegment);
  cpu_.SetReg(UC_X86_REG_ES, CodeSegment);
}

std::vector<uint8_t> FlatRoutines::Code() const { return {image_.begin() + CodeStart(), image_.end()}; }

std::vector<std::pair<uint16_t, std::vector<uint8_t>>> FlatRoutines::RoutineRanges() const {
  std::vector<uint16_t> starts(entries_.begin(), entries_.end());
  starts.push_back(CodeStart());
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> ranges;
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : image_.size();
    if (starts[i] < end) ranges.push_back({starts[i], {image_.begin() + starts[i], image_.begin() + end}});
  }
  return ranges;
}

std::string FlatRoutines::Call(int index, FpuImage& fpu, CallOutcome& outcome, uint64_t maxInstructions) {
  cpu_.SetReg(UC_X86_REG_SP, StackTop);
  cpu_.SetReg(UC_X86_REG_BP, CallerBp);
  outcome = cpu_.CallNear(CodeSegment, entries_.at(index), fpu, maxInstructions);
  if (!outcome.Error.empty()) return outcome.Error;
  if (outcome.Returned) {
    if (cpu_.Reg(UC_X86_REG_SP) != StackTop) return "stack not balanced";
    if (cpu_.Reg(UC_X86_REG_BP) != CallerBp) return "BP changed";
  }
  return "";
}

std::string FlatRoutines::Call(int index, CallOutcome& outcome) {
  FpuImage fpu = InitialFpu();
  return Call(index, fpu, outcome);
}

std::string FlatRoutines::Compare(const CallOutcome& outcome, const Reference& expected, bool atCaller) {
  if (expected.Error != 0) {
    if (outcome.Interrupt != RunErrorTrap)
      return "returned " + Hex(Result()) + ", expected run-time error " + std::to_string(expected.Error);
    const uint16_t ss = cpu_.Reg(UC_X86_REG_SS), sp = cpu_.Reg(UC_X86_REG_SP);
    if (cpu_.Reg(UC_X86_REG_CX) != expected.Error)
      return "run-time error " + std::to_string(cpu_.Reg(UC_X86_REG_CX)) + ", expected " +
             std::to_string(expected.Error);
    if (atCaller && (cpu_.ReadWord(ss, sp) != RealModeCpu::CallReturnOffset() ||
                     cpu_.ReadWord(ss, static_cast<uint16_t>(sp + 2)) != CodeSegment))
      return "run-time error reported elsewhere than at the caller";
    return "";
  }
  if (!outcome.Returned) {
    if (outcome.Interrupt == RunErrorTrap) return "run-time error " + std::to_string(cpu_.Reg(UC_X86_REG_CX));
    return "stopped by INT " + std::to_string(outcome.Interrupt);
  }
  if (!Real48SameBits(Result(), expected.Value)) return "got " + Hex(Result()) + ", expected " + Hex(expected.Value);
  return "";
}

Real48 FlatRoutines::Result() const {
  return Real48{{cpu_.Reg(UC_X86_REG_AX), cpu_.Reg(UC_X86_REG_BX), cpu_.Reg(UC_X86_REG_DX)}};
}

void FlatRoutines::SetReal48(Real48 x) {
  cpu_.SetReg(UC_X86_REG_AX, x.Words[0]);
  cpu_.SetReg(UC_X86_REG_BX, x.Words[1]);
  cpu_.SetReg(UC_X86_REG_DX, x.Words[2]);
}

uint64_t Bits::Pattern() {
  switch (Below(5)) {
    case 0: return ~uint64_t{0};
    case 1: return uint64_t{1} << Below(64);
    case 2: return ~uint64_t{0} << Below(64);
    case 3: return ~uint64_t{0} >> Below(64);
    default: return rng_();
  }
}

void RunClasses(const std::vector<OperandClass>& classes, uint32_t seed) {
  Bits bits(seed);
  for (const OperandClass& c : classes) {
    SCOPED_TRACE(c.Name);
    int failures = 0;
    for (int i = 0; i < c.Cases && failures < 5; ++i) {
      std::string error = c.Check(bits);
      if (!error.empty()) {
        ADD_FAILURE() << error;
        ++failures;
      }
    }
  }
}

}  // namespace takttest
