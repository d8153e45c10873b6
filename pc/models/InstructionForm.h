// What the count tables need to know of one decoded instruction: its form
// key (the table's row name) and the facts its clocks depend on.
#pragma once

#include <capstone/capstone.h>

#include <cstdint>
#include <string>

namespace pc {

// The eight general registers in encoding order (AX, CX, DX, BX, SP, BP,
// SI, DI); kNoReg where an address part is absent.
constexpr int8_t kNoReg = -1;

struct MemoryOperand {
  bool present = false;
  int8_t base = kNoReg, index = kNoReg;
  uint8_t scale = 1;  // of the index (32-bit addressing)
  bool wide = false;  // 32-bit addressing: the offset is not cut to 16 bits
  int32_t disp = 0;
  bool hasDisp = false;  // a displacement is encoded, [bp+0] included
  uint8_t size = 0;      // bytes
  bool segmentOverride = false;
  uint8_t transfers = 0;  // bus transfers of the operand: a read, a write or both
};

// The stack words (or doublewords) an instruction reads or writes: `count`
// transfers of `size` bytes at consecutive addresses from SP + `from`, SP
// as the instruction starts (LEAVE: from BP, which it first copies to SP).
struct StackAccess {
  uint8_t count = 0;
  uint8_t size = 2;
  int16_t from = 0;
  bool fromBp = false;
};

enum class Transfer : uint8_t { None, Jump, Conditional, Interrupt };

// An explicit operand as the step interpreter (BlockCharge) reads it.
struct FormOperand {
  enum Type : uint8_t { None, Reg, Imm, Mem, Other } type = None;
  int8_t reg = kNoReg;  // general register, encoding order
  bool high = false;
  uint8_t size = 0;
  int64_t imm = 0;
};

struct InstructionForm {
  std::string key;  // e.g. "mov r16,m16", "rep movsw", "jcc rel"
  unsigned id = 0;  // Capstone instruction id
  uint8_t length = 0;
  uint8_t components = 0;  // prefix and opcode bytes, ModR/M, SIB, one for the
                           // displacement, one for the immediate
  MemoryOperand mem;
  Transfer transfer = Transfer::None;
  bool x87 = false;  // an escape (D8h-DFh) instruction
  bool fwait = false;
  bool rep = false;
  bool shiftByCl = false;  // count in CL
  int32_t shiftImm = -1;   // immediate count, -1 if none
  uint8_t enterLevel = 0;
  // Registers (encoding order) and size of a MUL/IMUL/DIV/IDIV source
  // operand, kNoReg when it is in memory or absent.
  bool mulDiv = false;
  int8_t sourceReg = kNoReg;
  bool sourceHigh = false;  // AH, CH, DH, BH
  uint8_t operandSize = 2;  // of the instruction's first operand, bytes
  StackAccess stack;
  // The instruction moves SP by spDelta, fixed by its bytes (PUSH, CALL,
  // ADD SP,imm...); any other write to SP depends on the machine's state.
  bool movesSp = false;
  int32_t spDelta = 0;
  uint8_t opCount = 0;
  FormOperand ops[3];
};

// A Capstone register as a general register: its encoding index (kNoReg
// for any other register) and whether it is AH, CH, DH or BH.
struct GeneralReg {
  int8_t index = kNoReg;
  bool high = false;
};
GeneralReg GeneralOf(unsigned capstoneReg);

// 8086 effective-address time of a memory operand (0 without one).
uint32_t EffectiveAddressTime8086(const MemoryOperand& m);

// Fills the form of `in`, decoded with details on in 16-bit mode.
InstructionForm ClassifyInstruction(csh handle, const cs_insn& in);

}  // namespace pc
