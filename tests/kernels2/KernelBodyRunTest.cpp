// Each body of the jump, multiply and divide kernels, taken from the linked
// TAKT.elf and run once by itself in Unicorn from its first byte to its
// STI: which jumps execute, in order and kind, and the registers after.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "link/ElfFile.h"
#include "tests/support/RealModeCpu.h"

namespace kernels2test {

using takttest::ExecutedInstruction;
using takttest::FlagCarry;
using takttest::FlagZero;
using takttest::RealModeCpu;

namespace {

constexpr uint16_t CodeSegment = 0x1000;  // KERNELS2 as linked, offsets unchanged
constexpr uint8_t OpNop = 0x90, OpJmpShort = 0xEB, OpJmpNear = 0xE9, OpJe = 0x74, OpJne = 0x75;

struct Jump {
  uint16_t At;
  uint8_t Opcode;
  bool Taken;
  bool Forward;  // displacement >= 0
};

std::string Describe(const Jump& j) {
  const char* kind = j.Opcode == OpJmpShort  ? "short JMP"
                     : j.Opcode == OpJmpNear ? "near JMP"
                     : j.Opcode == OpJe      ? "JE"
                                             : "JNE";
  return std::string(kind) + (j.Forward ? " forward" : " backward") + (j.Taken ? " taken" : " not taken");
}

// Runs of equal jumps as "count kind direction outcome" lines.
std::string Summary(const std::vector<Jump>& jumps) {
  std::string text;
  for (size_t i = 0; i < jumps.size();) {
    size_t j = i;
    while (j < jumps.size() && Describe(jumps[j]) == Describe(jumps[i])) ++j;
    text += std::to_string(j - i) + " " + Describe(jumps[i]) + "\n";
    i = j;
  }
  return text;
}

class KernelBodyRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { elf_ = new ElfFile(ElfFile::Load(TAKT_ELF)); }
  static void TearDownTestSuite() {
    delete elf_;
    elf_ = nullptr;
  }

  // Runs `kernel`'s body once; fills jumps_ and others_ (the instructions
  // that are not jumps, by offset).
  void RunBody(const std::string& kernel) {
    body_ = elf_->Symbol(kernel + "Body");
    end_ = elf_->Symbol(kernel + "BodyEnd");
    const std::span<const uint8_t> code = elf_->Bytes(elf_->Section(".kernels2"));
    code_.assign(code.begin(), code.end());
    ASSERT_EQ(code_[end_], 0xFB) << "no STI at " << kernel << "BodyEnd";
    cpu_.Write(CodeSegment, 0, code_);
    cpu_.Trace(true);
    std::string error = cpu_.Run(CodeSegment, static_cast<uint16_t>(body_), static_cast<uint16_t>(end_));
    ASSERT_EQ(error, "") << kernel << " did not reach its STI";
    ASSERT_TRUE(cpu_.Interrupts().empty()) << kernel << " raised interrupt " << cpu_.Interrupts()[0];

    jumps_.clear();
    others_.clear();
    nops_ = 0;
    const auto& executed = cpu_.Executed();
    for (size_t i = 0; i < executed.size(); ++i) {
      const ExecutedInstruction& e = executed[i];
      uint8_t op = code_[e.Offset];
      uint16_t next = i + 1 < executed.size() ? executed[i + 1].Offset : static_cast<uint16_t>(end_);
      uint16_t fallThrough = static_cast<uint16_t>(e.Offset + e.Size);
      if (op == OpNop) ++nops_;
      if (op != OpJmpShort && op != OpJmpNear && op != OpJe && op != OpJne) {
        others_.push_back(e.Offset);
        continue;
      }
      int displacement = op == OpJmpNear ? static_cast<int16_t>(code_[e.Offset + 1] | code_[e.Offset + 2] << 8)
                                         : static_cast<int8_t>(code_[e.Offset + 1]);
      uint16_t target = static_cast<uint16_t>(fallThrough + displacement);
      bool zf = e.Flags & FlagZero;
      bool taken = op == OpJe ? zf : op == OpJne ? !zf : true;
      ASSERT_EQ(next, taken ? target : fallThrough) << "the jump at " << e.Offset << " went astray";
      jumps_.push_back({e.Offset, op, taken, displacement >= 0});
    }
  }

  static inline ElfFile* elf_ = nullptr;
  RealModeCpu cpu_;
  std::vector<uint8_t> code_;
  uint32_t body_ = 0, end_ = 0;
  std::vector<Jump> jumps_;
  std::vector<uint16_t> others_;
  int nops_ = 0;
};

struct JumpCase {
  const char* Kernel;
  const char* Jumps;  // the Summary() of one pass
  size_t Conditional;
  bool SetsAx;  // the body starts with the test set-up (MOV AX,10; CMP AX,10)
};

const JumpCase JumpKernels[] = {
    {"KernelJmpForward", "100 short JMP forward taken\n", 0, false},
    {"KernelJmpBackward",
     "1 near JMP forward taken\n"
     "100 short JMP backward taken\n"
     "1 near JMP forward taken\n",
     0, false},
    {"KernelTakenBackward",
     "1 near JMP forward taken\n"
     "1 short JMP backward taken\n"
     "99 JE backward taken\n"
     "1 JNE forward not taken\n"
     "1 near JMP forward taken\n",
     100, true},
    {"KernelNotTakenBackward",
     "61 JNE backward not taken\n"
     "39 JE forward taken\n",
     100, true},
    {"KernelTakenForward", "100 JE forward taken\n", 100, true},
    {"KernelNotTakenForward",
     "57 JE forward taken\n"
     "63 JNE forward not taken\n",
     120, true},
};

TEST_F(KernelBodyRunTest, JumpBodiesExecuteExactlyTheirJumps) {
  for (const JumpCase& c : JumpKernels) {
    SCOPED_TRACE(c.Kernel);
    // Values that the two unconditional kernels must leave alone.
    const uint16_t ax = 0x1234, flags = 0x0002 | FlagCarry;
    cpu_.SetReg(UC_X86_REG_AX, ax);
    cpu_.SetReg(UC_X86_REG_FLAGS, flags);
    RunBody(c.Kernel);
    if (HasFatalFailure()) return;

    EXPECT_EQ(Summary(jumps_), c.Jumps);
    size_t conditional = 0;
    for (const Jump& j : jumps_) conditional += j.Opcode == OpJe || j.Opcode == OpJne;
    EXPECT_EQ(conditional, c.Conditional);
    EXPECT_EQ(nops_, 0) << "a filler byte executed";
    if (c.SetsAx) {
      // Only the set-up's MOV and CMP besides the jumps; AX = 10, ZF set.
      EXPECT_EQ(others_, (std::vector<uint16_t>{static_cast<uint16_t>(body_), static_cast<uint16_t>(body_ + 3)}));
      EXPECT_EQ(cpu_.Reg(UC_X86_REG_AX), 10);
      EXPECT_TRUE(cpu_.Flags() & FlagZero);
    } else {
      EXPECT_TRUE(others_.empty()) << "an instruction other than a jump executed";
      EXPECT_EQ(cpu_.Reg(UC_X86_REG_AX), ax);
      EXPECT_EQ(cpu_.Flags() & 0x0FD5, flags & 0x0FD5) << "the flags changed";
    }
  }
}

TEST_F(KernelBodyRunTest, NotTakenKernelsRunNoNearJump) {
  for (const char* kernel : {"KernelNotTakenBackward", "KernelNotTakenForward"}) {
    SCOPED_TRACE(kernel);
    RunBody(kernel);
    if (HasFatalFailure()) return;
    for (const Jump& j : jumps_) EXPECT_NE(j.Opcode, OpJmpNear) << "near JMP at " << j.At;
  }
}

TEST_F(KernelBodyRunTest, TakenBackwardLeavesThroughElementZero) {
  RunBody("KernelTakenBackward");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GE(jumps_.size(), 2u);
  // Element 0 follows the 6-byte set-up and the 3-byte entry: its JNE, then
  // its near JMP to the STI.
  const Jump& jne = jumps_[jumps_.size() - 2];
  const Jump& last = jumps_.back();
  EXPECT_EQ(jne.At, body_ + 9);
  EXPECT_EQ(jne.Opcode, OpJne);
  EXPECT_FALSE(jne.Taken);
  EXPECT_EQ(last.At, body_ + 11);
  EXPECT_EQ(last.Opcode, OpJmpNear);
}

struct ArithmeticCase {
  const char* Kernel;
  uint16_t Ax, Dx, Bx;
};

TEST_F(KernelBodyRunTest, MultiplyAndDivideBodiesLeaveTheirResults) {
  const ArithmeticCase cases[] = {
      {"KernelMulBx", 42615, 1145, 2471},
      {"KernelDivBx", 25542, 406, 6547},
  };
  for (const ArithmeticCase& c : cases) {
    SCOPED_TRACE(c.Kernel);
    // Junk in the registers that the set-up loads: it must not matter.
    cpu_.SetReg(UC_X86_REG_AX, 0xFFFF);
    cpu_.SetReg(UC_X86_REG_DX, 0xFFFF);
    cpu_.SetReg(UC_X86_REG_BX, 0);
    RunBody(c.Kernel);  // fails on any interrupt, the divide error among them
    if (HasFatalFailure()) return;
    EXPECT_EQ(cpu_.Reg(UC_X86_REG_AX), c.Ax);
    EXPECT_EQ(cpu_.Reg(UC_X86_REG_DX), c.Dx);
    EXPECT_EQ(cpu_.Reg(UC_X86_REG_BX), c.Bx);
    EXPECT_EQ(cpu_.Executed().size(), 42u + (c.Kernel == std::string("KernelDivBx")));
    EXPECT_TRUE(jumps_.empty());
  }
}

}  // namespace
}  // namespace kernels2test
