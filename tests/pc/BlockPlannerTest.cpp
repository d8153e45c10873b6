// The virtual clock's processor models on single instructions and small
// blocks, against the published clock counts, and the count tables' format.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "pc/models/BlockPlanner.h"
#include "pc/models/Clock.h"
#include "pc/models/CountTable.h"

namespace pc {
namespace {

constexpr CpuModel kModels[] = {CpuModel::I8086, CpuModel::I80186, CpuModel::I80286, CpuModel::I80386,
                                CpuModel::I80486};
constexpr int kNone = -1;

// General registers at a block's entry, encoding order AX CX DX BX SP BP SI DI.
struct Regs {
  uint32_t r[8] = {0, 0, 0, 0, 0xFFFE, 0, 0, 0};
};

// Cycles of one block at 0x1000 run once with `regs`, its final transfer
// settled by entering `next` (whose first instruction is a 1-byte NOP
// unless `nextCode` says otherwise).
uint64_t RunBlock(VirtualClock& clock, const std::vector<uint8_t>& code, const Regs& regs = {}, uint32_t next = 0,
                  std::vector<uint8_t> nextCode = {0x90}) {
  const uint64_t before = clock.Cycles();
  clock.Enter(0x1000, uint32_t(code.size()), code.data());
  clock.Charge(regs.r);
  if (!next) next = 0x1000 + uint32_t(code.size());
  clock.Enter(next, uint32_t(nextCode.size()), nextCode.data());
  return clock.Cycles() - before;
}

uint64_t Cost(CpuModel model, const std::vector<uint8_t>& code, const Regs& regs = {}) {
  VirtualClock clock(model, 1.0);
  return RunBlock(clock, code, regs);
}

struct CountCase {
  const char* what;
  std::vector<uint8_t> bytes;
  int counts[5];  // 8086, 80186, 80286, 80386, 80486; kNone: not checked
};

class PublishedCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(PublishedCounts, OneInstruction) {
  const CountCase& c = GetParam();
  for (int i = 0; i < 5; ++i) {
    if (c.counts[i] == kNone) continue;
    EXPECT_EQ(Cost(kModels[i], c.bytes), uint64_t(c.counts[i])) << c.what << " on " << CpuModelName(kModels[i]);
  }
}

// BX = 0 and the other registers as in Regs: every address is even.
INSTANTIATE_TEST_SUITE_P(
    Table, PublishedCounts,
    ::testing::Values(
        CountCase{"mov ax,bx", {0x89, 0xD8}, {2, 2, 2, 2, 1}},
        CountCase{"mov ax,2", {0xB8, 0x02, 0x00}, {4, 4, 2, 2, 1}},
        CountCase{"mov al,2: the 80186 moves a byte immediate faster", {0xB0, 0x02}, {4, 3, 2, 2, 1}},
        CountCase{"mov ax,[1234h] (accumulator form)", {0xA1, 0x34, 0x12}, {10, 8, 5, 4, 1}},
        CountCase{"mov [1234h],ax (accumulator form)", {0xA3, 0x34, 0x12}, {10, 9, 3, 2, 1}},
        CountCase{"mov [bx],ax: EA 5", {0x89, 0x07}, {9 + 5, 12, 3, 2, 1}},
        CountCase{"mov ax,[bp+di+8]: EA 11, base+index+disp", {0x8B, 0x43, 0x08}, {8 + 11, 9, 5 + 1, 4 + 1, 1 + 1}},
        CountCase{"mov ax,[bp+0]: EA 9, a zero displacement encoded", {0x8B, 0x46, 0x00}, {8 + 9, 9, 5, 4, 1}},
        CountCase{"mov ax,[bx+si+0]: EA 11, base+index+disp 0", {0x8B, 0x40, 0x00}, {8 + 11, 9, 5 + 1, 4 + 1, 1 + 1}},
        CountCase{"mov ax,es:[bx]: EA 5 + 2 for the override", {0x26, 0x8B, 0x07}, {8 + 7, 9, 5, 4, 1}},
        CountCase{"mov word [1234h],2: EA 6", {0xC7, 0x06, 0x34, 0x12, 0x02, 0x00}, {10 + 6, 13, 3, 2, 1}},
        CountCase{"mov es,ax", {0x8E, 0xC0}, {2, 2, 2, 2, 3}},
        CountCase{"mov es,[1235h]: odd address", {0x8E, 0x06, 0x35, 0x12}, {8 + 6 + 4, 9 + 4, 5 + 2, 5, 9}},
        CountCase{"mov [1235h],es: odd address", {0x8C, 0x06, 0x35, 0x12}, {9 + 6 + 4, 11 + 4, 3 + 2, 2, 3}},
        CountCase{"add ax,bx", {0x01, 0xD8}, {3, 3, 2, 2, 1}},
        CountCase{"add [bx+si],ax: EA 7", {0x01, 0x00}, {16 + 7, 10, 7, 7 + 1, 3 + 1}},
        CountCase{"cmp [bx+di],ax: EA 8", {0x39, 0x01}, {9 + 8, 10, 7, 5 + 1, 2 + 1}},
        CountCase{"inc ax", {0x40}, {2, 3, 2, 2, 1}}, CountCase{"shl ax,1", {0xD1, 0xE0}, {2, 2, 2, 3, 3}},
        CountCase{"shl ax,5 (80186 form: its count on the 8086)", {0xC1, 0xE0, 0x05}, {5 + 5, 5 + 5, 5 + 5, 3, 2}},
        CountCase{"div bl, AX = 0: quotient 0", {0xF6, 0xF3}, {kNone, 29, 14, 14, 16}},
        CountCase{"xchg ax,bx", {0x93}, {3, 3, 3, 3, 3}}, CountCase{"push ax", {0x50}, {11, 10, 3, 2, 1}},
        CountCase{"pop ax", {0x58}, {8, 10, 5, 4, 4}},
        CountCase{"push 5 (80186 form)", {0x6A, 0x05}, {10, 10, 3, 2, 1}},
        CountCase{"leave (80186 form)", {0xC9}, {8, 8, 5, 4, 5}},
        CountCase{
            "imul ax,bx,5 (80186 form; early out on the immediate)", {0x6B, 0xC3, 0x05}, {23, 23, 21, 6 + 3, 10 + 3}},
        CountCase{"pushad (80386 form; SP = FFFEh: every doubleword straddles on the 80386)",
                  {0x66, 0x60},
                  {18, 18, 18, 18 + 8 * 2, 11}},
        CountCase{"cli", {0xFA}, {2, 2, 3, 3, 5}}, CountCase{"sti", {0xFB}, {2, 2, 2, 3, 5}},
        CountCase{"out 43h,al", {0xE6, 0x43}, {10, 9, 3, 10, 16}},
        CountCase{"fldz: the processor's share of an x87 instruction", {0xD9, 0xEE}, {2, 6, 9, 2, 4}},
        // Transfers, each reaching a 1-byte instruction (m = mc = 1).
        CountCase{"call near", {0xE8, 0x00, 0x00}, {19, 15, 7 + 1, 7 + 1, 3}},
        CountCase{"call far", {0x9A, 0x00, 0x00, 0x00, 0x10}, {28, 23, 13 + 1, 17 + 1, 18}},
        CountCase{"ret: with the queue refill on the 8086", {0xC3}, {16, 16, 11 + 1, 10 + 1, 5}},
        CountCase{"retf", {0xCB}, {26, 22, 15 + 1, 18 + 1, 13}},
        CountCase{"retf 6", {0xCA, 0x06, 0x00}, {25, 25, 15 + 1, 18 + 1, 14}},
        CountCase{"jmp short", {0xEB, 0x00}, {15, 14, 7 + 1, 7 + 1, 3}},
        CountCase{"int 21h", {0xCD, 0x21}, {51, 47, 23 + 1, 37, 30}},
        CountCase{"iret", {0xCF}, {32, 28, 17 + 1, 22, 15}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(BlockPlanner, EveryModelsTableReadsAndNamesItsSources) {
  for (CpuModel m :
       {CpuModel::Uniform, CpuModel::I8086, CpuModel::I80186, CpuModel::I80286, CpuModel::I80386, CpuModel::I80486}) {
    EXPECT_NO_THROW(BlockPlanner{m}) << CpuModelName(m);
    CpuModel back;
    ASSERT_TRUE(ParseCpuModel(CpuModelName(m), back));
    EXPECT_EQ(back, m);
  }
  CpuModel m;
  EXPECT_FALSE(ParseCpuModel("8088", m));
}

TEST(BlockPlanner, ConditionalBranchSettledByWhereExecutionWent) {
  // dec cx; jnz back: 2 + (16 taken, 4 not) on the 8086; the 80286 adds the
  // length of the instruction reached (dec cx: 1) when taken.
  const std::vector<uint8_t> loop = {0x49, 0x75, 0xFD};
  for (auto [model, taken, notTaken] :
       {std::tuple{CpuModel::I8086, 2 + 16, 2 + 4}, std::tuple{CpuModel::I80286, 2 + 7 + 1, 2 + 3}}) {
    VirtualClock clock(model, 1.0);
    EXPECT_EQ(RunBlock(clock, loop, {}, 0x1000, loop), uint64_t(taken)) << CpuModelName(model);
    EXPECT_EQ(RunBlock(clock, loop, {}, 0x1003), uint64_t(notTaken)) << CpuModelName(model);
    EXPECT_EQ(clock.Instructions(), 4u);
  }
}

TEST(BlockPlanner, LengthOfTheInstructionReachedIsCharged) {
  // jmp short to a 3-byte MOV (80286: 7 + m bytes; 80386: 7 + mc components,
  // the opcode and the immediate), a MOV with prefix, ModR/M, displacement
  // and immediate, or a far CALL.
  const std::vector<uint8_t> jmp = {0xEB, 0x10};
  const std::vector<uint8_t> mov = {0xB8, 0x01, 0x00};
  const std::vector<uint8_t> movFar = {0x26, 0xC7, 0x06, 0x34, 0x12, 0x02, 0x00};  // mov word es:[1234h],2
  const std::vector<uint8_t> callFar = {0x9A, 0x00, 0x00, 0x00, 0x10};             // the pointer is one immediate
  struct Case {
    CpuModel model;
    std::vector<uint8_t> target;
    uint64_t want;
  };
  for (const Case& c :
       {Case{CpuModel::I80286, mov, 7 + 3}, Case{CpuModel::I80286, movFar, 7 + 7}, Case{CpuModel::I80386, mov, 7 + 2},
        Case{CpuModel::I80386, movFar, 7 + 5}, Case{CpuModel::I80286, callFar, 7 + 5},
        Case{CpuModel::I80386, callFar, 7 + 2}, Case{CpuModel::I8086, movFar, 15}}) {
    VirtualClock clock(c.model, 1.0);
    EXPECT_EQ(RunBlock(clock, jmp, {}, 0x1012, c.target), c.want) << CpuModelName(c.model);
  }
}

TEST(BlockPlanner, StateDependentCountsFromTheRegistersAtEntry) {
  auto regs = [](std::initializer_list<std::pair<int, uint32_t>> set) {
    Regs r;
    for (auto [i, v] : set) r.r[i] = v;
    return r;
  };
  constexpr int AX = 0, CX = 1, DX = 2, BX = 3;
  struct Case {
    const char* what;
    CpuModel model;
    std::vector<uint8_t> bytes;
    Regs regs;
    uint64_t want;
  };
  const std::vector<uint8_t> movAxBx = {0x8B, 0x07};   // mov ax,[bx]
  const std::vector<uint8_t> mulBx = {0xF7, 0xE3};     // mul bx
  const std::vector<uint8_t> divBx = {0xF7, 0xF3};     // div bx
  const std::vector<uint8_t> shlCl = {0xD3, 0xE0};     // shl ax,cl
  const std::vector<uint8_t> repMovsw = {0xF3, 0xA5};  // rep movsw
  // mov ax,5431; mov bx,2471; mul bx; mul bx: 5431 has 8 ones in bits 0-14;
  // the second multiplies the first's low word, 5431 * 2471 mod 65536 =
  // 50657 (7 ones in bits 0-14).
  const std::vector<uint8_t> chain = {0xB8, 0x37, 0x15, 0xBB, 0xA7, 0x09, 0xF7, 0xE3, 0xF7, 0xE3};
  const std::vector<uint8_t> incBxRead = {0x43, 0x8B, 0x07};  // inc bx; mov ax,[bx]
  for (const Case& c : {
           Case{"word at an even address", CpuModel::I8086, movAxBx, regs({{BX, 0x100}}), 8 + 5},
           Case{"word at an odd address", CpuModel::I8086, movAxBx, regs({{BX, 0x101}}), 8 + 5 + 4},
           Case{"odd address on the 80286: one more bus cycle", CpuModel::I80286, movAxBx, regs({{BX, 0x101}}), 5 + 2},
           Case{"address after the block changed BX", CpuModel::I8086, incBxRead, regs({{BX, 0x100}}), 2 + 8 + 5 + 4},
           Case{"mul bx, AX = 0", CpuModel::I8086, mulBx, regs({{AX, 0}, {BX, 3}}), 118},
           Case{"mul bx, AX = 7FFFh", CpuModel::I8086, mulBx, regs({{AX, 0x7FFF}, {BX, 3}}), 118 + 15},
           Case{"mul bx, AX = FFFFh: the top bit is not counted", CpuModel::I8086, mulBx, regs({{AX, 0xFFFF}, {BX, 3}}),
                118 + 15},
           Case{"mul chain in one block", CpuModel::I8086, chain, {}, 4 + 4 + (118 + 8) + (118 + 7)},
           Case{"div bx: quotient 5 (2 ones)", CpuModel::I8086, divBx, regs({{AX, 15}, {BX, 3}}), 144 + 2},
           Case{"div bx: quotient FFFFh", CpuModel::I8086, divBx, regs({{AX, 0xFFFF}, {BX, 1}}), 144 + 16},
           Case{"mul bx, BX = 2471: early out after 12 bits", CpuModel::I80386, mulBx, regs({{BX, 2471}}), 6 + 12},
           Case{"mul bx, BX = 1: early out at 3", CpuModel::I80386, mulBx, regs({{BX, 1}}), 6 + 3},
           Case{"mul bx on the 80486", CpuModel::I80486, mulBx, regs({{BX, 0xFFFF}}), 10 + 16},
           Case{"shl ax,cl with CL = 5", CpuModel::I8086, shlCl, regs({{CX, 5}}), 8 + 4 * 5},
           Case{"shl ax,cl with CL = 33: all of CL on the 8086", CpuModel::I8086, shlCl, regs({{CX, 33}}), 8 + 4 * 33},
           Case{"shl ax,cl with CL = 33: modulo 32 on the 80286", CpuModel::I80286, shlCl, regs({{CX, 33}}), 5 + 1},
           Case{"rep movsw, CX = 10", CpuModel::I8086, repMovsw, regs({{CX, 10}}), 9 + 17 * 10},
           Case{"rep movsw, CX = 10, 80286", CpuModel::I80286, repMovsw, regs({{CX, 10}, {DX, 0}}), 5 + 4 * 10},
       }) {
    VirtualClock clock(c.model, 1.0);
    EXPECT_EQ(RunBlock(clock, c.bytes, c.regs), c.want) << c.what << " on " << CpuModelName(c.model);
    EXPECT_EQ(clock.Unsettled(), 0u) << c.what;
  }
}

TEST(BlockPlanner, CountNeedingAnUnknownRegisterIsCountedAsUnsettled) {
  // pop bx; mov ax,[bx]: BX comes from memory, so the odd-address penalty
  // cannot be known from the registers at entry.
  VirtualClock clock(CpuModel::I8086, 1.0);
  EXPECT_EQ(RunBlock(clock, {0x5B, 0x8B, 0x07}), 8u + 8 + 5);
  EXPECT_EQ(clock.Unsettled(), 1u);
}

TEST(BlockPlanner, FwaitWaitsForTheCoprocessor) {
  // fld dword [bx] (8087 busy 43 after the 8086's 8+EA 5), then an ADD, then
  // FWAIT (3), which waits for the 8087; a second FLD waits by itself.
  const std::vector<uint8_t> fldWait = {0xD9, 0x07, 0x01, 0xD8, 0x9B};
  const std::vector<uint8_t> fldFld = {0xD9, 0x07, 0xD9, 0x07};
  VirtualClock clock(CpuModel::I8086, 1.0);
  EXPECT_EQ(RunBlock(clock, fldWait), 13u + 43);
  VirtualClock clock2(CpuModel::I8086, 1.0);
  EXPECT_EQ(RunBlock(clock2, fldFld), 13u + 43 + 13);
  // The 80486's FPU is on the chip: its counts are the instruction's own.
  VirtualClock clock3(CpuModel::I80486, 1.0);
  EXPECT_EQ(RunBlock(clock3, fldWait), 3u + 1 + 3);
}

TEST(BlockPlanner, InterruptAcknowledgeCharged) {
  VirtualClock clock(CpuModel::I8086, 1.0);
  clock.ChargeInterrupt(0xFFFE);
  const uint8_t nop[] = {0x90};
  clock.Enter(0x2000, 1, nop);
  EXPECT_EQ(clock.Cycles(), 61u);
  VirtualClock clock286(CpuModel::I80286, 1.0);
  clock286.ChargeInterrupt(0xFFFE);
  const uint8_t push[] = {0x1E};  // push ds: m = 1
  clock286.Enter(0x2000, 1, push);
  EXPECT_EQ(clock286.Cycles(), 23u + 1);
}

TEST(BlockPlanner, LackingAndUnlistedFormsAreCountedByName) {
  const std::vector<uint8_t> pushImm = {0x6A, 0x05};      // push 5: 80186
  const std::vector<uint8_t> bswap = {0x66, 0x0F, 0xC8};  // bswap eax: in no table
  VirtualClock clock(CpuModel::I8086, 1.0);
  RunBlock(clock, pushImm);
  RunBlock(clock, pushImm);
  EXPECT_EQ(RunBlock(clock, bswap), 10u);
  const auto lacking = clock.Lacking();
  ASSERT_EQ(lacking.size(), 1u);
  EXPECT_EQ(lacking.begin()->first, "push imm8 (80186 count)");
  EXPECT_EQ(lacking.begin()->second, 2u);
  const auto unlisted = clock.Unlisted();
  ASSERT_EQ(unlisted.size(), 1u);
  EXPECT_EQ(unlisted.begin()->first, "bswap r32");
  VirtualClock uniform(CpuModel::Uniform, 1.0);
  EXPECT_EQ(RunBlock(uniform, bswap), 1u);
  EXPECT_TRUE(uniform.Unlisted().empty()) << "one cycle for everything is the uniform model itself";
}

TEST(CountTable, FormCellsExpandToEveryCombination) {
  EXPECT_EQ(ExpandForms("add|sub r16,r16|m16; not r16"),
            (std::vector<std::string>{"add r16,r16", "add r16,m16", "sub r16,r16", "sub r16,m16", "not r16"}));
  EXPECT_EQ(ExpandForms("rep|repne scasb|scasw"),
            (std::vector<std::string>{"rep scasb", "rep scasw", "repne scasb", "repne scasw"}));
}

TEST(CountTable, MalformedTablesAreRefusedWithTheLine) {
  const std::string header = "form\tclocks\tnottaken\tfpu\tlacks\tsource\n";
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  for (const Case& c : {
           Case{"no header", "# only a comment\n", "no header line"},
           Case{"a row before the header", "nop\t3\t-\t-\t-\tx\n", "line 1: expected the header"},
           Case{"wrong header", "form\tclocks\n", "line 1: expected the header"},
           Case{"too few cells", header + "nop\t3\t-\t-\tx\n", "line 2: expected 6"},
           Case{"unknown variable", header + "nop\t3+q\t-\t-\t-\tx\n", "line 2: bad term 'q'"},
           Case{"factor after the variable", header + "nop\tn*4\t-\t-\t-\tx\n", "bad term 'n*4'"},
           Case{"empty count", header + "nop\t\t-\t-\t-\tx\n", "empty clock count"},
           Case{"form twice", header + "nop\t3\t-\t-\t-\tx\nnop|cbw\t2\t-\t-\t-\tx\n",
                "line 3: form 'nop' given twice"},
           Case{"no source", header + "nop\t3\t-\t-\t-\t\n", "line 2: no source"},
       }) {
    try {
      CountTable t("t.tsv", c.text);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
  const CountTable t("t.tsv", "# comment\n\n" + header + "shl r16,cl\t8+4*n+ea\t-\t-\t-\tx\n");
  ASSERT_NE(t.Find("shl r16,cl"), nullptr);
  CountValues v{};
  v[size_t(CountVar::N)] = 3;
  v[size_t(CountVar::Ea)] = 5;
  EXPECT_EQ(t.Find("shl r16,cl")->clocks.Evaluate(v), 8u + 12 + 5);
}

TEST(VirtualClock, TimeAndPitCountsFromCycles) {
  VirtualClock clock(CpuModel::Uniform, 1.19318);  // one cycle per PIT count
  const uint8_t nop[] = {0x90};
  for (int i = 0; i < 1193; ++i) {
    clock.Enter(0x3000, 1, nop);
    clock.Charge();
  }
  EXPECT_EQ(clock.PitCounts(), 1193u);
  EXPECT_EQ(clock.Ns(), 999849u);  // 1193 / 1193180 s
  EXPECT_EQ(clock.CyclesAtPit(2386), 2386u);
}

}  // namespace
}  // namespace pc
