// The core where a guest can push it: code it writes itself, an interrupt
// table placed past memory, an interrupt frame that does not fit.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "pc/cpu/Core.h"

namespace {

using pc::cpu::Chip;
using pc::cpu::Core;
using pc::cpu::CoreStop;

class Hooks final : public pc::cpu::CoreHooks {
 public:
  uint32_t PortIn(uint16_t, int) override { return 0xFF; }
  void PortOut(uint16_t, int, uint32_t) override {}
  int AcknowledgeInterrupt() override { return 0x08; }
};

struct Fixture {
  Fixture(Chip chip, std::vector<uint8_t> code) : memory(new uint8_t[Core::kMinMemory]()) {
    core = std::make_unique<Core>(Core::Config{chip}, memory.get(), Core::kMinMemory, hooks);
    for (size_t i = 0; i < code.size(); ++i) memory[0x10000 + i] = code[i];
    core->SetSegment(pc::cpu::kCS, 0x1000);
    core->SetSegment(pc::cpu::kDS, 0x1000);
    core->SetSegment(pc::cpu::kSS, 0x2000);
    core->regs().W(pc::cpu::kSP) = 0x100;
    core->regs().ip = 0;
  }
  std::unique_ptr<uint8_t[]> memory;
  Hooks hooks;
  std::unique_ptr<Core> core;
};

TEST(CoreEdges, CodeWrittenByTheGuestRunsAsWritten) {
  // MOV byte [0007h],40h turns the NOP at 0007h into INC AX before it runs.
  Fixture f(Chip::I8086, {0xC6, 0x06, 0x07, 0x00, 0x40, 0x90, 0x90, 0x90, 0xF4});
  EXPECT_EQ(f.core->Run(100), CoreStop::Halted);
  EXPECT_EQ(f.core->regs().W(pc::cpu::kAX), 1);
}

TEST(CoreEdges, CodeWrittenByTheHostRunsAsWritten) {
  Fixture f(Chip::I80286, {0x90, 0x90, 0xF4});
  f.core->Run(1);
  f.memory[0x10001] = 0x40;  // as a service writing guest code would
  EXPECT_EQ(f.core->Run(100), CoreStop::Halted);
  EXPECT_EQ(f.core->regs().W(pc::cpu::kAX), 1);
}

TEST(CoreEdges, InterruptTablePastMemoryReadsAsOnes) {
  // LIDT from 0010h: limit 03FFh, base FF0000h (past the 1 MiB + HMA); INT 21h.
  Fixture f(Chip::I80286, {0x0F, 0x01, 0x1E, 0x10, 0x00, 0xCD, 0x21});
  const uint8_t idtr[] = {0xFF, 0x03, 0x00, 0x00, 0xFF};
  for (int i = 0; i < 5; ++i) f.memory[0x10010 + i] = idtr[i];
  f.core->SetA20(true);  // else the address wraps into memory at 1 MiB
  f.core->Run(2);
  EXPECT_EQ(f.core->regs().sel[pc::cpu::kCS], 0xFFFF);
  EXPECT_EQ(f.core->regs().ip, 0xFFFFu);
}

TEST(CoreEdges, InterruptFrameThatDoesNotFitIsAFaultNotACrash) {
  // 80286, SP = 1: the external interrupt's first push is a word at FFFFh.
  Fixture f(Chip::I80286, {0x90, 0x90});
  f.core->regs().W(pc::cpu::kSP) = 1;
  f.core->regs().flags |= pc::cpu::kIF;
  f.core->SetInterruptLine(true);
  EXPECT_EQ(f.core->Run(5), CoreStop::Unhandled);
  EXPECT_FALSE(f.core->UnhandledText().empty());
}

}  // namespace
