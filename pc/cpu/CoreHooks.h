// What the core asks of the machine around it. Called only for ports,
// interrupts, the coprocessor and the interrupt line, never once per
// instruction.
#pragma once

#include <cstdint>

namespace pc::cpu {

class Core;

enum class InterruptSource : uint8_t {
  Instruction,  // INT n, INT3, INTO taken: IP is after the instruction
  Exception,    // a CPU exception: IP is the return address the chip pushes
  External,     // the interrupt line, acknowledged at an instruction boundary
};

class CoreHooks {
 public:
  virtual ~CoreHooks() = default;
  virtual uint32_t PortIn(uint16_t port, int size) = 0;
  virtual void PortOut(uint16_t port, int size, uint32_t value) = 0;
  // Before the core vectors an interrupt through the guest's table: true if
  // the machine has taken it over (and set the registers as it wants them).
  virtual bool Interrupt(uint8_t /*vector*/, InterruptSource /*source*/) { return false; }
  // The interrupt line is asserted and IF allows it: the vector the
  // controller answers with, or -1 if the request went away.
  virtual int AcknowledgeInterrupt() { return -1; }
  // An x87 instruction (ESC opcode D8h-DFh with its ModR/M, memory operand
  // at seg:offset when mod != 3), when the core was built with a
  // coprocessor. True if it was executed; false stops the run as unhandled.
  virtual bool Escape(Core& /*core*/, uint16_t /*opcode*/, int /*seg*/, uint32_t /*offset*/) { return false; }
};

}  // namespace pc::cpu
