// A bare 16-bit x86 in real mode on Unicorn, for running pieces of the DOS
// program's NASM by themselves: 1 MiB of memory, registers in and out, the
// x87 state in and out, a record of every instruction executed and of every
// interrupt.
#pragma once
#include <unicorn/unicorn.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/FpuImage.h"

namespace takttest {

struct ExecutedInstruction {
  uint16_t Offset;  // IP
  uint8_t Size;
  uint16_t Flags;  // as the instruction found them
};

// How a CallNear ended.
struct CallOutcome {
  bool Returned = false;  // the routine returned to its caller
  int Interrupt = -1;     // else the vector of the INT that stopped it
  std::string Error;      // else what the engine reported
};

class RealModeCpu {
 public:
  RealModeCpu();
  ~RealModeCpu();
  RealModeCpu(const RealModeCpu&) = delete;
  RealModeCpu& operator=(const RealModeCpu&) = delete;

  void Write(uint16_t segment, uint16_t offset, const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> Read(uint16_t segment, uint16_t offset, uint16_t count) const;
  uint16_t ReadWord(uint16_t segment, uint16_t offset) const;
  uint16_t Reg(int ucRegister) const;
  void SetReg(int ucRegister, uint16_t value);
  uint16_t Flags() const { return Reg(UC_X86_REG_FLAGS); }

  // Runs CS:from until CS:until is reached (not executed), at most
  // `maxInstructions`; records the instructions of code segment `cs` when
  // tracing is on. Returns the engine's status as text, empty on success.
  // Unicorn looks for the stop address when it translates code and keeps
  // translations from run to run, so a stop address must be one that other
  // runs on the same object never execute.
  std::string Run(uint16_t cs, uint16_t from, uint16_t until, uint64_t maxInstructions = 100000);
  // The record costs a hook call per instruction, so it is kept only on
  // demand; turn it on before the first Run.
  void Trace(bool on);

  // Calls the near routine at cs:target with the registers as set and the
  // x87 state `fpu` (FRSTOR), and puts the x87 state it leaves back into
  // `fpu` (FNSAVE) when it returns. The calling code lies at the top of the
  // code segment: an image there must end below CallAreaStart.
  CallOutcome CallNear(uint16_t cs, uint16_t target, FpuImage& fpu, uint64_t maxInstructions = 100000);
  static constexpr uint16_t CallAreaStart = 0xE000;
  // The return address a routine called by CallNear finds on the stack.
  static uint16_t CallReturnOffset();

  // Interrupts that the test serves itself: `service` is called for every
  // INT with its vector; true goes on after the INT, false stops the run
  // there (as every INT does without a service).
  void ServeInterrupts(std::function<bool(uint32_t vector)> service) { service_ = std::move(service); }
  // Byte writes to ports, as OUT makes them.
  void ServePortWrites(std::function<void(uint16_t port, uint8_t value)> service);

  const std::vector<ExecutedInstruction>& Executed() const { return executed_; }
  const std::vector<uint32_t>& Interrupts() const { return interrupts_; }

 private:
  static void OnCode(uc_engine* uc, uint64_t address, uint32_t size, void* self);
  static void OnInterrupt(uc_engine* uc, uint32_t number, void* self);
  static void OnOut(uc_engine* uc, uint32_t port, int size, uint32_t value, void* self);

  uc_engine* uc_ = nullptr;
  uc_hook codeHook_{}, interruptHook_{}, outHook_{};
  bool trace_ = false;
  uint32_t traceBase_ = 0;
  std::vector<ExecutedInstruction> executed_;
  std::vector<uint32_t> interrupts_;
  std::vector<uint16_t> callSegments_;  // code segments that hold the calling code
  std::function<bool(uint32_t)> service_;
  std::function<void(uint16_t, uint8_t)> portService_;
};

// The x87 state after FNINIT: 64-bit precision, round to nearest, every
// exception masked, the stack empty.
FpuImage InitialFpu();

constexpr uint16_t FlagCarry = 0x0001;
constexpr uint16_t FlagZero = 0x0040;
constexpr uint16_t FlagInterrupt = 0x0200;

}  // namespace takttest
