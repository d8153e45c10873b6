// The virtual clock's cycle tables on single instructions, against the
// published 8086 and 80286 clock counts.
#include <gtest/gtest.h>

#include <vector>

#include "pc/Clock.h"
#include "pc/CycleTable.h"

namespace pc {
namespace {

struct CostCase {
  const char* what;
  std::vector<uint8_t> bytes;
  uint32_t i8086, i80286;
};

class PublishedCounts : public ::testing::TestWithParam<CostCase> {};

TEST_P(PublishedCounts, OneInstruction) {
  const CostCase& c = GetParam();
  for (auto [model, want] : {std::pair{CpuModel::I8086, c.i8086}, std::pair{CpuModel::I80286, c.i80286}}) {
    const CycleTable table(model);
    const BlockCost cost = table.Analyse(c.bytes.data(), 0x1000, uint32_t(c.bytes.size()));
    EXPECT_EQ(cost.instructions, 1u) << c.what;
    EXPECT_FALSE(cost.conditionalEnd) << c.what;
    EXPECT_EQ(cost.base, want) << c.what << (model == CpuModel::I8086 ? " on 8086" : " on 80286");
    EXPECT_TRUE(cost.unlisted.empty()) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PublishedCounts,
    ::testing::Values(CostCase{"mov ax,bx", {0x89, 0xD8}, 2, 2},
                      CostCase{"mov ax,2", {0xB8, 0x02, 0x00}, 4, 2},
                      CostCase{"mov ax,[1234h] (accumulator form)", {0xA1, 0x34, 0x12}, 10, 5},
                      CostCase{"mov [1234h],ax (accumulator form)", {0xA3, 0x34, 0x12}, 10, 3},
                      CostCase{"mov [bx],ax: EA 5", {0x89, 0x07}, 9 + 5, 3},
                      CostCase{"mov ax,[bp+di+8]: EA 11", {0x8B, 0x43, 0x08}, 8 + 11, 5},
                      CostCase{"mov word [1234h],2: EA 6", {0xC7, 0x06, 0x34, 0x12, 0x02, 0x00}, 10 + 6, 3},
                      CostCase{"mov es,ax", {0x8E, 0xC0}, 2, 2},
                      CostCase{"add ax,bx", {0x01, 0xD8}, 3, 2},
                      CostCase{"add [bx+si],ax: EA 7", {0x01, 0x00}, 16 + 7, 7},
                      CostCase{"cmp [bx+di],ax: EA 8", {0x39, 0x01}, 9 + 8, 7},
                      CostCase{"inc ax", {0x40}, 2, 2},
                      CostCase{"shl ax,1", {0xD1, 0xE0}, 2, 2},
                      CostCase{"shl ax,4 (80186 form)", {0xC1, 0xE0, 0x04}, 8 + 16, 5 + 4},
                      CostCase{"mul bx", {0xF7, 0xE3}, 118, 21},
                      CostCase{"div bl", {0xF6, 0xF3}, 80, 14},
                      CostCase{"xchg ax,bx", {0x93}, 3, 3},
                      CostCase{"push ax", {0x50}, 11, 3},
                      CostCase{"pop ax", {0x58}, 8, 5},
                      CostCase{"call near", {0xE8, 0x00, 0x00}, 19, 8},
                      CostCase{"call far", {0x9A, 0x00, 0x00, 0x00, 0x10}, 28, 14},
                      CostCase{"ret", {0xC3}, 8, 12},
                      CostCase{"retf 6", {0xCA, 0x06, 0x00}, 17, 16},
                      CostCase{"jmp short", {0xEB, 0x00}, 15, 8},
                      CostCase{"cli", {0xFA}, 2, 3},
                      CostCase{"sti", {0xFB}, 2, 2},
                      CostCase{"iret", {0xCF}, 24, 18},
                      CostCase{"out 43h,al", {0xE6, 0x43}, 10, 3}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(CycleTable, ConditionalBranchSettledByWhereExecutionWent) {
  // dec cx; jnz back: 2 + (16 taken, 4 not) on the 8086.
  const uint8_t loop[] = {0x49, 0x75, 0xFD};
  VirtualClock clock(CpuModel::I8086, 1.0);
  clock.Charge(0x1000, 3, loop);
  clock.ResolveBranch(0x1000);  // back to the loop: taken
  EXPECT_EQ(clock.Cycles(), 2u + 16);
  clock.Charge(0x1000, 3, loop);
  clock.ResolveBranch(0x1003);  // fell through: not taken
  EXPECT_EQ(clock.Cycles(), 2u + 16 + 2 + 4);
  EXPECT_EQ(clock.Instructions(), 4u);
}

TEST(CycleTable, UnlistedInstructionsCostTheDefaultAndAreCounted) {
  const uint8_t movzx[] = {0x66, 0x0F, 0xB6, 0xC0};  // movzx eax,al: a 386 instruction
  for (auto [model, cost] : {std::pair{CpuModel::I8086, 10u}, std::pair{CpuModel::I80286, 5u},
                             std::pair{CpuModel::Uniform, 1u}}) {
    VirtualClock clock(model, 1.0);
    clock.Charge(0x2000, sizeof movzx, movzx);
    EXPECT_EQ(clock.Cycles(), cost);
    const auto unlisted = clock.Unlisted();
    if (model == CpuModel::Uniform) {
      EXPECT_TRUE(unlisted.empty());
    } else {
      ASSERT_EQ(unlisted.size(), 1u);
      EXPECT_EQ(unlisted.begin()->first, "movzx");
      EXPECT_EQ(unlisted.begin()->second, 1u);
    }
  }
}

TEST(VirtualClock, TimeAndPitCountsFromCycles) {
  VirtualClock clock(CpuModel::Uniform, 1.19318);  // one cycle per PIT count
  const uint8_t nop[] = {0x90};
  for (int i = 0; i < 1193; ++i) clock.Charge(0x3000, 1, nop);
  EXPECT_EQ(clock.PitCounts(), 1193u);
  EXPECT_EQ(clock.Ns(), 999849u);  // 1193 / 1193180 s
  EXPECT_EQ(clock.CyclesAtPit(2386), 2386u);
}

}  // namespace
}  // namespace pc
