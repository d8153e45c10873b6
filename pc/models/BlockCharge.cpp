#include "pc/models/BlockCharge.h"

#include <bit>

namespace pc {
namespace {

uint32_t SizeMask(uint8_t size) { return size == 1 ? 0xFFu : size == 4 ? 0xFFFFFFFFu : 0xFFFFu; }

struct Regs {
  StepState& s;
  bool Known(int8_t r) const { return r != kNoReg && (s.known >> r & 1); }
  uint32_t Get(const FormOperand& o) const {
    const uint32_t v = s.reg[o.reg];
    return o.high ? (v >> 8) & 0xFF : v & SizeMask(o.size);
  }
  void Set(const FormOperand& o, uint32_t value) {
    uint32_t& r = s.reg[o.reg];
    if (o.high) r = (r & ~0xFF00u) | (value & 0xFF) << 8;
    else r = (r & ~SizeMask(o.size)) | (value & SizeMask(o.size));
    if (!o.high && o.size >= 2) s.known |= uint16_t(1 << o.reg);
  }
  void Forget(uint16_t mask) { s.known &= uint16_t(~mask); }
};

// Value of an operand that is a known register or an immediate.
bool Value(const Regs& r, const FormOperand& o, uint32_t& v) {
  if (o.type == FormOperand::Imm) {
    v = uint32_t(o.imm);
    return true;
  }
  if (o.type == FormOperand::Reg && r.Known(o.reg)) {
    v = r.Get(o);
    return true;
  }
  return false;
}

}  // namespace

uint32_t EarlyOut(uint32_t multiplier) {
  uint32_t bits = multiplier <= 1 ? 0 : 32 - uint32_t(std::countl_zero(multiplier - 1));
  return bits < 3 ? 3 : bits;
}

namespace {

// Multiply and divide: the variables and the results in AX/DX.
void MulDiv(const InstructionForm& f, Regs& r, CountValues& v, bool& unsettled) {
  const FormOperand& src = f.ops[0];
  uint32_t s = 0;
  const uint8_t size = src.size ? src.size : f.operandSize;
  const bool haveSrc = Value(r, src, s);
  const bool haveAcc = r.Known(0) && (size == 1 || r.Known(2) || f.id == X86_INS_MUL || f.id == X86_INS_IMUL);
  const uint16_t outputs = size == 1 ? 0x01 : 0x05;
  if (!haveSrc || !haveAcc) {
    unsettled = true;
    r.Forget(outputs);
    return;
  }
  const bool isSigned = f.id == X86_INS_IMUL || f.id == X86_INS_IDIV;
  const unsigned bits = size * 8;
  auto signedOf = [&](uint64_t x, unsigned width) {
    return width >= 64 ? int64_t(x) : int64_t(x << (64 - width)) >> (64 - width);
  };
  uint64_t acc;  // the accumulator operand (AL/AX/EAX or DX:AX / EDX:EAX)
  if (size == 1) acc = r.s.reg[0] & 0xFF;
  else acc = r.s.reg[0] & SizeMask(size);
  if (f.id == X86_INS_MUL || f.id == X86_INS_IMUL) {
    v[size_t(CountVar::Ones)] = uint32_t(std::popcount(acc & (SizeMask(size) >> 1)));
    const int64_t m = isSigned ? signedOf(s, bits) : int64_t(s);
    v[size_t(CountVar::Early)] = EarlyOut(uint32_t(m < 0 ? -m : m));
    const uint64_t product = isSigned ? uint64_t(signedOf(acc, bits) * m) : acc * uint64_t(s);
    if (size == 1) {
      r.s.reg[0] = (r.s.reg[0] & ~0xFFFFu) | uint32_t(product & 0xFFFF);
    } else {
      r.s.reg[0] = (r.s.reg[0] & ~SizeMask(size)) | uint32_t(product & SizeMask(size));
      r.s.reg[2] = (r.s.reg[2] & ~SizeMask(size)) | uint32_t((product >> bits) & SizeMask(size));
      r.s.known |= outputs;
    }
    return;
  }
  uint64_t dividend =
      size == 1 ? r.s.reg[0] & 0xFFFF : (uint64_t(r.s.reg[2] & SizeMask(size)) << bits) | (r.s.reg[0] & SizeMask(size));
  const uint64_t limit = uint64_t(SizeMask(size));
  uint64_t quotient, remainder;
  if (s == 0) {
    r.Forget(outputs);  // the divide error: the block ends here
    return;
  }
  if (isSigned) {
    const int64_t n = signedOf(dividend, bits * 2), d = signedOf(s, bits);
    const int64_t q = n / d;
    quotient = uint64_t(q) & limit;
    remainder = uint64_t(n % d) & limit;
    v[size_t(CountVar::Qones)] = uint32_t(std::popcount(uint64_t(q < 0 ? -q : q) & limit));
  } else {
    quotient = dividend / s;
    remainder = dividend % s;
    if (quotient > limit) {
      r.Forget(outputs);
      return;
    }
    v[size_t(CountVar::Qones)] = uint32_t(std::popcount(quotient));
  }
  if (size == 1) {
    r.s.reg[0] = (r.s.reg[0] & ~0xFFFFu) | uint32_t(quotient & 0xFF) | uint32_t(remainder & 0xFF) << 8;
  } else {
    r.s.reg[0] = (r.s.reg[0] & ~SizeMask(size)) | uint32_t(quotient);
    r.s.reg[2] = (r.s.reg[2] & ~SizeMask(size)) | uint32_t(remainder);
    r.s.known |= outputs;
  }
}

// The offset a memory operand addresses (its low bits are the linear
// address's: segments start at multiples of 16).
uint32_t Offset(const Regs& r, const MemoryOperand& m, bool& unknown) {
  uint32_t off = uint32_t(m.disp);
  for (int8_t part : {m.base, m.index}) {
    if (part == kNoReg) continue;
    if (!r.Known(part)) unknown = true;
    off += r.s.reg[part] * (part == m.index ? m.scale : 1);
  }
  return m.wide ? off : off & 0xFFFF;
}

void SetSp(Regs& r, uint32_t sp) { r.s.reg[4] = (r.s.reg[4] & ~0xFFFFu) | (sp & 0xFFFF); }

// The plain register arithmetic that sets up operands and addresses.
void Effect(const InstructionForm& f, uint16_t writes, Regs& r) {
  const FormOperand& a = f.ops[0];
  const FormOperand& b = f.ops[1];
  uint32_t x = 0, y = 0;
  const bool twoOps = f.opCount == 2 && a.type == FormOperand::Reg;
  constexpr uint16_t kSp = 1 << 4, kBp = 1 << 5;
  if (f.movesSp) {
    // SP follows; what is popped is unknown. ENTER's new BP is the SP
    // after it pushed the old one.
    const bool spKnown = r.Known(4);
    const uint32_t sp = r.s.reg[4];
    r.Forget(uint16_t(writes & ~kSp));
    if (spKnown) {
      SetSp(r, sp + uint32_t(f.spDelta));
      if (f.id == X86_INS_ENTER) {
        r.s.reg[5] = (r.s.reg[5] & ~0xFFFFu) | ((sp - f.stack.size) & 0xFFFF);
        r.s.known |= kBp;
      }
    }
    return;
  }
  if (f.stack.fromBp) {  // LEAVE: SP from BP, then BP popped
    const bool bpKnown = r.Known(5);
    if (bpKnown) SetSp(r, r.s.reg[5] + f.stack.size);
    r.Forget(uint16_t(kBp | (bpKnown ? 0 : kSp)));
    return;
  }
  switch (f.id) {
    case X86_INS_MOV:
      if (twoOps && Value(r, b, y)) {
        r.Set(a, y);
        return;
      }
      break;
    case X86_INS_XOR:
    case X86_INS_SUB:
      if (twoOps && b.type == FormOperand::Reg && a.reg == b.reg && a.high == b.high) {
        r.Set(a, 0);
        return;
      }
      [[fallthrough]];
    case X86_INS_ADD:
    case X86_INS_AND:
    case X86_INS_OR:
      if (twoOps && r.Known(a.reg) && Value(r, b, y)) {
        x = r.Get(a);
        switch (f.id) {
          case X86_INS_ADD: x += y; break;
          case X86_INS_SUB: x -= y; break;
          case X86_INS_AND: x &= y; break;
          case X86_INS_OR: x |= y; break;
          default: x ^= y; break;
        }
        r.Set(a, x);
        return;
      }
      break;
    case X86_INS_INC:
    case X86_INS_DEC:
      if (f.opCount == 1 && a.type == FormOperand::Reg && r.Known(a.reg)) {
        r.Set(a, r.Get(a) + (f.id == X86_INS_INC ? 1 : uint32_t(-1)));
        return;
      }
      break;
    case X86_INS_MUL:
    case X86_INS_IMUL:
    case X86_INS_DIV:
    case X86_INS_IDIV:
      if (f.mulDiv) return;  // done by MulDiv
      break;
    case X86_INS_LEA:
      // The address arithmetic of a frame: LEA SP,[BP-n] before the pops.
      if (f.opCount == 2 && a.type == FormOperand::Reg && f.mem.present) {
        bool unknown = false;
        const uint32_t off = Offset(r, f.mem, unknown);
        if (!unknown) {
          r.Set(a, off);
          return;
        }
      }
      break;
    case X86_INS_CMP:
    case X86_INS_TEST:
    case X86_INS_NOP: return;
    default: break;
  }
  r.Forget(writes);
}

}  // namespace

uint32_t StraddlingPieces(uint32_t address, uint32_t size, uint32_t width) {
  uint32_t pieces = 0;
  for (uint32_t at = 0; at < size;) {
    const uint32_t piece = size - at < width ? size - at : width;
    if ((address + at) % width + piece > width) ++pieces;
    at += piece;
  }
  return pieces;
}

uint32_t StackClocks(const StackAccess& stack, uint32_t sp, const BusRules& bus) {
  uint32_t clocks = 0;
  for (uint32_t k = 0; k < stack.count; ++k) {
    const uint32_t at = (sp + uint32_t(stack.from) + k * stack.size) & 0xFFFF;
    clocks += bus.oddStack * StraddlingPieces(at, stack.size, 2) + bus.misaligned * StraddlingPieces(at, stack.size, 4);
  }
  return clocks;
}

uint32_t OperandClocks(const MemoryOperand& mem, uint32_t offset, const BusRules& bus) {
  return bus.misaligned * mem.transfers * StraddlingPieces(offset, mem.size, 4);
}

uint64_t SettleSteps(const BlockPlan& plan, bool masksShiftCount, const BusRules& bus, uint64_t start, StepState& state,
                     size_t count) {
  Regs r{state};
  uint64_t now = start;
  const size_t n = plan.steps.size() < count ? plan.steps.size() : count;
  const bool stackRule = bus.oddStack || bus.misaligned;
  for (size_t i = 0; i < n; ++i) {
    const PlannedStep& step = plan.steps[i];
    const InstructionForm& f = step.form;
    const bool finalTransfer = plan.transferEnd && i + 1 == plan.steps.size();
    // Bus clocks the registers decide: the stack's and a based operand's.
    uint32_t bused = 0;
    if (stackRule && f.stack.count) {
      const int8_t from = f.stack.fromBp ? 5 : 4;
      if (r.Known(from)) bused += StackClocks(f.stack, state.reg[from], bus);
      else ++state.unsettled;
    }
    if (!step.needsState) {
      now += step.fixedClocks + bused;
      Effect(f, step.writes, r);
      continue;
    }
    CountValues v = step.fixed;
    bool unsettled = false;
    if (f.mem.present && f.mem.size >= 2 && (f.mem.base != kNoReg || f.mem.index != kNoReg)) {
      const uint32_t offset = Offset(r, f.mem, unsettled);
      v[size_t(CountVar::Odd)] = offset & 1;
      bused += OperandClocks(f.mem, offset, bus);
    }
    if (f.shiftByCl) {
      if (!r.Known(1)) unsettled = true;
      v[size_t(CountVar::N)] = (state.reg[1] & 0xFF) & (masksShiftCount ? 31 : 255);
    }
    if (f.rep) {
      if (!r.Known(1)) unsettled = true;
      v[size_t(CountVar::N)] = state.reg[1] & 0xFFFF;
    }
    if (f.mulDiv) MulDiv(f, r, v, unsettled);
    if (unsettled) ++state.unsettled;
    const CountRow& row = *step.row;
    if (row.fpu && (f.x87 || f.fwait)) {
      // A coprocessor instruction waits until the one before has finished;
      // FWAIT waits after its own clocks.
      if (f.x87 && state.fpuFreeAt > now) now = state.fpuFreeAt;
      now += row.clocks.Evaluate(v) + step.busClocks + bused;
      if (f.fwait && state.fpuFreeAt > now) now = state.fpuFreeAt;
      if (f.x87) state.fpuFreeAt = now + row.fpu->Evaluate(v);
    } else if (!finalTransfer) {
      now += row.clocks.Evaluate(v) + step.busClocks + bused;
    } else {
      now += bused;  // the rest when the next block is entered
    }
    if (!f.mulDiv) Effect(f, step.writes, r);
  }
  return now - start;
}

}  // namespace pc
