// The instruction loop's body: prefixes, then one switch on the opcode.
// Each case reads its operands, computes, and writes back; a fault is
// thrown before the first write a restart would repeat.
#include <array>

#include "pc/cpu/Alu.h"
#include "pc/cpu/Core.h"
#include "pc/cpu/InstructionLength.h"

namespace pc::cpu {

namespace {

constexpr std::array<bool, 256> MakePrefixTable() {
  std::array<bool, 256> t{};
  for (int op : {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF1, 0xF2, 0xF3}) t[op] = true;
  return t;
}
constexpr std::array<bool, 256> kPrefix = MakePrefixTable();

}  // namespace

#define ALU_OPS(base, OP)                                            \
  case base + 0: {                                                   \
    DecodeModRm();                                                   \
    uint8_t v = Alu<OP, uint8_t>(r_.flags, GetRm8(), r_.B(reg_));    \
    if (OP != 7) SetRm8(v);                                          \
    break;                                                           \
  }                                                                  \
  case base + 1: {                                                   \
    DecodeModRm();                                                   \
    uint16_t v = Alu<OP, uint16_t>(r_.flags, GetRm16(), r_.W(reg_)); \
    if (OP != 7) SetRm16(v);                                         \
    break;                                                           \
  }                                                                  \
  case base + 2: {                                                   \
    DecodeModRm();                                                   \
    uint8_t v = Alu<OP, uint8_t>(r_.flags, r_.B(reg_), GetRm8());    \
    r_.B(reg_) = v;                                                  \
    break;                                                           \
  }                                                                  \
  case base + 3: {                                                   \
    DecodeModRm();                                                   \
    uint16_t v = Alu<OP, uint16_t>(r_.flags, r_.W(reg_), GetRm16()); \
    r_.W(reg_) = v;                                                  \
    break;                                                           \
  }                                                                  \
  case base + 4: {                                                   \
    uint8_t imm = Fetch8();                                          \
    r_.B(kAX) = Alu<OP, uint8_t>(r_.flags, r_.B(kAX), imm);          \
    break;                                                           \
  }                                                                  \
  case base + 5: {                                                   \
    uint16_t imm = Fetch16();                                        \
    r_.W(kAX) = Alu<OP, uint16_t>(r_.flags, r_.W(kAX), imm);         \
    break;                                                           \
  }

// Prefixes after the first: the opcode that follows them. Only an
// instruction with many prefixes can pass the 80286's ten-byte limit.
uint8_t Core::Prefixes(uint8_t op) {
  do {
    if (op >= 0x64 && op <= 0x67) {
      // The 80386's prefixes; on earlier chips these are opcodes.
      if (!isa386_) return op;
      if (op == 0x66) {
        sizes_ |= 1;
      } else if (op == 0x67) {
        sizes_ |= 2;
      } else {
        override_ = int8_t(op == 0x64 ? kFS : kGS);
      }
    } else if (op == 0xF2 || op == 0xF3) {
      rep_ = op;
    } else if (op < 0x40) {
      override_ = int8_t((op >> 3) & 3);
    }
    ++info_.prefixes;
    op = Fetch8();
  } while (kPrefix[op]);
  // Six bytes is the longest instruction without prefixes here.
  if (traits_.maxInstructionLength && info_.prefixes + 6u > traits_.maxInstructionLength) {
    const uint16_t at = uint16_t(r_.ip - 1);
    unsigned length = InstructionLength([&](unsigned i) { return Byte(Lin(kCS, uint16_t(at + i))); });
    if (info_.prefixes + length > traits_.maxInstructionLength) throw CpuFault{kGeneralProtection};
  }
  return op;
}

// The 80286 and later fetch no instruction byte past offset FFFFh: an
// instruction that would cross it faults with interrupt 13 before it does
// anything (the 8086 and 80186 take the rest from CS:0000). Asked only
// for an instruction starting in the segment's last 15 bytes.
void Core::CheckSegmentEnd(uint16_t start) const {
  auto at = [&](unsigned i) { return Byte(Lin(kCS, uint16_t(start + i))); };
  unsigned prefixes = 0;
  bool op32 = false, ad32 = false;
  for (uint8_t b; prefixes < 15 && kPrefix[b = at(prefixes)]; ++prefixes) {
    if (!isa386_ && b >= 0x64 && b <= 0x67) break;  // opcodes before the 80386
    op32 = op32 || b == 0x66;
    ad32 = ad32 || b == 0x67;
  }
  const unsigned length = prefixes + InstructionLength([&](unsigned i) { return at(prefixes + i); }, op32, ad32);
  if (start + length > 0x10000) throw CpuFault{kGeneralProtection};
}

// Instructions until `budget` is spent or something needs the boundary
// (attention_); returns how many. One loop for many instructions, so that
// nothing is set up per instruction but what the instruction needs.
uint64_t Core::Execute(uint64_t budget) {
  uint64_t n = 0;
  uint16_t start = 0;
  for (;;) {
    try {
      do {
        start = uint16_t(r_.ip);
        info_.cs = r_.sel[kCS];
        info_.ip = start;
        info_.hasModrm = 0;
        info_.prefixes = 0;
        override_ = -1;
        rep_ = 0;
        if (start > 0xFFF0 && traits_.faultsAtSegmentEnd) [[unlikely]] {
          CheckSegmentEnd(start);
        }
        const bool trap = r_.flags & kTF;
        uint8_t op = Fetch8();
        if (kPrefix[op]) [[unlikely]] {
          sizes_ = 0;
          op = Prefixes(op);
          if (sizes_) {
            opcodeIp_ = uint16_t(r_.ip - 1);
            info_.opcode = op;
            info_.rep = rep_;
            Execute386(op);
            sizes_ = 0;  // the prefix-free path reads it too (0Fh)
            goto done;
          }
        }
        opcodeIp_ = uint16_t(r_.ip - 1);
        info_.opcode = op;
        info_.rep = rep_;

        // The 8086 decodes these as aliases of their neighbours (unless
        // lenient: then the 80186's instructions; 63h is ARPL, protected
        // mode only, on every later chip).
        if (!traits_.invalidOpcodeFault && (!lenient_ || op == 0x63)) {
          if (op >= 0x60 && op <= 0x6F) {
            op = uint8_t(op + 0x10);
          } else if (op == 0xC0 || op == 0xC1 || op == 0xC8 || op == 0xC9) {
            op = uint8_t(op + 2);
          }
        }

        switch (op) {
          ALU_OPS(0x00, 0)
          ALU_OPS(0x08, 1)
          ALU_OPS(0x10, 2)
          ALU_OPS(0x18, 3)
          ALU_OPS(0x20, 4)
          ALU_OPS(0x28, 5)
          ALU_OPS(0x30, 6)
          ALU_OPS(0x38, 7)

          case 0x06:
          case 0x0E:
          case 0x16:
          case 0x1E:  // PUSH sreg
            Push16(r_.sel[(op >> 3) & 3]);
            break;
          case 0x07:
          case 0x17:
          case 0x1F: {  // POP sreg
            uint16_t v = Rd16(kSS, r_.W(kSP));
            r_.W(kSP) = uint16_t(r_.W(kSP) + 2);
            LoadSegment((op >> 3) & 3, v);
            break;
          }
          case 0x0F:
            if (isa286_) {
              ExecuteGroup0F(Fetch8());
            } else if (traits_.invalidOpcodeFault) {
              InvalidOpcode();
            } else {  // POP CS
              uint16_t v = Rd16(kSS, r_.W(kSP));
              r_.W(kSP) = uint16_t(r_.W(kSP) + 2);
              LoadSegment(kCS, v);
            }
            break;

          case 0x27:
          case 0x2F:
          case 0x37:
          case 0x3F: DecimalAdjust(op); break;

          case 0x40:
          case 0x41:
          case 0x42:
          case 0x43:
          case 0x44:
          case 0x45:
          case 0x46:
          case 0x47: r_.W(op & 7) = Inc<uint16_t>(r_.flags, r_.W(op & 7)); break;
          case 0x48:
          case 0x49:
          case 0x4A:
          case 0x4B:
          case 0x4C:
          case 0x4D:
          case 0x4E:
          case 0x4F: r_.W(op & 7) = Dec<uint16_t>(r_.flags, r_.W(op & 7)); break;
          case 0x50:
          case 0x51:
          case 0x52:
          case 0x53:
          case 0x55:
          case 0x56:
          case 0x57: Push16(r_.W(op & 7)); break;
          case 0x54:  // PUSH SP
            Push16(traits_.pushSpBefore ? r_.W(kSP) : uint16_t(r_.W(kSP) - 2));
            break;
          case 0x58:
          case 0x59:
          case 0x5A:
          case 0x5B:
          case 0x5C:
          case 0x5D:
          case 0x5E:
          case 0x5F: {
            uint16_t v = Pop16();
            r_.W(op & 7) = v;
            break;
          }

          case 0x60: {  // PUSHA
            uint16_t sp = r_.W(kSP);
            // The 80286 refuses before its first store when one of the eight
            // would be a word at offset FFFFh.
            if (traits_.faultsAtSegmentEnd && (sp & 1) && sp < 16) throw CpuFault{kGeneralProtection};
            for (int r = kAX; r <= kDI; ++r) Push16(r == kSP ? sp : r_.W(r));
            break;
          }
          case 0x61: {  // POPA
            uint16_t v[8];
            uint16_t sp = r_.W(kSP);
            for (int r = kDI; r >= kAX; --r, sp = uint16_t(sp + 2)) v[r] = Rd16(kSS, sp);
            for (int r = kAX; r <= kDI; ++r) {
              if (r != kSP) r_.W(r) = v[r];
            }
            r_.W(kSP) = sp;
            break;
          }
          case 0x62: {  // BOUND
            DecodeModRm();
            RequireMemoryOperand();
            int16_t lo = int16_t(Rd16(eaSeg_, eaOff_));
            int16_t hi = int16_t(Rd16(eaSeg_, uint16_t(eaOff_ + 2)));
            int16_t v = int16_t(r_.W(reg_));
            if (v < lo || v > hi) throw CpuFault{kBoundRange};
            break;
          }
          case 0x68: Push16(Fetch16()); break;
          case 0x6A: Push16(uint16_t(int8_t(Fetch8()))); break;
          case 0x69:
          case 0x6B: {  // IMUL r16, rm16, imm
            DecodeModRm();
            int16_t a = int16_t(GetRm16());
            int16_t b = op == 0x69 ? int16_t(Fetch16()) : int16_t(int8_t(Fetch8()));
            r_.W(reg_) = MultiplySigned16(a, b);
            break;
          }
          case 0x6C:
          case 0x6D:
          case 0x6E:
          case 0x6F:
          case 0xA4:
          case 0xA5:
          case 0xA6:
          case 0xA7:
          case 0xAA:
          case 0xAB:
          case 0xAC:
          case 0xAD:
          case 0xAE:
          case 0xAF: StringOp(op); break;

          case 0x70:
          case 0x71:
          case 0x72:
          case 0x73:
          case 0x74:
          case 0x75:
          case 0x76:
          case 0x77:
          case 0x78:
          case 0x79:
          case 0x7A:
          case 0x7B:
          case 0x7C:
          case 0x7D:
          case 0x7E:
          case 0x7F: {
            int8_t rel = int8_t(Fetch8());
            if (Condition(r_.flags, op & 0xF)) r_.ip = uint16_t(r_.ip + rel);
            break;
          }

          case 0x80:
          case 0x82: {
            DecodeModRm();
            uint8_t a = GetRm8();
            uint8_t v = AluOp<uint8_t>(reg_, r_.flags, a, Fetch8());
            if (reg_ != 7) SetRm8(v);
            break;
          }
          case 0x81: {
            DecodeModRm();
            uint16_t a = GetRm16();
            uint16_t v = AluOp<uint16_t>(reg_, r_.flags, a, Fetch16());
            if (reg_ != 7) SetRm16(v);
            break;
          }
          case 0x83: {
            DecodeModRm();
            uint16_t a = GetRm16();
            uint16_t v = AluOp<uint16_t>(reg_, r_.flags, a, uint16_t(int8_t(Fetch8())));
            if (reg_ != 7) SetRm16(v);
            break;
          }
          case 0x84:
            DecodeModRm();
            Logic<uint8_t>(r_.flags, uint8_t(GetRm8() & r_.B(reg_)));
            break;
          case 0x85:
            DecodeModRm();
            Logic<uint16_t>(r_.flags, uint16_t(GetRm16() & r_.W(reg_)));
            break;
          case 0x86: {
            DecodeModRm();
            uint8_t v = GetRm8();
            SetRm8(r_.B(reg_));
            r_.B(reg_) = v;
            break;
          }
          case 0x87: {
            DecodeModRm();
            uint16_t v = GetRm16();
            SetRm16(r_.W(reg_));
            r_.W(reg_) = v;
            break;
          }
          case 0x88:
            DecodeModRm();
            SetRm8(r_.B(reg_));
            break;
          case 0x89:
            DecodeModRm();
            SetRm16(r_.W(reg_));
            break;
          case 0x8A:
            DecodeModRm();
            r_.B(reg_) = GetRm8();
            break;
          case 0x8B:
            DecodeModRm();
            r_.W(reg_) = GetRm16();
            break;
          case 0x8C:  // MOV rm16, sreg: the 8086 reads two bits of reg
            DecodeModRm();
            if (traits_.has286 && reg_ > (isa386_ ? 5 : 3)) InvalidOpcode();
            SetRm16(r_.sel[traits_.has286 ? reg_ : reg_ & 3]);
            break;
          case 0x8D:
            DecodeModRm();
            RequireMemoryOperand();
            r_.W(reg_) = eaOff_;
            break;
          case 0x8E: {  // MOV sreg, rm16: loads CS on the 8086
            DecodeModRm();
            int s = traits_.has286 ? reg_ : reg_ & 3;
            if (traits_.has286 && (s == kCS || s > (isa386_ ? 5 : 3))) InvalidOpcode();
            LoadSegment(s, GetRm16());
            break;
          }
          case 0x8F: {  // POP rm16
            DecodeModRm();
            if (reg_ != 0 && traits_.invalidOpcodeFault) InvalidOpcode();
            uint16_t v = Rd16(kSS, r_.W(kSP));
            r_.W(kSP) = uint16_t(r_.W(kSP) + 2);
            // SP stays stepped when the store faults (80286).
            SetRm16(v);
            break;
          }

          case 0x90: break;
          case 0x91:
          case 0x92:
          case 0x93:
          case 0x94:
          case 0x95:
          case 0x96:
          case 0x97: {
            uint16_t v = r_.W(op & 7);
            r_.W(op & 7) = r_.W(kAX);
            r_.W(kAX) = v;
            break;
          }
          case 0x98: r_.W(kAX) = uint16_t(int8_t(r_.B(kAX))); break;
          case 0x99: r_.W(kDX) = (r_.W(kAX) & 0x8000) ? 0xFFFF : 0; break;
          case 0x9A: {  // CALL far
            uint16_t ip = Fetch16();
            uint16_t cs = Fetch16();
            Push16(r_.sel[kCS]);
            Push16(uint16_t(r_.ip));
            FarJump(cs, ip);
            break;
          }
          case 0x9B:  // WAIT
            if (traits_.has286 && (r_.cr0 & (kCr0MP | kCr0TS)) == (kCr0MP | kCr0TS)) throw CpuFault{kNoCoprocessor};
            break;
          case 0x9C: Push16(uint16_t(r_.flags)); break;
          case 0x9D: r_.flags = FlagsFrom(Pop16()); break;
          case 0x9E: r_.flags = (r_.flags & ~0xFFu) | (r_.B(4) & 0xD5) | 0x02; break;
          case 0x9F: r_.B(4) = uint8_t(r_.flags); break;

          case 0xA0: {
            uint16_t off = Fetch16();
            r_.B(kAX) = Rd8(DataSeg(), off);
            break;
          }
          case 0xA1: {
            uint16_t off = Fetch16();
            r_.W(kAX) = Rd16(DataSeg(), off);
            break;
          }
          case 0xA2: {
            uint16_t off = Fetch16();
            Wr8(DataSeg(), off, r_.B(kAX));
            break;
          }
          case 0xA3: {
            uint16_t off = Fetch16();
            Wr16(DataSeg(), off, r_.W(kAX));
            break;
          }
          case 0xA8: Logic<uint8_t>(r_.flags, uint8_t(r_.B(kAX) & Fetch8())); break;
          case 0xA9: Logic<uint16_t>(r_.flags, uint16_t(r_.W(kAX) & Fetch16())); break;

          case 0xB0:
          case 0xB1:
          case 0xB2:
          case 0xB3:
          case 0xB4:
          case 0xB5:
          case 0xB6:
          case 0xB7: r_.B(op & 7) = Fetch8(); break;
          case 0xB8:
          case 0xB9:
          case 0xBA:
          case 0xBB:
          case 0xBC:
          case 0xBD:
          case 0xBE:
          case 0xBF: r_.W(op & 7) = Fetch16(); break;

          case 0xC0:
          case 0xC1:
          case 0xD0:
          case 0xD1:
          case 0xD2:
          case 0xD3: {
            DecodeModRm();
            bool word = op & 1;
            uint8_t a8 = 0;
            uint16_t a16 = 0;
            if (word) {
              a16 = GetRm16();
            } else {
              a8 = GetRm8();
            }
            unsigned count = op <= 0xC1 ? Fetch8() : op <= 0xD1 ? 1 : r_.B(kCX);
            if (traits_.masksShiftCount) count &= 0x1F;
            bool setmo = !traits_.invalidOpcodeFault;
            if (word) {
              SetRm16(Shift<uint16_t>(r_.flags, reg_, a16, count, setmo));
            } else {
              SetRm8(Shift<uint8_t>(r_.flags, reg_, a8, count, setmo));
            }
            break;
          }
          case 0xC2: {  // RET imm16
            uint16_t n = Fetch16();
            uint16_t ip = Rd16(kSS, r_.W(kSP));
            r_.W(kSP) = uint16_t(r_.W(kSP) + 2 + n);
            r_.ip = ip;
            break;
          }
          case 0xC3: r_.ip = Pop16(); break;
          case 0xC4:
          case 0xC5: {  // LES, LDS
            DecodeModRm();
            RequireMemoryOperand();
            uint16_t off = Rd16(eaSeg_, eaOff_);
            uint16_t seg = Rd16(eaSeg_, uint16_t(eaOff_ + 2));
            r_.W(reg_) = off;
            LoadSegment(op == 0xC4 ? kES : kDS, seg);
            break;
          }
          case 0xC6:
            DecodeModRm();
            if (reg_ != 0 && traits_.invalidOpcodeFault) InvalidOpcode();
            SetRm8(Fetch8());
            break;
          case 0xC7: {
            DecodeModRm();
            if (reg_ != 0 && traits_.invalidOpcodeFault) InvalidOpcode();
            uint16_t imm = Fetch16();
            SetRm16(imm);
            break;
          }
          case 0xC8: {  // ENTER
            uint16_t size = Fetch16();
            uint8_t level = Fetch8() & 0x1F;
            Push16(r_.W(kBP));
            uint16_t frame = r_.W(kSP);
            if (level > 0) {
              for (int i = 1; i < level; ++i) {
                r_.W(kBP) = uint16_t(r_.W(kBP) - 2);
                Push16(Rd16(kSS, r_.W(kBP)));
              }
              Push16(frame);
            }
            r_.W(kBP) = frame;
            r_.W(kSP) = uint16_t(r_.W(kSP) - size);
            break;
          }
          case 0xC9: {  // LEAVE
            uint16_t bp = Rd16(kSS, r_.W(kBP));
            r_.W(kSP) = uint16_t(r_.W(kBP) + 2);
            r_.W(kBP) = bp;
            break;
          }
          case 0xCA:
          case 0xCB: {  // RETF
            uint16_t n = op == 0xCA ? Fetch16() : 0;
            uint16_t sp = r_.W(kSP);
            uint16_t ip = Rd16(kSS, sp);
            uint16_t cs = Rd16(kSS, uint16_t(sp + 2));
            r_.W(kSP) = uint16_t(sp + 4 + n);
            FarJump(cs, ip);
            break;
          }
          case 0xCC: Vector(kBreakpoint, InterruptSource::Instruction); break;
          case 0xCD: {
            uint8_t n = Fetch8();
            Vector(n, InterruptSource::Instruction);
            break;
          }
          case 0xCE:
            if (r_.flags & kOF) Vector(kOverflow, InterruptSource::Instruction);
            break;
          case 0xCF: {  // IRET
            uint16_t sp = r_.W(kSP);
            uint16_t ip = Rd16(kSS, sp);
            uint16_t cs = Rd16(kSS, uint16_t(sp + 2));
            uint16_t flags = Rd16(kSS, uint16_t(sp + 4));
            r_.W(kSP) = uint16_t(sp + 6);
            FarJump(cs, ip);
            r_.flags = FlagsFrom(flags);
            break;
          }

          case 0xD4: AsciiAdjustMultiply(Fetch8()); break;
          case 0xD5: AsciiAdjustDivide(Fetch8()); break;
          case 0xD6:  // SALC (undocumented, on every chip here)
            r_.B(kAX) = (r_.flags & kCF) ? 0xFF : 0x00;
            break;
          case 0xD7: r_.B(kAX) = Rd8(DataSeg(), uint16_t(r_.W(kBX) + r_.B(kAX))); break;
          case 0xD8:
          case 0xD9:
          case 0xDA:
          case 0xDB:
          case 0xDC:
          case 0xDD:
          case 0xDE:
          case 0xDF: Escape(op); break;

          case 0xE0:
          case 0xE1:
          case 0xE2: {  // LOOPNZ, LOOPZ, LOOP
            int8_t rel = int8_t(Fetch8());
            uint16_t cx = uint16_t(r_.W(kCX) - 1);
            r_.W(kCX) = cx;
            bool take = cx != 0 && (op == 0xE2 || bool(r_.flags & kZF) == (op == 0xE1));
            if (take) r_.ip = uint16_t(r_.ip + rel);
            break;
          }
          case 0xE3: {
            int8_t rel = int8_t(Fetch8());
            if (r_.W(kCX) == 0) r_.ip = uint16_t(r_.ip + rel);
            break;
          }
          case 0xE4: r_.B(kAX) = uint8_t(hooks_.PortIn(Fetch8(), 1)); break;
          case 0xE5: r_.W(kAX) = uint16_t(hooks_.PortIn(Fetch8(), 2)); break;
          case 0xE6: hooks_.PortOut(Fetch8(), 1, r_.B(kAX)); break;
          case 0xE7: hooks_.PortOut(Fetch8(), 2, r_.W(kAX)); break;
          case 0xE8: {
            uint16_t rel = Fetch16();
            Push16(uint16_t(r_.ip));
            r_.ip = uint16_t(r_.ip + rel);
            break;
          }
          case 0xE9: {
            uint16_t rel = Fetch16();
            r_.ip = uint16_t(r_.ip + rel);
            break;
          }
          case 0xEA: {
            uint16_t ip = Fetch16();
            uint16_t cs = Fetch16();
            FarJump(cs, ip);
            break;
          }
          case 0xEB: {
            int8_t rel = int8_t(Fetch8());
            r_.ip = uint16_t(r_.ip + rel);
            break;
          }
          case 0xEC: r_.B(kAX) = uint8_t(hooks_.PortIn(r_.W(kDX), 1)); break;
          case 0xED: r_.W(kAX) = uint16_t(hooks_.PortIn(r_.W(kDX), 2)); break;
          case 0xEE: hooks_.PortOut(r_.W(kDX), 1, r_.B(kAX)); break;
          case 0xEF: hooks_.PortOut(r_.W(kDX), 2, r_.W(kAX)); break;

          case 0xF4:
            halted_ = true;
            attention_ = true;
            break;
          case 0xF5: r_.flags ^= kCF; break;
          case 0xF6:
          case 0xF7:
            DecodeModRm();
            Group3(op & 1);
            break;
          case 0xF8: r_.flags &= ~kCF; break;
          case 0xF9: r_.flags |= kCF; break;
          case 0xFA: r_.flags &= ~kIF; break;
          case 0xFB:
            if (!(r_.flags & kIF)) {
              shadowNext_ = true;
              attention_ = true;
            }
            r_.flags |= kIF;
            break;
          case 0xFC: r_.flags &= ~kDF; break;
          case 0xFD: r_.flags |= kDF; break;
          case 0xFE:
            DecodeModRm();
            if (reg_ == 0) {
              SetRm8(Inc<uint8_t>(r_.flags, GetRm8()));
            } else if (reg_ == 1) {
              SetRm8(Dec<uint8_t>(r_.flags, GetRm8()));
            } else if (traits_.invalidOpcodeFault) {
              InvalidOpcode();
            } else {
              Unhandled("the 8086's undefined form of FEh");
            }
            break;
          case 0xFF:
            DecodeModRm();
            switch (reg_) {
              case 0: SetRm16(Inc<uint16_t>(r_.flags, GetRm16())); break;
              case 1: SetRm16(Dec<uint16_t>(r_.flags, GetRm16())); break;
              case 2: {
                uint16_t target = GetRm16();
                Push16(uint16_t(r_.ip));
                r_.ip = target;
                break;
              }
              case 3:
              case 5: {  // CALL far, JMP far through memory
                if (mod_ == 3) {
                  if (traits_.invalidOpcodeFault) InvalidOpcode();
                  Unhandled("the 8086's far transfer through a register");
                  break;
                }
                uint16_t ip = Rd16(eaSeg_, eaOff_);
                uint16_t cs = Rd16(eaSeg_, uint16_t(eaOff_ + 2));
                if (reg_ == 3) {
                  Push16(r_.sel[kCS]);
                  Push16(uint16_t(r_.ip));
                }
                FarJump(cs, ip);
                break;
              }
              case 4: r_.ip = GetRm16(); break;
              case 7:
                if (traits_.invalidOpcodeFault) InvalidOpcode();
                [[fallthrough]];  // the 8086: an alias of PUSH
              case 6: {
                uint16_t v = GetRm16();
                if (mod_ == 3 && rm_ == kSP && !traits_.pushSpBefore) v = uint16_t(v - 2);
                Push16(v);
                break;
              }
            }
            break;

          default:
            // 63h-67h: nothing on the 80186 and 80286; ARPL outside protected
            // mode on the 80386.
            if (traits_.invalidOpcodeFault) InvalidOpcode();
            Unhandled("undefined opcode");
            break;
        }
      done:
        ++n;
        if (trap && !shadowNext_) [[unlikely]] {
          Vector(kSingleStep, InterruptSource::Exception);
        }
      } while (n < budget && !attention_);
      break;
    } catch (const CpuFault& fault) {
      sizes_ = 0;
      r_.ip = start;
      RaiseFault(fault.vector);
      ++n;
      if (n >= budget || attention_) break;
    }
  }
  executed_ += n;
  return n;
}

#undef ALU_OPS

// ESC: an x87 instruction. Its memory operand's address is computed as
// the CPU does for the coprocessor; without one nothing else happens.
void Core::Escape(uint8_t opcode) {
  DecodeModRm();
  if (traits_.has286 && (r_.cr0 & (kCr0EM | kCr0TS))) throw CpuFault{kNoCoprocessor};
  // The 80286 checks the operand's offset even with no coprocessor there.
  if (mod_ != 3 && eaOff_ == 0xFFFF && traits_.faultsAtSegmentEnd) throw CpuFault{kGeneralProtection};
  if (coprocessor_ == Coprocessor::None) return;
  uint16_t op16 = uint16_t(opcode << 8 | info_.modrm);
  if (!hooks_.Escape(*this, op16, mod_ == 3 ? -1 : eaSeg_, eaOff_)) Unhandled("x87 instruction");
}

// The 80286's two-byte opcodes that real mode has.
void Core::ExecuteGroup0F(uint8_t op) {
  info_.opcode = uint16_t(0x0F00 | op);
  switch (op) {
    case 0x01:
      DecodeModRm();
      switch (reg_) {
        case 0:
        case 1: {  // SGDT, SIDT: limit, 24-bit base, FFh
          RequireMemoryOperand();
          bool idt = reg_ == 1;
          uint32_t base = idt ? r_.idtBase : r_.gdtBase;
          Wr16(eaSeg_, eaOff_, idt ? r_.idtLimit : r_.gdtLimit);
          Wr16(eaSeg_, uint16_t(eaOff_ + 2), uint16_t(base));
          Wr8(eaSeg_, uint16_t(eaOff_ + 4), uint8_t(base >> 16));
          Wr8(eaSeg_, uint16_t(eaOff_ + 5), traits_.has386 ? uint8_t(base >> 24) : 0xFF);
          return;
        }
        case 2:
        case 3: {  // LGDT, LIDT
          RequireMemoryOperand();
          uint16_t limit = Rd16(eaSeg_, eaOff_);
          uint32_t base = Rd16(eaSeg_, uint16_t(eaOff_ + 2)) | uint32_t(Rd8(eaSeg_, uint16_t(eaOff_ + 4))) << 16;
          if (reg_ == 2) {
            r_.gdtLimit = limit, r_.gdtBase = base;
          } else {
            r_.idtLimit = limit, r_.idtBase = base;
          }
          return;
        }
        case 4:  // SMSW: the 80286's reserved MSW bits read as ones
          SetRm16(uint16_t(traits_.has386 ? r_.cr0 : (r_.cr0 & 0xF) | 0xFFF0));
          return;
        case 6: {  // LMSW: PE can be set, not cleared
          uint16_t v = GetRm16();
          if (v & kCr0PE) {
            Unhandled("protected mode (LMSW setting PE)");
            return;
          }
          r_.cr0 = (r_.cr0 & ~0xEu) | (v & 0xE);
          return;
        }
        default: InvalidOpcode();
      }
    case 0x05: Unhandled("LOADALL"); return;
    case 0x06:  // CLTS
      r_.cr0 &= ~kCr0TS;
      return;
    case 0x20:
    case 0x22:
      // MOV r32, CR0 and MOV CR0, r32 (80386): the ROM sets EM with it.
      if (isa386_) {
        DecodeModRm();
        if (reg_ != 0 || mod_ != 3) {
          Unhandled("MOV to or from a control register other than CR0");
          return;
        }
        if (op == 0x20) {
          r_.gpr[rm_].e = r_.cr0;
        } else if (r_.gpr[rm_].e & kCr0PE) {
          Unhandled("protected mode (MOV CR0 setting PE)");
        } else {
          r_.cr0 = r_.gpr[rm_].e;
        }
        return;
      }
      InvalidOpcode();
    default:
      if (isa386_) {
        Exec0F386<uint16_t>(op);
        return;
      }
      // SLDT..VERW, LAR, LSL: protected mode only.
      InvalidOpcode();
  }
}

}  // namespace pc::cpu
