// What the virtual clock adds for how an access meets the bus (a stack word
// at an odd address, a transfer straddling a doubleword, a base+index
// address), settled from the registers a block starts with; and a block
// that a fault cuts short charged for what ran of it.
#include <gtest/gtest.h>

#include <vector>

#include "pc/models/Clock.h"

namespace pc {
namespace {

using Bytes = std::vector<uint8_t>;
enum : int { AX, CX, DX, BX, SP, BP, SI, DI };

// Registers at a block's entry, encoding order; addresses even unless a
// case says otherwise.
struct Entry {
  uint32_t r[8] = {0, 0, 0, 0, 0xFFFE, 0xFF00, 0, 0};
};

Entry With(std::initializer_list<std::pair<int, uint32_t>> set) {
  Entry e;
  for (auto [reg, value] : set) e.r[reg] = value;
  return e;
}

// Cycles of the block at 0x1000 run once, its final transfer settled by
// entering a NOP after it.
uint64_t Cycles(CpuModel model, const Bytes& code, const Entry& entry) {
  VirtualClock clock(model, 1.0);
  clock.Enter(0x1000, uint32_t(code.size()), code.data());
  clock.Charge(entry.r);
  const uint8_t nop = 0x90;
  clock.Enter(0x1000 + uint32_t(code.size()), 1, &nop);
  return clock.Cycles();
}

struct BusCase {
  const char* what;
  CpuModel model;
  Bytes code;
  Entry aligned, misaligned;
  uint64_t extra;  // clocks the second state costs more than the first
};

class BusPenalty : public ::testing::TestWithParam<BusCase> {};

TEST_P(BusPenalty, ChargedFromTheRegistersAtEntry) {
  const BusCase& c = GetParam();
  const uint64_t aligned = Cycles(c.model, c.code, c.aligned);
  EXPECT_EQ(Cycles(c.model, c.code, c.misaligned), aligned + c.extra) << c.what << " on " << CpuModelName(c.model);
}

const Bytes kPushAx = {0x50};

INSTANTIATE_TEST_SUITE_P(
    Stack, BusPenalty,
    ::testing::Values(
        // 16-bit bus: each stack word at an odd address, whatever pushes it.
        BusCase{"push ax", CpuModel::I8086, kPushAx, {}, With({{SP, 0xFFFF}}), 4},
        BusCase{"push ax", CpuModel::I80186, kPushAx, {}, With({{SP, 0xFFFF}}), 4},
        BusCase{"push ax: one more bus cycle", CpuModel::I80286, kPushAx, {}, With({{SP, 0xFFFF}}), 2},
        BusCase{"pop ax", CpuModel::I8086, {0x58}, {}, With({{SP, 0x0001}}), 4},
        BusCase{"call near, the block's final transfer", CpuModel::I8086, {0xE8, 0, 0}, {}, With({{SP, 0xFFFF}}), 4},
        BusCase{"retf: two words", CpuModel::I80286, {0xCB}, {}, With({{SP, 0x0001}}), 2 * 2},
        BusCase{"int 21h: FLAGS, CS, IP", CpuModel::I8086, {0xCD, 0x21}, {}, With({{SP, 0xFFFF}}), 3 * 4},
        BusCase{"iret", CpuModel::I8086, {0xCF}, {}, With({{SP, 0x0001}}), 3 * 4},
        BusCase{"pusha: eight words", CpuModel::I80186, {0x60}, {}, With({{SP, 0xFFFF}}), 8 * 4},
        BusCase{
            "pushad on a 16-bit bus: sixteen words", CpuModel::I80286, {0x66, 0x60}, {}, With({{SP, 0xFFFF}}), 16 * 2},
        BusCase{"enter 4,0: BP pushed", CpuModel::I80186, {0xC8, 4, 0, 0}, {}, With({{SP, 0xFFFF}}), 4},
        BusCase{"leave: BP popped from where BP points", CpuModel::I8086, {0xC9}, {}, With({{BP, 0xFF01}}), 4},
        BusCase{"push ax; push bx: SP moves by whole words",
                CpuModel::I8086,
                {0x50, 0x53},
                {},
                With({{SP, 0xFFFF}}),
                2 * 4},
        BusCase{"mov sp,bx; push ax: SP from the replay",
                CpuModel::I8086,
                {0x89, 0xDC, 0x50},
                With({{BX, 0x100}}),
                With({{BX, 0x101}}),
                4},
        BusCase{"lea sp,[bp-4]; pop ax: a frame's epilogue",
                CpuModel::I8086,
                {0x8D, 0x66, 0xFC, 0x58},
                {},
                With({{BP, 0xFF01}}),
                4},
        BusCase{"mul bx; push ax: a block settled step by step",
                CpuModel::I8086,
                {0xF7, 0xE3, 0x50},
                {},
                With({{SP, 0xFFFF}}),
                4},
        // 32-bit bus: only a transfer across a doubleword boundary.
        BusCase{"push ax at FFFBh, across FFFCh", CpuModel::I80386, kPushAx, With({{SP, 0xFFFF}}), With({{SP, 0xFFFD}}),
                2},
        BusCase{"push eax at FFFAh", CpuModel::I80386, {0x66, 0x50}, With({{SP, 0xFFFC}}), {}, 2},
        BusCase{"pushad at SP = FFFEh: every doubleword across a boundary",
                CpuModel::I80386,
                {0x66, 0x60},
                With({{SP, 0xFFFC}}),
                {},
                8 * 2},
        BusCase{"no stack rule in the 80486's table", CpuModel::I80486, kPushAx, {}, With({{SP, 0xFFFF}}), 0}));

INSTANTIATE_TEST_SUITE_P(
    Operands, BusPenalty,
    ::testing::Values(
        BusCase{"mov ax,[bx] at 3: across 4", CpuModel::I80386, {0x8B, 0x07}, With({{BX, 1}}), With({{BX, 3}}), 2},
        BusCase{"add [bx],ax: read and written", CpuModel::I80386, {0x01, 0x07}, {}, With({{BX, 3}}), 2 * 2},
        BusCase{"mov eax,[bx] at 2", CpuModel::I80386, {0x66, 0x8B, 0x07}, {}, With({{BX, 2}}), 2},
        BusCase{
            "mov [bx+si],ax: the address from both", CpuModel::I80386, {0x89, 0x00}, {}, With({{BX, 1}, {SI, 2}}), 2},
        BusCase{"fld qword [bx] at 2: both doublewords", CpuModel::I80386, {0xDD, 0x07}, {}, With({{BX, 2}}), 2 * 2},
        BusCase{"lea ax,[bx]: no transfer", CpuModel::I80386, {0x8D, 0x07}, {}, With({{BX, 3}}), 0},
        BusCase{"a byte never straddles", CpuModel::I80386, {0x8A, 0x07}, {}, With({{BX, 3}}), 0}));

// What the bytes alone decide is charged the same whatever the registers.
struct FixedCase {
  const char* what;
  CpuModel model;
  Bytes plain, penalised;
  uint64_t extra;
};

class FixedBusPenalty : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedBusPenalty, ChargedFromTheBytes) {
  const FixedCase& c = GetParam();
  EXPECT_EQ(Cycles(c.model, c.penalised, {}), Cycles(c.model, c.plain, {}) + c.extra) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FixedBusPenalty,
    ::testing::Values(
        FixedCase{"mov ax,[1237h] against [1234h]", CpuModel::I80386, {0xA1, 0x34, 0x12}, {0xA1, 0x37, 0x12}, 2},
        FixedCase{"mov es,[1235h]: odd, within a doubleword",
                  CpuModel::I80386,
                  {0x8E, 0x06, 0x34, 0x12},
                  {0x8E, 0x06, 0x35, 0x12},
                  0},
        FixedCase{"mov ax,[bx+si] against [bx]", CpuModel::I80486, {0x8B, 0x07}, {0x8B, 0x00}, 1},
        FixedCase{"lea ax,[bp+di+4] against [bp+4]", CpuModel::I80486, {0x8D, 0x46, 0x04}, {0x8D, 0x43, 0x04}, 1},
        FixedCase{
            "jmp [bx+si] against [bx]: the block's final transfer", CpuModel::I80486, {0xFF, 0x27}, {0xFF, 0x20}, 1},
        FixedCase{"mov ax,[bx+si] against [bx] on the 80386", CpuModel::I80386, {0x8B, 0x07}, {0x8B, 0x00}, 1}));

TEST(BusPenalty, InterruptFramePushedAtAnOddSp) {
  auto taken = [](CpuModel model, uint32_t sp) {
    VirtualClock clock(model, 1.0);
    clock.ChargeInterrupt(sp);
    const uint8_t nop = 0x90;
    clock.Enter(0x2000, 1, &nop);
    return clock.Cycles();
  };
  EXPECT_EQ(taken(CpuModel::I8086, 0xFFFF), taken(CpuModel::I8086, 0xFFFE) + 3 * 4);
  // FLAGS at SP-2 = 1 mod 4 fits, CS at SP-4 = 3 mod 4 straddles, IP fits.
  EXPECT_EQ(taken(CpuModel::I80386, 0xFFFF), taken(CpuModel::I80386, 0xFFFE) + 2);
}

// A block cut short by a fault: the clocks of what ran before the faulting
// instruction, which did not complete, and nothing of the rest.
TEST(CutShort, OnlyTheInstructionsBeforeTheFaultAreCharged) {
  struct Case {
    const char* what;
    CpuModel model;
    Bytes block;
    uint32_t faultAt;  // offset in the block
    Bytes ran;         // what ran of it, as a block of its own
    uint64_t instructions;
  };
  const Case cases[] = {
      {"inc ax; div bl; inc ax", CpuModel::I8086, {0x40, 0xF6, 0xF3, 0x40}, 1, {0x40}, 1},
      {"the final transfer never reached", CpuModel::I80286, {0x40, 0x40, 0xF6, 0xF3, 0xEB, 0x00}, 2, {0x40, 0x40}, 2},
      {"stack words before the fault, at an odd SP",
       CpuModel::I8086,
       {0x50, 0x50, 0xF6, 0xF3, 0x50},
       2,
       {0x50, 0x50},
       2},
      {"mul settled step by step, then the fault",
       CpuModel::I8086,
       {0xF7, 0xE3, 0xF6, 0xF3, 0xF7, 0xE3},
       2,
       {0xF7, 0xE3},
       1},
      {"the first instruction faults", CpuModel::I80386, {0xF6, 0xF3, 0x40}, 0, {}, 0},
  };
  const Entry entry = With({{SP, 0xFFFF}, {AX, 5}, {BX, 7}});
  for (const Case& c : cases) {
    VirtualClock clock(c.model, 1.0);
    clock.Enter(0x1000, uint32_t(c.block.size()), c.block.data());
    clock.Charge(entry.r);
    clock.CutShort(0x1000 + c.faultAt);
    const uint8_t nop = 0x90;
    clock.Enter(0x3000, 1, &nop);  // the fault's handler
    const uint64_t expected = c.ran.empty() ? 0 : Cycles(c.model, c.ran, entry);
    EXPECT_EQ(clock.Cycles(), expected) << c.what;
    EXPECT_EQ(clock.Instructions(), c.instructions) << c.what;
  }
}

TEST(CutShort, AnX87InstructionRefusedLeavesTheCoprocessorIdle) {
  // Under --no-fpu FLD faults: it never starts the coprocessor, so the
  // FWAIT after the handler waits for nothing.
  VirtualClock clock(CpuModel::I8086, 1.0);
  const Bytes fld = {0xD9, 0xE8, 0x40};  // fld1; inc ax
  clock.Enter(0x1000, uint32_t(fld.size()), fld.data());
  clock.Charge(Entry{}.r);
  clock.CutShort(0x1000);
  const uint8_t wait = 0x9B;
  clock.Enter(0x1002, 1, &wait);
  clock.Charge(Entry{}.r);
  EXPECT_EQ(clock.Cycles(), Cycles(CpuModel::I8086, {0x9B}, {}));
}

TEST(CutShort, AFaultOutsideTheBlockChargedLastChangesNothing) {
  VirtualClock clock(CpuModel::I8086, 1.0);
  const Bytes block = {0x40, 0x40};
  clock.Enter(0x1000, 2, block.data());
  clock.Charge(Entry{}.r);
  const uint64_t charged = clock.Cycles();
  clock.CutShort(0x1002);
  clock.CutShort(0x0FFF);
  EXPECT_EQ(clock.Cycles(), charged);
}

}  // namespace
}  // namespace pc
