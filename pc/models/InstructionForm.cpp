#include "pc/models/InstructionForm.h"

#include <algorithm>

namespace pc {
namespace {

bool IsSegment(x86_reg r) {
  return r == X86_REG_CS || r == X86_REG_DS || r == X86_REG_ES || r == X86_REG_SS || r == X86_REG_FS || r == X86_REG_GS;
}

bool IsX87Register(x86_reg r) { return r >= X86_REG_ST0 && r <= X86_REG_ST7; }

bool IsShift(unsigned id) {
  switch (id) {
    case X86_INS_SHL:
    case X86_INS_SAL:
    case X86_INS_SHR:
    case X86_INS_SAR:
    case X86_INS_ROL:
    case X86_INS_ROR:
    case X86_INS_RCL:
    case X86_INS_RCR:
    case X86_INS_SHLD:
    case X86_INS_SHRD: return true;
    default: return false;
  }
}

bool IsString(unsigned id) {
  switch (id) {
    case X86_INS_MOVSB:
    case X86_INS_MOVSW:
    case X86_INS_MOVSD:
    case X86_INS_STOSB:
    case X86_INS_STOSW:
    case X86_INS_STOSD:
    case X86_INS_LODSB:
    case X86_INS_LODSW:
    case X86_INS_LODSD:
    case X86_INS_SCASB:
    case X86_INS_SCASW:
    case X86_INS_SCASD:
    case X86_INS_CMPSB:
    case X86_INS_CMPSW:
    case X86_INS_CMPSD:
    case X86_INS_INSB:
    case X86_INS_INSW:
    case X86_INS_INSD:
    case X86_INS_OUTSB:
    case X86_INS_OUTSW:
    case X86_INS_OUTSD: return true;
    default: return false;
  }
}

bool IsConditional(unsigned id) {
  switch (id) {
    case X86_INS_JAE:
    case X86_INS_JA:
    case X86_INS_JBE:
    case X86_INS_JB:
    case X86_INS_JE:
    case X86_INS_JGE:
    case X86_INS_JG:
    case X86_INS_JLE:
    case X86_INS_JL:
    case X86_INS_JNE:
    case X86_INS_JNO:
    case X86_INS_JNP:
    case X86_INS_JNS:
    case X86_INS_JO:
    case X86_INS_JP:
    case X86_INS_JS:
    case X86_INS_JCXZ:
    case X86_INS_JECXZ:
    case X86_INS_LOOP:
    case X86_INS_LOOPE:
    case X86_INS_LOOPNE: return true;
    default: return false;
  }
}

bool IsJcc(unsigned id) {
  return IsConditional(id) && id != X86_INS_JCXZ && id != X86_INS_JECXZ && id != X86_INS_LOOP && id != X86_INS_LOOPE &&
         id != X86_INS_LOOPNE;
}

Transfer TransferOf(unsigned id) {
  if (IsConditional(id)) return Transfer::Conditional;
  switch (id) {
    case X86_INS_JMP:
    case X86_INS_LJMP:
    case X86_INS_CALL:
    case X86_INS_LCALL:
    case X86_INS_RET:
    case X86_INS_RETF:
    case X86_INS_IRET:
    case X86_INS_IRETD: return Transfer::Jump;
    case X86_INS_INT:
    case X86_INS_INT3:
    case X86_INS_INTO: return Transfer::Interrupt;
    default: return Transfer::None;
  }
}

const char* RegisterKind(uint8_t size) { return size == 1 ? "r8" : size == 4 ? "r32" : "r16"; }

// Short forms with the accumulator implied by the opcode.
bool AccumulatorForm(uint8_t op) {
  if (op < 0x40 && (op & 0x06) == 0x04) return true;  // ALU AL/AX,imm
  return (op >= 0xA0 && op <= 0xA3) || op == 0xA8 || op == 0xA9 || (op >= 0x91 && op <= 0x97) ||
         (op >= 0xE4 && op <= 0xE7) || (op >= 0xEC && op <= 0xEF);
}

// The stack accesses and SP change of the instructions that push or pop.
// INTO is left out: whether it pushes is known only after it ran.
void StackOf(const cs_insn& in, InstructionForm& f) {
  const cs_x86& x = in.detail->x86;
  const int w = x.prefix[2] == X86_PREFIX_OPSIZE ? 4 : 2;  // operand size
  auto pushes = [&](int words, int size) {
    f.stack = {uint8_t(words), uint8_t(size), int16_t(-words * size), false};
    f.movesSp = true;
    f.spDelta = -words * size;
  };
  auto pops = [&](int words, int size, int32_t extra = 0) {
    f.stack = {uint8_t(words), uint8_t(size), 0, false};
    f.movesSp = true;
    f.spDelta = words * size + extra;
  };
  const int32_t imm = x.op_count > 0 && x.operands[0].type == X86_OP_IMM ? int32_t(x.operands[0].imm) : 0;
  switch (in.id) {
    case X86_INS_PUSH:
      pushes(1,
             x.operands[0].type == X86_OP_REG && GeneralOf(x.operands[0].reg).index == kNoReg ? w : x.operands[0].size);
      break;
    case X86_INS_POP:
      if (x.operands[0].type == X86_OP_REG && GeneralOf(x.operands[0].reg).index == 4) {
        f.stack = {1, uint8_t(x.operands[0].size), 0, false};  // SP from the stack
        break;
      }
      pops(1,
           x.operands[0].type == X86_OP_REG && GeneralOf(x.operands[0].reg).index == kNoReg ? w : x.operands[0].size);
      break;
    case X86_INS_PUSHF: pushes(1, 2); break;
    case X86_INS_PUSHFD: pushes(1, 4); break;
    case X86_INS_POPF: pops(1, 2); break;
    case X86_INS_POPFD: pops(1, 4); break;
    case X86_INS_PUSHAW: pushes(8, 2); break;
    case X86_INS_PUSHAL: pushes(8, 4); break;
    case X86_INS_POPAW: pops(8, 2); break;
    case X86_INS_POPAL: pops(8, 4); break;
    case X86_INS_CALL: pushes(1, w); break;
    case X86_INS_LCALL: pushes(2, w); break;
    case X86_INS_RET: pops(1, w, imm); break;
    case X86_INS_RETF: pops(2, w, imm); break;
    case X86_INS_IRET: pops(3, 2); break;
    case X86_INS_IRETD: pops(3, 4); break;
    case X86_INS_INT:
    case X86_INS_INT1:
    case X86_INS_INT3: pushes(3, 2); break;
    case X86_INS_ENTER: {
      // BP, the outer frame pointers and the new one, then the locals.
      const int level = x.op_count > 1 ? int(x.operands[1].imm & 31) : 0;
      pushes(level + 1, w);
      f.spDelta -= int32_t(x.operands[0].imm & 0xFFFF);
      break;
    }
    case X86_INS_LEAVE: f.stack = {1, uint8_t(w), 0, true}; break;
    case X86_INS_ADD:
    case X86_INS_SUB:
      if (x.op_count == 2 && x.operands[0].type == X86_OP_REG && GeneralOf(x.operands[0].reg).index == 4 &&
          x.operands[1].type == X86_OP_IMM) {
        f.movesSp = true;
        f.spDelta = in.id == X86_INS_ADD ? int32_t(x.operands[1].imm) : -int32_t(x.operands[1].imm);
      }
      break;
    default: break;
  }
}

}  // namespace

GeneralReg GeneralOf(unsigned r) {
  switch (r) {
    case X86_REG_AL:
    case X86_REG_AX:
    case X86_REG_EAX: return {0, false};
    case X86_REG_CL:
    case X86_REG_CX:
    case X86_REG_ECX: return {1, false};
    case X86_REG_DL:
    case X86_REG_DX:
    case X86_REG_EDX: return {2, false};
    case X86_REG_BL:
    case X86_REG_BX:
    case X86_REG_EBX: return {3, false};
    case X86_REG_SP:
    case X86_REG_ESP: return {4, false};
    case X86_REG_BP:
    case X86_REG_EBP: return {5, false};
    case X86_REG_SI:
    case X86_REG_ESI: return {6, false};
    case X86_REG_DI:
    case X86_REG_EDI: return {7, false};
    case X86_REG_AH: return {0, true};
    case X86_REG_CH: return {1, true};
    case X86_REG_DH: return {2, true};
    case X86_REG_BH: return {3, true};
    default: return {};
  }
}

uint32_t EffectiveAddressTime8086(const MemoryOperand& m) {
  if (!m.present) return 0;
  const bool base = m.base != kNoReg, index = m.index != kNoReg;
  uint32_t ea;
  if (base && index) {
    // BP+DI and BX+SI take one clock less than BP+SI and BX+DI.
    const bool fast = (m.base == 5 && m.index == 7) || (m.base == 3 && m.index == 6);
    ea = (fast ? 7 : 8) + (m.hasDisp ? 4 : 0);
  } else if (base || index) {
    ea = m.hasDisp ? 9 : 5;
  } else {
    ea = 6;
  }
  return ea + (m.segmentOverride ? 2 : 0);
}

InstructionForm ClassifyInstruction(csh handle, const cs_insn& in) {
  const cs_x86& x = in.detail->x86;
  InstructionForm f;
  f.id = in.id;
  f.length = uint8_t(in.size);
  f.transfer = TransferOf(in.id);
  f.fwait = in.id == X86_INS_WAIT;
  f.rep = IsString(in.id) && (x.prefix[0] == X86_PREFIX_REP || x.prefix[0] == X86_PREFIX_REPNE);
  f.mulDiv = in.id == X86_INS_MUL || in.id == X86_INS_DIV || in.id == X86_INS_IDIV ||
             (in.id == X86_INS_IMUL && x.op_count == 1);

  // Prefixes and opcode bytes up to the ModR/M (or the whole instruction
  // without displacement and immediate).
  uint8_t opcodeAt = 0;
  while (opcodeAt < in.size) {
    const uint8_t b = in.bytes[opcodeAt];
    if (b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65 || b == 0x66 || b == 0x67 ||
        b == 0xF0 || b == 0xF2 || b == 0xF3)
      ++opcodeAt;
    else break;
  }
  const uint8_t op = opcodeAt < in.size ? in.bytes[opcodeAt] : 0;
  f.x87 = op >= 0xD8 && op <= 0xDF;
  // Capstone's sizes are checked against the instruction: for a direct far
  // pointer it gives only the segment word as the immediate.
  auto within = [&](uint8_t offset, uint8_t size) {
    return uint8_t(offset && offset < in.size ? std::min<unsigned>(size, in.size - offset) : 0);
  };
  const uint8_t dispBytes = within(x.encoding.disp_offset, x.encoding.disp_size);
  const uint8_t immBytes = within(x.encoding.imm_offset, x.encoding.imm_size);
  const bool farPointer = op == 0x9A || op == 0xEA;  // CALL/JMP ptr16:16: one immediate
  f.components = farPointer ? uint8_t(opcodeAt + 2)
                            : uint8_t(in.size - dispBytes - immBytes + (dispBytes ? 1 : 0) + (immBytes ? 1 : 0));

  std::string name = cs_insn_name(handle, in.id);
  if (f.rep) name = (x.prefix[0] == X86_PREFIX_REPNE ? "repne " : "rep ") + name;
  if (IsJcc(in.id)) name = "jcc";
  f.key = name;
  if (x.op_count > 0) f.operandSize = x.operands[0].size ? x.operands[0].size : 2;
  f.opCount = uint8_t(x.op_count < 3 ? x.op_count : 3);
  for (int i = 0; i < f.opCount; ++i) {
    const cs_x86_op& o = x.operands[i];
    FormOperand& d = f.ops[i];
    d.size = o.size;
    if (o.type == X86_OP_REG) {
      const GeneralReg g = GeneralOf(o.reg);
      d.type = g.index == kNoReg ? FormOperand::Other : FormOperand::Reg;
      d.reg = g.index;
      d.high = g.high;
    } else if (o.type == X86_OP_IMM) {
      d.type = FormOperand::Imm;
      d.imm = o.imm;
    } else if (o.type == X86_OP_MEM) {
      d.type = FormOperand::Mem;
    } else {
      d.type = FormOperand::Other;
    }
  }
  StackOf(in, f);
  if (IsString(in.id)) return f;  // the operands are implied

  const bool acc = AccumulatorForm(op) && opcodeAt + 1 == in.size - immBytes - dispBytes;
  const bool far = in.id == X86_INS_LCALL || in.id == X86_INS_LJMP;
  std::string operands;
  for (int i = 0; i < x.op_count; ++i) {
    const cs_x86_op& o = x.operands[i];
    std::string kind;
    switch (o.type) {
      case X86_OP_REG:
        if (IsSegment(o.reg)) kind = "sreg";
        else if (IsX87Register(o.reg)) kind = "st";
        else if (o.reg == X86_REG_CL && i > 0 && IsShift(in.id)) kind = "cl", f.shiftByCl = true;
        else if (o.reg == X86_REG_DX && (in.id == X86_INS_IN || in.id == X86_INS_OUT)) kind = "dx";
        else if (acc && GeneralOf(o.reg).index == 0 && !GeneralOf(o.reg).high) kind = "acc";
        else kind = RegisterKind(o.size);
        if (f.mulDiv) {
          const GeneralReg g = GeneralOf(o.reg);
          f.sourceReg = g.index;
          f.sourceHigh = g.high;
        }
        break;
      case X86_OP_MEM:
        if (op >= 0xA0 && op <= 0xA3) {
          kind = "moffs";
        } else {
          kind = "m" + std::to_string(unsigned(o.size) * 8);
        }
        f.mem.present = true;
        f.mem.base = GeneralOf(x86_reg(o.mem.base)).index;
        f.mem.index = GeneralOf(x86_reg(o.mem.index)).index;
        f.mem.disp = int32_t(o.mem.disp);
        f.mem.hasDisp = o.mem.disp != 0 || (x.modrm >> 6) == 1 || (x.modrm >> 6) == 2;
        f.mem.scale = uint8_t(o.mem.scale > 0 ? o.mem.scale : 1);
        f.mem.wide = x.prefix[3] == X86_PREFIX_ADDRSIZE;
        // Capstone 4 gives FNSTSW's operand as a doubleword; it stores a word.
        f.mem.size = in.id == X86_INS_FNSTSW ? 2 : o.size;
        f.mem.segmentOverride = x.prefix[1] != 0;
        // Capstone marks LEA's operand read; LEA only computes the address.
        if (in.id != X86_INS_LEA)
          f.mem.transfers = uint8_t((o.access & CS_AC_READ ? 1 : 0) + (o.access & CS_AC_WRITE ? 1 : 0));
        break;
      case X86_OP_IMM:
        if (f.transfer != Transfer::None && in.id != X86_INS_INT && in.id != X86_INS_RET && in.id != X86_INS_RETF) {
          kind = far ? "ptr" : "rel";
        } else if (immBytes == 0) {
          kind = std::to_string(o.imm);  // the shift by 1 of D0h-D3h
        } else {
          kind = immBytes == 1 ? "imm8" : immBytes == 4 ? "imm32" : "imm16";
        }
        if (IsShift(in.id) && i > 0) f.shiftImm = int32_t(o.imm);
        if (in.id == X86_INS_ENTER && i == 1) f.enterLevel = uint8_t(o.imm);
        break;
      default: kind = "?";
    }
    if (far && kind == "ptr" && i > 0) continue;  // segment and offset are one pointer
    operands += (operands.empty() ? " " : ",") + kind;
  }
  f.key += operands;
  return f;
}

}  // namespace pc
