// The virtual clock charged one instruction at a time (the core backend):
// the same counts as a block of that one instruction, from the operands the
// instruction has; the plan found again by its bytes, and planned afresh
// when they change in place.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "pc/models/Clock.h"

namespace pc {
namespace {

using Bytes = std::vector<uint8_t>;
enum : int { AX, CX, DX, BX, SP, BP, SI, DI };
constexpr uint32_t kAt = 0x1000;

struct Regs {
  uint32_t r[8] = {0, 0, 0, 0, 0xFFFE, 0xFF00, 0, 0};
};

// Guest code as the backend hands it over: 16 bytes readable.
std::array<uint8_t, 32> Code(const Bytes& b) {
  std::array<uint8_t, 32> code{};
  std::copy(b.begin(), b.end(), code.begin());
  return code;
}

struct Case {
  const char* name;
  CpuModel model;
  Bytes code;
  std::vector<std::pair<int, uint32_t>> regs;
  uint32_t next;  // offset of the instruction reached: a transfer's target
};

class OneInstruction : public testing::TestWithParam<Case> {};

TEST_P(OneInstruction, ChargedAsABlockOfItsOwn) {
  const Case& c = GetParam();
  Regs regs;
  for (auto [reg, value] : c.regs) regs.r[reg] = value;
  const auto code = Code(c.code);
  const uint8_t nop[16] = {0x90};
  VirtualClock block(c.model, 1.0), single(c.model, 1.0);
  block.Enter(kAt, uint32_t(c.code.size()), code.data());
  block.Charge(regs.r);
  block.Enter(kAt + c.next, 1, nop);
  for (int run = 0; run < 2; ++run) {  // planned, then found by its bytes
    const uint64_t before = single.Cycles();
    if (run == 0) single.EnterInstruction(kAt, uint32_t(c.code.size()), code.data());
    else ASSERT_EQ(single.EnterKnownInstruction(kAt, code.data()), c.code.size());
    single.ChargeInstruction(regs.r);
    single.EnterInstruction(kAt + c.next, 1, nop);
    EXPECT_EQ(single.Cycles() - before, block.Cycles()) << "run " << run;
    single.ChargeInstruction(regs.r);
  }
  EXPECT_EQ(single.Instructions(), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Operands, OneInstruction,
    testing::Values(Case{"mul bx, early out", CpuModel::I80486, {0xF7, 0xE3}, {{AX, 5}, {BX, 0x7FFF}}, 2},
                    Case{"mul bx on the 8086", CpuModel::I8086, {0xF7, 0xE3}, {{AX, 0xFFFF}, {BX, 0xFFFF}}, 2},
                    Case{"div bx", CpuModel::I8086, {0xF7, 0xF3}, {{AX, 0x1234}, {DX, 5}, {BX, 0x100}}, 2},
                    Case{"shl ax,cl", CpuModel::I80286, {0xD3, 0xE0}, {{CX, 9}}, 2},
                    Case{"rep movsw", CpuModel::I8086, {0xF3, 0xA5}, {{CX, 100}}, 2},
                    Case{"word at an odd address", CpuModel::I8086, {0x8B, 0x07}, {{BX, 0x101}}, 2},
                    Case{"push at an odd sp", CpuModel::I8086, {0x50}, {{SP, 0x101}}, 1},
                    Case{"jnz taken", CpuModel::I80386, {0x75, 0x10}, {}, 0x12},
                    Case{"jnz not taken", CpuModel::I80386, {0x75, 0x10}, {}, 2},
                    Case{"loop taken", CpuModel::I8086, {0xE2, 0x10}, {{CX, 3}}, 0x12}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (!isalnum(uint8_t(ch))) ch = '_';
      return name;
    });

TEST(InstructionCharge, RewrittenInPlaceIsPlannedAfresh) {
  VirtualClock clock(CpuModel::I8086, 1.0);
  auto code = Code({0x89, 0xD8});  // mov ax,bx: 2 clocks
  Regs regs;
  clock.EnterInstruction(kAt, 2, code.data());
  clock.ChargeInstruction(regs.r);
  const uint64_t mov = clock.Cycles();
  code = Code({0xF7, 0xE3});  // mul bx, the same length
  EXPECT_EQ(clock.EnterKnownInstruction(kAt, code.data()), 0u);
  clock.EnterInstruction(kAt, 2, code.data());
  clock.ChargeInstruction(regs.r);
  EXPECT_GT(clock.Cycles() - mov, mov);
  EXPECT_EQ(clock.EnterKnownInstruction(kAt, code.data()), 2u);
}

TEST(InstructionCharge, AFaultTakesTheInstructionBack) {
  VirtualClock clock(CpuModel::I8086, 1.0);
  const auto code = Code({0xF7, 0xF3});  // div bx
  Regs regs;
  clock.EnterInstruction(kAt, 2, code.data());
  clock.ChargeInstruction(regs.r);
  EXPECT_GT(clock.Cycles(), 0u);
  clock.CutShort(kAt + 2);  // not this instruction
  EXPECT_GT(clock.Cycles(), 0u);
  clock.EnterInstruction(kAt, 2, code.data());
  clock.ChargeInstruction(regs.r);
  const uint64_t once = clock.Cycles() / 2;
  clock.CutShort(kAt);
  EXPECT_EQ(clock.Cycles(), once);
  EXPECT_EQ(clock.Instructions(), 1u);
}

}  // namespace
}  // namespace pc
