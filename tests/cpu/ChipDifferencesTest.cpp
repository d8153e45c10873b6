// What programs use to tell the processors apart, on the three chips: a
// few bytes of code each, run on the core, one row per behaviour. The
// 80186 rows are the only check of that chip; the 8086 and 80286 rows
// restate what the chip suites hold, where a program sees it in one line.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "pc/cpu/Core.h"

namespace {

using pc::cpu::Chip;
using pc::cpu::Core;
using pc::cpu::CoreStop;
using pc::cpu::InterruptSource;

constexpr uint16_t kCodeSeg = 0x1000;
constexpr uint16_t kStackTop = 0x0100;

class Hooks final : public pc::cpu::CoreHooks {
 public:
  uint32_t PortIn(uint16_t, int) override { return 0xFF; }
  void PortOut(uint16_t, int, uint32_t) override {}
  bool Interrupt(uint8_t vector, InterruptSource) override {
    vectors.push_back(vector);
    return false;
  }
  int AcknowledgeInterrupt() override { return 0x08; }
  std::vector<int> vectors;
};

// A core with `code` at 1000:0000, SS:SP = 2000:0100, and every vector
// pointing at a HLT at 0000:0500 (so a fault ends the run there).
struct Machine {
  explicit Machine(Chip chip, std::vector<uint8_t> code, bool lenient = false)
      : memory(new uint8_t[Core::kMinMemory]()) {
    core = std::make_unique<Core>(Core::Config{chip, Core::Coprocessor::None, lenient}, memory.get(), Core::kMinMemory,
                                  hooks);
    for (int n = 0; n < 256; ++n) {
      memory[n * 4] = 0x00, memory[n * 4 + 1] = 0x05, memory[n * 4 + 2] = 0, memory[n * 4 + 3] = 0;
    }
    memory[0x500] = 0xF4;
    for (size_t i = 0; i < code.size(); ++i) memory[(kCodeSeg << 4) + i] = code[i];
    core->SetSegment(pc::cpu::kCS, kCodeSeg);
    core->SetSegment(pc::cpu::kSS, 0x2000);
    core->SetSegment(pc::cpu::kDS, 0x3000);
    core->SetSegment(pc::cpu::kES, 0x3000);
    core->regs().W(pc::cpu::kSP) = kStackTop;
    core->regs().ip = 0;
  }
  uint16_t Reg(int r) const { return core->regs().W(r); }
  uint16_t StackWord(uint16_t off) const { return uint16_t(memory[0x20000 + off] | memory[0x20000 + off + 1] << 8); }
  std::unique_ptr<uint8_t[]> memory;
  Hooks hooks;
  std::unique_ptr<Core> core;
};

constexpr Chip kChips[] = {Chip::I8086, Chip::I80186, Chip::I80286};

TEST(ChipDifferences, PushSpStoresTheOldValueFromThe80286On) {
  for (Chip chip : kChips) {
    Machine m(chip, {0x54});  // PUSH SP
    m.core->Run(1);
    uint16_t want = chip == Chip::I80286 ? kStackTop : kStackTop - 2;
    EXPECT_EQ(m.StackWord(kStackTop - 2), want) << pc::cpu::ChipName(chip);
  }
}

TEST(ChipDifferences, FlagsBits12To15) {
  for (Chip chip : kChips) {
    // PUSH 0 is no 8086 instruction: XOR AX,AX; PUSH AX; POPF; PUSHF; POP AX
    Machine m(chip, {0x31, 0xC0, 0x50, 0x9D, 0x9C, 0x58});
    m.core->Run(5);
    uint16_t want = chip == Chip::I80286 ? 0x0002 : 0xF002;
    EXPECT_EQ(m.Reg(pc::cpu::kAX), want) << pc::cpu::ChipName(chip);
  }
}

TEST(ChipDifferences, ShiftCountMaskedFromThe80186On) {
  for (Chip chip : kChips) {
    Machine m(chip, {0xB8, 0x01, 0x00, 0xB1, 0x21, 0xD3, 0xE0});  // MOV AX,1; MOV CL,33; SHL AX,CL
    m.core->Run(3);
    uint16_t want = chip == Chip::I8086 ? 0 : 2;
    EXPECT_EQ(m.Reg(pc::cpu::kAX), want) << pc::cpu::ChipName(chip);
  }
}

TEST(ChipDifferences, DivideErrorReturnAddress) {
  for (Chip chip : kChips) {
    Machine m(chip, {0x31, 0xC9, 0xF6, 0xF1, 0x90});  // XOR CX,CX; DIV CL; NOP
    EXPECT_EQ(m.core->Run(10), CoreStop::Halted);
    uint16_t want = chip == Chip::I8086 ? 4 : 2;
    EXPECT_EQ(m.StackWord(kStackTop - 6), want) << pc::cpu::ChipName(chip);
    EXPECT_EQ(m.hooks.vectors, std::vector<int>{0}) << pc::cpu::ChipName(chip);
  }
}

TEST(ChipDifferences, UndefinedOpcodes) {
  struct Row {
    std::vector<uint8_t> code;
    const char* what;
  };
  // On the 8086 each is something else; from the 80186 on, interrupt 6
  // with IP at the opcode.
  const Row rows[] = {
      {{0x0F}, "0Fh (POP CS on the 8086)"},        {{0x63, 0xC0}, "63h (JNC on the 8086)"},
      {{0xFF, 0xF8}, "FFh /7 (PUSH on the 8086)"}, {{0xFE, 0xD0}, "FEh /2"},
      {{0x8D, 0xC0}, "LEA with a register"},
  };
  for (const Row& row : rows) {
    for (Chip chip : {Chip::I80186, Chip::I80286}) {
      Machine m(chip, row.code);
      m.core->Run(2);
      EXPECT_EQ(m.hooks.vectors, std::vector<int>{6}) << row.what << " " << pc::cpu::ChipName(chip);
      EXPECT_EQ(m.StackWord(kStackTop - 6), 0) << row.what << " " << pc::cpu::ChipName(chip);
    }
  }
}

TEST(ChipDifferences, PopCsOnThe8086) {
  // PUSH word 4321h through AX, then POP CS: execution goes on at 4321:IP.
  Machine m(Chip::I8086, {0xB8, 0x21, 0x43, 0x50, 0x0F});
  m.core->Run(3);
  EXPECT_EQ(m.core->regs().sel[pc::cpu::kCS], 0x4321);
  EXPECT_EQ(m.core->regs().ip, 5u);
}

// An instruction the chip lacks: strict, what the chip does with the bytes
// (the 8086's aliases and POP CS, interrupt 6 from the 80186 on);
// lenient, what a later chip that has it does.
TEST(ChipDifferences, InstructionsAChipLacks) {
  struct Row {
    const char* what;
    std::vector<uint8_t> code;
    int steps;
    Chip chip;
    bool lenient;
    std::vector<int> vectors;
    uint32_t eax;
    uint16_t sp;
  };
  const std::vector<uint8_t> pushImm = {0x6A, 0x05};                                    // PUSH 5 (80186)
  const std::vector<uint8_t> shlImm = {0xB8, 0x01, 0x00, 0xC1, 0xE0, 0x03};             // MOV AX,1; SHL AX,3 (80186)
  const std::vector<uint8_t> smsw = {0x0F, 0x01, 0xE0};                                 // SMSW AX (80286)
  const std::vector<uint8_t> incEax = {0x66, 0x40};                                     // INC EAX (80386)
  const std::vector<uint8_t> bswap = {0x66, 0xB8, 0x78, 0x56, 0x34, 0x12, 0x0F, 0xC8};  // BSWAP EAX (80486)
  constexpr uint16_t kFrame = kStackTop - 6;                                            // after interrupt 6
  const Row rows[] = {
      {"PUSH imm8: JPE, not taken", pushImm, 1, Chip::I8086, false, {}, 0, kStackTop},
      {"PUSH imm8", pushImm, 1, Chip::I8086, true, {}, 0, kStackTop - 2},
      {"PUSH imm8", pushImm, 1, Chip::I80186, false, {}, 0, kStackTop - 2},
      {"SHL AX,imm8: RET", shlImm, 2, Chip::I8086, false, {}, 1, kStackTop + 2},
      {"SHL AX,imm8", shlImm, 2, Chip::I8086, true, {}, 8, kStackTop},
      {"SHL AX,imm8", shlImm, 2, Chip::I80186, false, {}, 8, kStackTop},
      {"SMSW: POP CS", smsw, 1, Chip::I8086, false, {}, 0, kStackTop + 2},
      {"SMSW", smsw, 1, Chip::I8086, true, {}, 0xFFF0, kStackTop},
      {"SMSW", smsw, 1, Chip::I80186, false, {6}, 0, kFrame},
      {"SMSW", smsw, 1, Chip::I80186, true, {}, 0xFFF0, kStackTop},
      {"SMSW", smsw, 1, Chip::I80286, false, {}, 0xFFF0, kStackTop},
      {"INC EAX: JBE, not taken", incEax, 1, Chip::I8086, false, {}, 0, kStackTop},
      {"INC EAX", incEax, 1, Chip::I8086, true, {}, 1, kStackTop},
      {"INC EAX", incEax, 1, Chip::I80186, false, {6}, 0, kFrame},
      {"INC EAX", incEax, 1, Chip::I80286, false, {6}, 0, kFrame},
      {"INC EAX", incEax, 1, Chip::I80286, true, {}, 1, kStackTop},
      {"INC EAX", incEax, 1, Chip::I80386, false, {}, 1, kStackTop},
      {"BSWAP", bswap, 2, Chip::I80386, false, {6}, 0x12345678, kFrame},
      {"BSWAP", bswap, 2, Chip::I80386, true, {}, 0x78563412, kStackTop},
      {"BSWAP", bswap, 2, Chip::I80486, false, {}, 0x78563412, kStackTop},
  };
  for (const Row& row : rows) {
    Machine m(row.chip, row.code, row.lenient);
    m.core->Run(row.steps);
    const std::string where = std::string(row.what) + " on the " + std::string(pc::cpu::ChipName(row.chip)) +
                              (row.lenient ? ", lenient" : "");
    EXPECT_EQ(m.hooks.vectors, row.vectors) << where;
    EXPECT_EQ(m.core->regs().gpr[pc::cpu::kAX].e, row.eax) << where;
    EXPECT_EQ(m.Reg(pc::cpu::kSP), row.sp) << where;
  }
}

TEST(ChipDifferences, WordAtOffsetFFFFWrapsOrFaults) {
  for (Chip chip : kChips) {
    // MOV BX,FFFFh; MOV AX,[BX] with DS:FFFF = 34h and DS:0000 = 12h.
    Machine m(chip, {0xBB, 0xFF, 0xFF, 0x8B, 0x07});
    m.memory[0x30000 + 0xFFFF] = 0x34;
    m.memory[0x30000] = 0x12;
    m.core->Run(2);
    if (chip == Chip::I80286) {
      EXPECT_EQ(m.hooks.vectors, std::vector<int>{13});
      EXPECT_EQ(m.StackWord(kStackTop - 6), 3) << "IP of the faulting MOV";
    } else {
      EXPECT_TRUE(m.hooks.vectors.empty()) << pc::cpu::ChipName(chip);
      EXPECT_EQ(m.Reg(pc::cpu::kAX), 0x1234) << pc::cpu::ChipName(chip);
    }
  }
}

TEST(ChipDifferences, InstructionAcrossOffsetFFFFWrapsOrFaults) {
  struct Row {
    const char* what;
    uint16_t at;                // where the instruction starts
    std::vector<uint8_t> code;  // from `at` on, wrapping to offset 0
    bool crosses;               // its last byte is past FFFFh
    uint16_t ipAfter;           // where the 8086 goes on
  };
  const Row rows[] = {
      {"MOV AL,8 across", 0xFFFF, {0xB0, 0x08}, true, 1},
      {"MOV AX,1234h across", 0xFFFE, {0xB8, 0x34, 0x12}, true, 1},
      {"ES: NOP across", 0xFFFF, {0x26, 0x90}, true, 1},
      {"NOP at FFFFh", 0xFFFF, {0x90}, false, 0},
      {"JMP $+4 ending at FFFFh", 0xFFFE, {0xEB, 0x02}, false, 2},
  };
  for (const Row& row : rows) {
    for (Chip chip : {Chip::I8086, Chip::I80186, Chip::I80286, Chip::I80486}) {
      Machine m(chip, {});
      for (size_t i = 0; i < row.code.size(); ++i) m.memory[(kCodeSeg << 4) + uint16_t(row.at + i)] = row.code[i];
      m.core->regs().ip = row.at;
      m.core->Run(1);
      const bool faults = row.crosses && chip >= Chip::I80286;
      if (faults) {
        EXPECT_EQ(m.hooks.vectors, std::vector<int>{13}) << row.what << " " << pc::cpu::ChipName(chip);
        EXPECT_EQ(m.StackWord(kStackTop - 6), row.at) << row.what << " " << pc::cpu::ChipName(chip);
      } else {
        EXPECT_TRUE(m.hooks.vectors.empty()) << row.what << " " << pc::cpu::ChipName(chip);
        EXPECT_EQ(m.core->regs().ip, row.ipAfter) << row.what << " " << pc::cpu::ChipName(chip);
      }
    }
  }
}

TEST(ChipDifferences, A20OffWrapsAtOneMegabyte) {
  Machine m(Chip::I80286, {0xB8, 0xFF, 0xFF, 0x8E, 0xD8, 0xA0, 0x10, 0x00});  // MOV AX,FFFFh; MOV DS,AX; MOV AL,[10h]
  m.memory[0] = 0xAA;
  m.memory[0x100000] = 0xBB;
  m.core->SetA20(false);
  m.core->Run(3);
  EXPECT_EQ(m.core->regs().B(pc::cpu::kAX), 0xAA);
  Machine on(Chip::I80286, {0xB8, 0xFF, 0xFF, 0x8E, 0xD8, 0xA0, 0x10, 0x00});
  on.memory[0] = 0xAA;
  on.memory[0x100000] = 0xBB;
  on.core->SetA20(true);
  on.core->Run(3);
  EXPECT_EQ(on.core->regs().B(pc::cpu::kAX), 0xBB);
}

// The interrupt line asserted throughout: where the first interrupt is
// taken, by the IP pushed.
TEST(ChipDifferences, InterruptShadow) {
  struct Row {
    std::vector<uint8_t> code;  // starts with IF clear
    uint16_t pushedIp[3];       // 8086, 80186, 80286
    const char* what;
  };
  const Row rows[] = {
      {{0xFB, 0x90, 0x90}, {2, 2, 2}, "STI holds off for one instruction"},
  };
  for (const Row& row : rows) {
    for (int i = 0; i < 3; ++i) {
      Machine m(kChips[i], row.code);
      m.core->regs().W(pc::cpu::kAX) = 0x2000;
      m.core->SetInterruptLine(true);
      m.core->Run(3);
      ASSERT_EQ(m.hooks.vectors, std::vector<int>{8}) << row.what << " " << pc::cpu::ChipName(kChips[i]);
      EXPECT_EQ(m.StackWord(kStackTop - 6), row.pushedIp[i]) << row.what << " " << pc::cpu::ChipName(kChips[i]);
    }
  }
  // A segment load other than SS: a shadow on the 8086 only.
  for (int i = 0; i < 3; ++i) {
    Machine m(kChips[i], {0x8E, 0xC0, 0x90, 0x90});  // MOV ES,AX with IF set
    m.core->regs().flags |= pc::cpu::kIF;
    m.core->Run(1);
    m.core->SetInterruptLine(true);
    m.core->Run(2);
    uint16_t want = kChips[i] == Chip::I8086 ? 3 : 2;
    EXPECT_EQ(m.StackWord(kStackTop - 6), want) << pc::cpu::ChipName(kChips[i]);
  }
}

// A REP string instruction stops between elements for an interrupt, with
// IP back at the instruction for the IRET; the 8086 (and 80186) resumes at
// its last prefix only and so loses the segment override.
TEST(ChipDifferences, InterruptedRepResumesAtTheInstruction) {
  for (Chip chip : kChips) {
    // STI; ES: REP STOSB with CX = 5 and the line asserted throughout: the
    // shadow lets the string start, and it yields after one element.
    Machine m(chip, {0xFB, 0x26, 0xF3, 0xAA});
    m.core->regs().W(pc::cpu::kCX) = 5;
    m.core->SetInterruptLine(true);
    m.core->Run(3);  // STI, one element, the interrupt's HLT
    EXPECT_EQ(m.Reg(pc::cpu::kCX), 4) << pc::cpu::ChipName(chip);
    ASSERT_EQ(m.hooks.vectors, std::vector<int>{8}) << pc::cpu::ChipName(chip);
    uint16_t want = chip == Chip::I80286 ? 1 : 2;
    EXPECT_EQ(m.StackWord(kStackTop - 6), want) << pc::cpu::ChipName(chip);
  }
}

}  // namespace
