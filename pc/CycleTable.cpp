#include "pc/CycleTable.h"

#include <capstone/capstone.h>

#include <stdexcept>

namespace pc {
namespace {

// Published clock counts: the 8086 and 80286 user's manuals. Where the manual
// gives a range (multiply, divide) the lower bound is used; where it adds
// "m" (bytes of the next instruction, 80286) m is taken as 1; an 8086 shift
// by CL or by an immediate adds 4 per bit, with CL taken as 1.
struct Cost {
  uint32_t cycles;
  uint32_t notTaken;  // conditional branches only
  bool listed;
};

enum class Op { None, Reg, Seg, Mem, Imm };

Op Kind(const cs_x86_op& op) {
  switch (op.type) {
    case X86_OP_REG:
      return (op.reg == X86_REG_CS || op.reg == X86_REG_DS || op.reg == X86_REG_ES ||
              op.reg == X86_REG_SS || op.reg == X86_REG_FS || op.reg == X86_REG_GS)
                 ? Op::Seg
                 : Op::Reg;
    case X86_OP_MEM: return Op::Mem;
    case X86_OP_IMM: return Op::Imm;
    default: return Op::None;
  }
}

// 8086 effective-address time.
uint32_t Ea8086(const cs_x86& x) {
  for (int i = 0; i < x.op_count; ++i) {
    if (x.operands[i].type != X86_OP_MEM) continue;
    const x86_op_mem& m = x.operands[i].mem;
    const bool base = m.base != X86_REG_INVALID, index = m.index != X86_REG_INVALID;
    const bool disp = m.disp != 0 || (!base && !index);
    uint32_t ea;
    if (base && index) {
      const bool fast = (m.base == X86_REG_BP && m.index == X86_REG_DI) ||
                        (m.base == X86_REG_BX && m.index == X86_REG_SI);
      ea = (fast ? 7 : 8) + (disp ? 4 : 0);
    } else if (base || index) {
      ea = disp ? 9 : 5;
    } else {
      ea = 6;
    }
    if (x.prefix[1] != 0) ea += 2;  // segment override
    return ea;
  }
  return 0;
}

bool IsAlu(unsigned id) {
  switch (id) {
    case X86_INS_ADD: case X86_INS_ADC: case X86_INS_SUB: case X86_INS_SBB:
    case X86_INS_AND: case X86_INS_OR: case X86_INS_XOR: case X86_INS_CMP:
      return true;
    default: return false;
  }
}

bool IsShift(unsigned id) {
  switch (id) {
    case X86_INS_SHL: case X86_INS_SAL: case X86_INS_SHR: case X86_INS_SAR:
    case X86_INS_ROL: case X86_INS_ROR: case X86_INS_RCL: case X86_INS_RCR:
      return true;
    default: return false;
  }
}

bool IsConditional(unsigned id) {
  switch (id) {
    case X86_INS_JAE: case X86_INS_JA: case X86_INS_JBE: case X86_INS_JB: case X86_INS_JCXZ:
    case X86_INS_JECXZ: case X86_INS_JE: case X86_INS_JGE: case X86_INS_JG: case X86_INS_JLE:
    case X86_INS_JL: case X86_INS_JNE: case X86_INS_JNO: case X86_INS_JNP: case X86_INS_JNS:
    case X86_INS_JO: case X86_INS_JP: case X86_INS_JS: case X86_INS_LOOP: case X86_INS_LOOPE:
    case X86_INS_LOOPNE:
      return true;
    default: return false;
  }
}

struct Shape {
  Op a = Op::None, b = Op::None;
  int n = 0;
  bool byte = false;       // 8-bit operation
  bool mem = false;
  bool rep = false;
  bool accDirect = false;  // MOV AL/AX with a direct address (A0h-A3h)
  bool accImm = false;     // ALU AL/AX, immediate (short form)
  int64_t imm = 0;
};

Shape ShapeOf(const cs_insn& in) {
  const cs_x86& x = in.detail->x86;
  Shape s;
  s.n = x.op_count;
  if (s.n > 0) s.a = Kind(x.operands[0]);
  if (s.n > 1) s.b = Kind(x.operands[1]);
  for (int i = 0; i < x.op_count; ++i) {
    if (x.operands[i].type == X86_OP_MEM) s.mem = true;
    if (x.operands[i].type == X86_OP_IMM) s.imm = x.operands[i].imm;
  }
  s.byte = s.n > 0 && x.operands[0].size == 1;
  s.rep = x.prefix[0] == X86_PREFIX_REP || x.prefix[0] == X86_PREFIX_REPNE;
  uint8_t op = x.opcode[0];
  s.accDirect = in.id == X86_INS_MOV && op >= 0xA0 && op <= 0xA3;
  s.accImm = (op & 0xC6) == 0x04 && op < 0x40;  // 04/05, 0C/0D, ... 3C/3D
  return s;
}

Cost Cost8086(const cs_insn& in) {
  const cs_x86& x = in.detail->x86;
  const Shape s = ShapeOf(in);
  const uint32_t ea = Ea8086(x);
  const unsigned id = in.id;
  auto c = [](uint32_t v) { return Cost{v, 0, true}; };
  if (id == X86_INS_MOV) {
    if (s.accDirect) return c(10);
    if (s.a == Op::Seg || s.b == Op::Seg) return c(s.mem ? (s.a == Op::Mem ? 9 : 8) + ea : 2);
    if (s.a == Op::Reg && s.b == Op::Reg) return c(2);
    if (s.a == Op::Reg && s.b == Op::Mem) return c(8 + ea);
    if (s.a == Op::Mem && s.b == Op::Reg) return c(9 + ea);
    if (s.a == Op::Reg && s.b == Op::Imm) return c(4);
    if (s.a == Op::Mem && s.b == Op::Imm) return c(10 + ea);
  }
  if (IsAlu(id)) {
    const bool cmp = id == X86_INS_CMP;
    if (s.a == Op::Reg && s.b == Op::Reg) return c(3);
    if (s.a == Op::Reg && s.b == Op::Mem) return c(9 + ea);
    if (s.a == Op::Mem && s.b == Op::Reg) return c((cmp ? 9 : 16) + ea);
    if (s.a == Op::Reg && s.b == Op::Imm) return c(4);
    if (s.a == Op::Mem && s.b == Op::Imm) return c((cmp ? 10 : 17) + ea);
  }
  if (id == X86_INS_TEST) {
    if (s.a == Op::Reg && s.b == Op::Reg) return c(3);
    if (s.mem && s.b != Op::Imm) return c(9 + ea);
    if (s.a == Op::Reg && s.b == Op::Imm) return c(x.opcode[0] == 0xA8 || x.opcode[0] == 0xA9 ? 4 : 5);
    if (s.a == Op::Mem && s.b == Op::Imm) return c(11 + ea);
  }
  if (id == X86_INS_INC || id == X86_INS_DEC) return c(s.mem ? 15 + ea : (s.byte ? 3 : 2));
  if (id == X86_INS_NEG || id == X86_INS_NOT) return c(s.mem ? 16 + ea : 3);
  if (IsShift(id)) {
    const bool one = s.n < 2 || (s.b == Op::Imm && s.imm == 1);
    const uint32_t bits = s.b == Op::Imm ? uint32_t(s.imm & 31) : 1;
    if (one) return c(s.mem ? 15 + ea : 2);
    return c((s.mem ? 20 + ea : 8) + 4 * bits);
  }
  switch (id) {
    case X86_INS_MUL: return c(s.byte ? (s.mem ? 76 + ea : 70) : (s.mem ? 124 + ea : 118));
    case X86_INS_IMUL:
      if (s.n == 1) return c(s.byte ? (s.mem ? 86 + ea : 80) : (s.mem ? 134 + ea : 128));
      break;
    case X86_INS_DIV: return c(s.byte ? (s.mem ? 86 + ea : 80) : (s.mem ? 150 + ea : 144));
    case X86_INS_IDIV: return c(s.byte ? (s.mem ? 107 + ea : 101) : (s.mem ? 171 + ea : 165));
    case X86_INS_PUSH:
      if (s.a == Op::Reg) return c(11);
      if (s.a == Op::Seg) return c(10);
      if (s.a == Op::Mem) return c(16 + ea);
      break;
    case X86_INS_POP:
      if (s.a == Op::Reg || s.a == Op::Seg) return c(8);
      if (s.a == Op::Mem) return c(17 + ea);
      break;
    case X86_INS_PUSHF: return c(10);
    case X86_INS_POPF: return c(8);
    case X86_INS_XCHG:
      if (s.mem) return c(17 + ea);
      return c(x.opcode[0] >= 0x90 && x.opcode[0] <= 0x97 ? 3 : 4);
    case X86_INS_LEA: return c(2 + ea);
    case X86_INS_LDS: case X86_INS_LES: return c(16 + ea);
    case X86_INS_CBW: return c(2);
    case X86_INS_CWD: return c(5);
    case X86_INS_LAHF: case X86_INS_SAHF: return c(4);
    case X86_INS_CLC: case X86_INS_STC: case X86_INS_CMC: case X86_INS_CLD: case X86_INS_STD:
    case X86_INS_CLI: case X86_INS_STI: case X86_INS_HLT:
      return c(2);
    case X86_INS_NOP: return c(3);
    case X86_INS_XLATB: return c(11);
    case X86_INS_JMP:
      if (s.a == Op::Imm) return c(15);
      if (s.a == Op::Reg) return c(11);
      return c(18 + ea);
    case X86_INS_LJMP: return c(s.mem ? 24 + ea : 15);
    case X86_INS_CALL:
      if (s.a == Op::Imm) return c(19);
      if (s.a == Op::Reg) return c(16);
      return c(21 + ea);
    case X86_INS_LCALL: return c(s.mem ? 37 + ea : 28);
    case X86_INS_RET: return c(s.n ? 12 : 8);
    case X86_INS_RETF: return c(s.n ? 17 : 18);
    case X86_INS_INT: return c(51);
    case X86_INS_INT3: return c(52);
    case X86_INS_INTO: return Cost{53, 4, true};
    case X86_INS_IRET: return c(24);
    case X86_INS_IN: return c(s.b == Op::Imm ? 10 : 8);
    case X86_INS_OUT: return c(s.a == Op::Imm ? 10 : 8);
    case X86_INS_MOVSB: case X86_INS_MOVSW: return c(s.rep ? 17 : 18);
    case X86_INS_STOSB: case X86_INS_STOSW: return c(s.rep ? 10 : 11);
    case X86_INS_LODSB: case X86_INS_LODSW: return c(s.rep ? 13 : 12);
    case X86_INS_CMPSB: case X86_INS_CMPSW: return c(22);
    case X86_INS_SCASB: case X86_INS_SCASW: return c(15);
    case X86_INS_LOOP: return Cost{17, 5, true};
    case X86_INS_LOOPE: return Cost{18, 6, true};
    case X86_INS_LOOPNE: return Cost{19, 5, true};
    case X86_INS_JCXZ: return Cost{18, 6, true};
    default:
      if (IsConditional(id)) return Cost{16, 4, true};
      break;
  }
  return Cost{10, 10, false};
}

Cost Cost80286(const cs_insn& in) {
  const Shape s = ShapeOf(in);
  const unsigned id = in.id;
  auto c = [](uint32_t v) { return Cost{v, 0, true}; };
  if (id == X86_INS_MOV) {
    if (s.accDirect) return c(s.a == Op::Mem ? 3 : 5);
    if (s.a == Op::Seg || s.b == Op::Seg) return c(s.mem ? (s.a == Op::Mem ? 3 : 5) : 2);
    if (s.a == Op::Reg && s.b == Op::Reg) return c(2);
    if (s.a == Op::Reg && s.b == Op::Mem) return c(5);
    if (s.a == Op::Mem && s.b == Op::Reg) return c(3);
    if (s.a == Op::Reg && s.b == Op::Imm) return c(2);
    if (s.a == Op::Mem && s.b == Op::Imm) return c(3);
  }
  if (IsAlu(id)) {
    const bool cmp = id == X86_INS_CMP;
    if (s.a == Op::Reg && s.b == Op::Reg) return c(2);
    if (s.a == Op::Reg && s.b == Op::Mem) return c(cmp ? 6 : 7);
    if (s.a == Op::Mem && s.b == Op::Reg) return c(7);
    if (s.a == Op::Reg && s.b == Op::Imm) return c(3);
    if (s.a == Op::Mem && s.b == Op::Imm) return c(cmp ? 6 : 7);
  }
  if (id == X86_INS_TEST) {
    if (s.a == Op::Reg && s.b == Op::Reg) return c(2);
    if (s.mem) return c(6);
    return c(3);
  }
  if (id == X86_INS_INC || id == X86_INS_DEC || id == X86_INS_NEG || id == X86_INS_NOT)
    return c(s.mem ? 7 : 2);
  if (IsShift(id)) {
    const bool one = s.n < 2 || (s.b == Op::Imm && s.imm == 1);
    const uint32_t bits = s.b == Op::Imm ? uint32_t(s.imm & 31) : 1;
    if (one) return c(s.mem ? 7 : 2);
    return c((s.mem ? 8 : 5) + bits);
  }
  switch (id) {
    case X86_INS_MUL: return c(s.byte ? (s.mem ? 16 : 13) : (s.mem ? 24 : 21));
    case X86_INS_IMUL:
      if (s.n == 1) return c(s.byte ? (s.mem ? 16 : 13) : (s.mem ? 24 : 21));
      return c(s.mem ? 24 : 21);
    case X86_INS_DIV: return c(s.byte ? (s.mem ? 17 : 14) : (s.mem ? 25 : 22));
    case X86_INS_IDIV: return c(s.byte ? (s.mem ? 20 : 17) : (s.mem ? 28 : 25));
    case X86_INS_PUSH: return c(s.a == Op::Mem ? 5 : 3);
    case X86_INS_POP: return c(5);
    case X86_INS_PUSHF: return c(3);
    case X86_INS_POPF: return c(5);
    case X86_INS_PUSHAW: return c(17);
    case X86_INS_POPAW: return c(19);
    case X86_INS_XCHG: return c(s.mem ? 5 : 3);
    case X86_INS_LEA: return c(3);
    case X86_INS_LDS: case X86_INS_LES: return c(7);
    case X86_INS_CBW: case X86_INS_CWD: case X86_INS_LAHF: case X86_INS_SAHF: return c(2);
    case X86_INS_CLC: case X86_INS_STC: case X86_INS_CMC: case X86_INS_CLD: case X86_INS_STD:
    case X86_INS_STI: case X86_INS_HLT:
      return c(2);
    case X86_INS_CLI: return c(3);
    case X86_INS_NOP: return c(3);
    case X86_INS_XLATB: return c(5);
    case X86_INS_JMP: return c(s.a == Op::Mem ? 12 : 8);
    case X86_INS_LJMP: return c(s.mem ? 16 : 12);
    case X86_INS_CALL: return c(s.a == Op::Mem ? 12 : 8);
    case X86_INS_LCALL: return c(s.mem ? 17 : 14);
    case X86_INS_RET: return c(12);
    case X86_INS_RETF: return c(16);
    case X86_INS_INT: case X86_INS_INT3: return c(24);
    case X86_INS_INTO: return Cost{25, 3, true};
    case X86_INS_IRET: return c(18);
    case X86_INS_IN: return c(5);
    case X86_INS_OUT: return c(3);
    case X86_INS_MOVSB: case X86_INS_MOVSW: return c(s.rep ? 4 : 5);
    case X86_INS_STOSB: case X86_INS_STOSW: return c(3);
    case X86_INS_LODSB: case X86_INS_LODSW: return c(s.rep ? 4 : 5);
    case X86_INS_CMPSB: case X86_INS_CMPSW: return c(s.rep ? 9 : 8);
    case X86_INS_SCASB: case X86_INS_SCASW: return c(s.rep ? 8 : 7);
    case X86_INS_ENTER: return c(11);
    case X86_INS_LEAVE: return c(5);
    case X86_INS_BOUND: return c(13);
    case X86_INS_LOOP: return Cost{9, 4, true};
    case X86_INS_LOOPE: case X86_INS_LOOPNE: return Cost{9, 4, true};
    case X86_INS_JCXZ: return Cost{9, 4, true};
    default:
      if (IsConditional(id)) return Cost{8, 3, true};
      break;
  }
  return Cost{5, 5, false};
}

}  // namespace

CycleTable::CycleTable(CpuModel model) : model_(model) {
  csh h;
  if (cs_open(CS_ARCH_X86, CS_MODE_16, &h) != CS_ERR_OK) throw std::runtime_error("capstone: cannot open");
  cs_option(h, CS_OPT_DETAIL, CS_OPT_ON);
  handle_ = h;
}

CycleTable::~CycleTable() {
  csh h = handle_;
  cs_close(&h);
}

uint32_t CycleTable::DefaultCost() const {
  return model_ == CpuModel::Uniform ? 1 : model_ == CpuModel::I8086 ? 10 : 5;
}

std::string CycleTable::Mnemonic(uint16_t id) const {
  const char* name = cs_insn_name(handle_, id);
  return name ? name : "?";
}

BlockCost CycleTable::Analyse(const uint8_t* code, uint32_t linear, uint32_t size) const {
  BlockCost block;
  block.fallthrough = linear + size;
  cs_insn* insns = nullptr;
  const size_t count = cs_disasm(handle_, code, size, linear, 0, &insns);
  uint32_t decoded = 0;
  for (size_t i = 0; i < count; ++i) {
    const cs_insn& in = insns[i];
    decoded += in.size;
    ++block.instructions;
    Cost cost{1, 1, true};
    if (model_ == CpuModel::I8086) cost = Cost8086(in);
    if (model_ == CpuModel::I80286) cost = Cost80286(in);
    if (model_ != CpuModel::Uniform && !cost.listed) block.unlisted.push_back(uint16_t(in.id));
    const bool last = i + 1 == count;
    if (last && IsConditional(in.id)) {
      block.conditionalEnd = true;
      block.taken = cost.cycles;
      block.notTaken = model_ == CpuModel::Uniform ? 1 : cost.notTaken;
    } else {
      block.base += cost.cycles;
    }
  }
  if (insns) cs_free(insns, count);
  // Bytes Capstone could not decode still ran as something: one default
  // instruction each run of them.
  if (decoded < size) {
    ++block.instructions;
    block.base += DefaultCost();
    block.unlisted.push_back(0);
  }
  return block;
}

}  // namespace pc
