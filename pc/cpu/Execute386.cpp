// The 80386's forms in real mode: an instruction with an operand-size
// (66h) or address-size (67h) prefix, executed by templates over the
// operand type (T: uint16_t or uint32_t) with the address size decoded in
// the ModR/M; and the 80386's (and 80486's) 0Fh opcodes. The prefix-free
// 16-bit path stays in Execute.cpp, where it is fastest.
#include "pc/cpu/Alu.h"
#include "pc/cpu/Core.h"

namespace pc::cpu {

namespace {

template <class T>
constexpr T SignExtend8(uint8_t v) {
  return T(std::make_signed_t<T>(int8_t(v)));
}

}  // namespace

template <class U>
U& Core::RegX(int r) {
  if constexpr (sizeof(U) == 1) {
    return r_.B(r);
  } else if constexpr (sizeof(U) == 2) {
    return r_.gpr[r].w[0];
  } else {
    return r_.gpr[r].e;
  }
}

// Real-mode segments are 64 KiB: an operand that does not end within its
// segment faults (interrupt 13), as on the 80286.
template <class U>
U Core::ReadM(int seg, uint32_t off) {
  if (off > 0x10000u - sizeof(U)) throw CpuFault{kGeneralProtection};
  const uint32_t a = Lin(seg, off);
  U v = 0;
  if (a + (sizeof(U) - 1) <= mask_) {
    const GuestByte* p = mem_ + a;
    for (unsigned i = 0; i < sizeof(U); ++i) v = U(v | U(uint8_t(p[i])) << (8 * i));
  } else {
    for (unsigned i = 0; i < sizeof(U); ++i) v = U(v | U(Byte((a + i) & mask_)) << (8 * i));
  }
  return v;
}

template <class U>
void Core::WriteM(int seg, uint32_t off, U v) {
  if (off > 0x10000u - sizeof(U)) throw CpuFault{kGeneralProtection};
  const uint32_t a = Lin(seg, off);
  if (a + (sizeof(U) - 1) <= mask_) {
    GuestByte* p = mem_ + a;
    for (unsigned i = 0; i < sizeof(U); ++i) p[i] = GuestByte(v >> (8 * i));
  } else {
    for (unsigned i = 0; i < sizeof(U); ++i) mem_[(a + i) & mask_] = GuestByte(v >> (8 * i));
  }
}

// ModR/M with 32-bit addressing (67h) or the 16-bit forms; the offset in ea_.
void Core::DecodeModRm386() {
  if (!(sizes_ & 2)) {
    DecodeModRm();
    ea_ = eaOff_;
    return;
  }
  uint8_t m = Fetch8();
  info_.modrm = m;
  info_.hasModrm = 1;
  mod_ = m >> 6;
  reg_ = (m >> 3) & 7;
  rm_ = m & 7;
  if (mod_ == 3) return;
  uint32_t off = 0;
  uint8_t seg = kDS;
  if (rm_ == 4) {
    uint8_t sib = Fetch8();
    const int scale = sib >> 6, index = (sib >> 3) & 7, base = sib & 7;
    if (base == 5 && mod_ == 0) {
      off = Fetch32();
    } else {
      off = r_.gpr[base].e;
      if (base == kSP || base == kBP) seg = kSS;
    }
    if (index != 4) off += r_.gpr[index].e << scale;
  } else if (rm_ == 5 && mod_ == 0) {
    off = Fetch32();
  } else {
    off = r_.gpr[rm_].e;
    if (rm_ == kBP) seg = kSS;
  }
  if (mod_ == 1) {
    off += uint32_t(int32_t(int8_t(Fetch8())));
  } else if (mod_ == 2) {
    off += Fetch32();
  }
  ea_ = off;
  eaOff_ = uint16_t(off);
  info_.eaOffset = uint16_t(off);
  eaSeg_ = override_ >= 0 ? uint8_t(override_) : seg;
}

template <class U>
U Core::GetRmX() {
  return mod_ == 3 ? RegX<U>(rm_) : ReadM<U>(eaSeg_, ea_);
}

template <class U>
void Core::SetRmX(U v) {
  if (mod_ == 3) {
    RegX<U>(rm_) = v;
  } else {
    WriteM<U>(eaSeg_, ea_, v);
  }
}

// The stack is 16-bit in real mode whatever the operand size.
template <class T>
void Core::PushX(T v) {
  uint16_t sp = uint16_t(r_.W(kSP) - sizeof(T));
  WriteM<T>(kSS, sp, v);
  r_.W(kSP) = sp;
}

template <class T>
T Core::PopX() {
  T v = ReadM<T>(kSS, r_.W(kSP));
  r_.W(kSP) = uint16_t(r_.W(kSP) + sizeof(T));
  return v;
}

// A near transfer: IP wraps at 64 KiB for 16-bit operands; a 32-bit
// target past the segment faults.
template <class T>
void Core::JumpTo(uint32_t target) {
  if constexpr (sizeof(T) == 2) {
    r_.ip = target & 0xFFFF;
  } else {
    if (target > 0xFFFF) throw CpuFault{kGeneralProtection};
    r_.ip = target;
  }
}

void Core::Execute386(uint8_t op) {
  if (sizes_ & 1) {
    Exec386<uint32_t>(op);
  } else {
    Exec386<uint16_t>(op);
  }
}

#define ALU_OPS_X(base, OP)                                         \
  case base + 0: {                                                  \
    DecodeModRm386();                                               \
    uint8_t v = Alu<OP, uint8_t>(f, GetRmX<uint8_t>(), r_.B(reg_)); \
    if (OP != 7) SetRmX<uint8_t>(v);                                \
    break;                                                          \
  }                                                                 \
  case base + 1: {                                                  \
    DecodeModRm386();                                               \
    T v = Alu<OP, T>(f, GetRmX<T>(), RegX<T>(reg_));                \
    if (OP != 7) SetRmX<T>(v);                                      \
    break;                                                          \
  }                                                                 \
  case base + 2: {                                                  \
    DecodeModRm386();                                               \
    uint8_t v = Alu<OP, uint8_t>(f, r_.B(reg_), GetRmX<uint8_t>()); \
    r_.B(reg_) = v;                                                 \
    break;                                                          \
  }                                                                 \
  case base + 3: {                                                  \
    DecodeModRm386();                                               \
    T v = Alu<OP, T>(f, RegX<T>(reg_), GetRmX<T>());                \
    RegX<T>(reg_) = v;                                              \
    break;                                                          \
  }                                                                 \
  case base + 4: {                                                  \
    uint8_t imm = Fetch8();                                         \
    r_.B(kAX) = Alu<OP, uint8_t>(f, r_.B(kAX), imm);                \
    break;                                                          \
  }                                                                 \
  case base + 5: {                                                  \
    T imm = FetchT();                                               \
    RegX<T>(kAX) = Alu<OP, T>(f, RegX<T>(kAX), imm);                \
    break;                                                          \
  }

template <class T>
void Core::Exec386(uint8_t op) {
  uint32_t& f = r_.flags;
  auto FetchT = [&]() -> T {
    if constexpr (sizeof(T) == 2) {
      return Fetch16();
    } else {
      return Fetch32();
    }
  };
  const bool a32 = sizes_ & 2;
  switch (op) {
    ALU_OPS_X(0x00, 0)
    ALU_OPS_X(0x08, 1)
    ALU_OPS_X(0x10, 2)
    ALU_OPS_X(0x18, 3)
    ALU_OPS_X(0x20, 4)
    ALU_OPS_X(0x28, 5)
    ALU_OPS_X(0x30, 6)
    ALU_OPS_X(0x38, 7)

    case 0x06:
    case 0x0E:
    case 0x16:
    case 0x1E: PushX<T>(T(r_.sel[(op >> 3) & 3])); break;
    case 0x07:
    case 0x17:
    case 0x1F: {
      T v = ReadM<T>(kSS, r_.W(kSP));
      r_.W(kSP) = uint16_t(r_.W(kSP) + sizeof(T));
      LoadSegment((op >> 3) & 3, uint16_t(v));
      break;
    }
    case 0x0F: Exec0F386<T>(Fetch8()); break;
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
    case 0x47: RegX<T>(op & 7) = Inc<T>(f, RegX<T>(op & 7)); break;
    case 0x48:
    case 0x49:
    case 0x4A:
    case 0x4B:
    case 0x4C:
    case 0x4D:
    case 0x4E:
    case 0x4F: RegX<T>(op & 7) = Dec<T>(f, RegX<T>(op & 7)); break;
    case 0x50:
    case 0x51:
    case 0x52:
    case 0x53:
    case 0x54:
    case 0x55:
    case 0x56:
    case 0x57:
      PushX<T>(RegX<T>(op & 7));  // PUSH ESP: the value before the push
      break;
    case 0x58:
    case 0x59:
    case 0x5A:
    case 0x5B:
    case 0x5C:
    case 0x5D:
    case 0x5E:
    case 0x5F: {
      T v = PopX<T>();
      RegX<T>(op & 7) = v;
      break;
    }
    case 0x60: {
      T sp = RegX<T>(kSP);
      for (int r = kAX; r <= kDI; ++r) PushX<T>(r == kSP ? sp : RegX<T>(r));
      break;
    }
    case 0x61: {
      T v[8];
      uint16_t sp = r_.W(kSP);
      for (int r = kDI; r >= kAX; --r, sp = uint16_t(sp + sizeof(T))) v[r] = ReadM<T>(kSS, sp);
      for (int r = kAX; r <= kDI; ++r) {
        if (r != kSP) RegX<T>(r) = v[r];
      }
      r_.W(kSP) = sp;
      break;
    }
    case 0x62: {
      DecodeModRm386();
      if (mod_ == 3) InvalidOpcode();
      using S = std::make_signed_t<T>;
      S lo = S(ReadM<T>(eaSeg_, ea_)), hi = S(ReadM<T>(eaSeg_, ea_ + sizeof(T)));
      S v = S(RegX<T>(reg_));
      if (v < lo || v > hi) throw CpuFault{kBoundRange};
      break;
    }
    case 0x68: PushX<T>(FetchT()); break;
    case 0x6A: PushX<T>(SignExtend8<T>(Fetch8())); break;
    case 0x69:
    case 0x6B: {
      DecodeModRm386();
      using S = std::make_signed_t<T>;
      int64_t a = S(GetRmX<T>());
      int64_t b = op == 0x69 ? int64_t(S(FetchT())) : int64_t(int8_t(Fetch8()));
      int64_t p = a * b;
      T low = T(p);
      f = (f & ~kArithFlags) | Szp<T>(low) | (p != int64_t(S(low)) ? kCF | kOF : 0);
      RegX<T>(reg_) = low;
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
    case 0xAF:
      if (op & 1) {
        if (a32) {
          StringOp386<T, uint32_t>(op & 0xFE);
        } else {
          StringOp386<T, uint16_t>(op & 0xFE);
        }
      } else if (a32) {
        StringOp386<uint8_t, uint32_t>(op & 0xFE);
      } else {
        StringOp386<uint8_t, uint16_t>(op & 0xFE);
      }
      break;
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
      if (Condition(f, op & 0xF)) JumpTo<T>(uint32_t(r_.ip + rel));
      break;
    }
    case 0x80:
    case 0x82: {
      DecodeModRm386();
      uint8_t a = GetRmX<uint8_t>();
      uint8_t v = AluOp<uint8_t>(reg_, f, a, Fetch8());
      if (reg_ != 7) SetRmX<uint8_t>(v);
      break;
    }
    case 0x81:
    case 0x83: {
      DecodeModRm386();
      T a = GetRmX<T>();
      T imm = op == 0x81 ? FetchT() : SignExtend8<T>(Fetch8());
      T v = AluOp<T>(reg_, f, a, imm);
      if (reg_ != 7) SetRmX<T>(v);
      break;
    }
    case 0x84:
      DecodeModRm386();
      Logic<uint8_t>(f, uint8_t(GetRmX<uint8_t>() & r_.B(reg_)));
      break;
    case 0x85:
      DecodeModRm386();
      Logic<T>(f, T(GetRmX<T>() & RegX<T>(reg_)));
      break;
    case 0x86: {
      DecodeModRm386();
      uint8_t v = GetRmX<uint8_t>();
      SetRmX<uint8_t>(r_.B(reg_));
      r_.B(reg_) = v;
      break;
    }
    case 0x87: {
      DecodeModRm386();
      T v = GetRmX<T>();
      SetRmX<T>(RegX<T>(reg_));
      RegX<T>(reg_) = v;
      break;
    }
    case 0x88:
      DecodeModRm386();
      SetRmX<uint8_t>(r_.B(reg_));
      break;
    case 0x89:
      DecodeModRm386();
      SetRmX<T>(RegX<T>(reg_));
      break;
    case 0x8A:
      DecodeModRm386();
      r_.B(reg_) = GetRmX<uint8_t>();
      break;
    case 0x8B:
      DecodeModRm386();
      RegX<T>(reg_) = GetRmX<T>();
      break;
    case 0x8C:  // a register gets the selector zero-extended, memory a word
      DecodeModRm386();
      if (reg_ > 5) InvalidOpcode();
      if (mod_ == 3) {
        RegX<T>(rm_) = r_.sel[reg_];
      } else {
        WriteM<uint16_t>(eaSeg_, ea_, r_.sel[reg_]);
      }
      break;
    case 0x8D:
      DecodeModRm386();
      if (mod_ == 3) InvalidOpcode();
      RegX<T>(reg_) = T(ea_);
      break;
    case 0x8E:
      DecodeModRm386();
      if (reg_ == kCS || reg_ > 5) InvalidOpcode();
      LoadSegment(reg_, GetRmX<uint16_t>());
      break;
    case 0x8F: {
      DecodeModRm386();
      if (reg_ != 0) InvalidOpcode();
      T v = ReadM<T>(kSS, r_.W(kSP));
      r_.W(kSP) = uint16_t(r_.W(kSP) + sizeof(T));
      SetRmX<T>(v);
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
      T v = RegX<T>(op & 7);
      RegX<T>(op & 7) = RegX<T>(kAX);
      RegX<T>(kAX) = v;
      break;
    }
    case 0x98:
      if constexpr (sizeof(T) == 4) {
        r_.gpr[kAX].e = uint32_t(int32_t(int16_t(r_.W(kAX))));
      } else {
        r_.W(kAX) = uint16_t(int8_t(r_.B(kAX)));
      }
      break;
    case 0x99: RegX<T>(kDX) = (RegX<T>(kAX) >> (sizeof(T) * 8 - 1)) ? T(~T(0)) : T(0); break;
    case 0x9A: {
      T ip = FetchT();
      uint16_t cs = Fetch16();
      PushX<T>(r_.sel[kCS]);
      PushX<T>(T(r_.ip));
      JumpTo<T>(ip);
      SetSegment(kCS, cs);
      break;
    }
    case 0x9B:
      if ((r_.cr0 & (kCr0MP | kCr0TS)) == (kCr0MP | kCr0TS)) throw CpuFault{kNoCoprocessor};
      break;
    case 0x9C: PushX<T>(T(r_.flags & 0xFFFF)); break;
    case 0x9D: r_.flags = FlagsFrom(uint16_t(PopX<T>())); break;
    case 0x9E: f = (f & ~0xFFu) | (r_.B(4) & 0xD5) | 0x02; break;
    case 0x9F: r_.B(4) = uint8_t(f); break;
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA3: {
      uint32_t off = a32 ? Fetch32() : Fetch16();
      const int seg = DataSeg();
      if (op == 0xA0) r_.B(kAX) = ReadM<uint8_t>(seg, off);
      if (op == 0xA1) RegX<T>(kAX) = ReadM<T>(seg, off);
      if (op == 0xA2) WriteM<uint8_t>(seg, off, r_.B(kAX));
      if (op == 0xA3) WriteM<T>(seg, off, RegX<T>(kAX));
      break;
    }
    case 0xA8: Logic<uint8_t>(f, uint8_t(r_.B(kAX) & Fetch8())); break;
    case 0xA9: Logic<T>(f, T(RegX<T>(kAX) & FetchT())); break;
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
    case 0xBF: RegX<T>(op & 7) = FetchT(); break;
    case 0xC0:
    case 0xC1:
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3: {
      DecodeModRm386();
      const bool word = op & 1;
      uint8_t a8 = 0;
      T aw = 0;
      if (word) {
        aw = GetRmX<T>();
      } else {
        a8 = GetRmX<uint8_t>();
      }
      unsigned count = (op <= 0xC1 ? Fetch8() : op <= 0xD1 ? 1 : r_.B(kCX)) & 0x1F;
      if (word) {
        SetRmX<T>(Shift<T>(f, reg_, aw, count, false));
      } else {
        SetRmX<uint8_t>(Shift<uint8_t>(f, reg_, a8, count, false));
      }
      break;
    }
    case 0xC2: {
      uint16_t n = Fetch16();
      T ip = ReadM<T>(kSS, r_.W(kSP));
      JumpTo<T>(ip);
      r_.W(kSP) = uint16_t(r_.W(kSP) + sizeof(T) + n);
      break;
    }
    case 0xC3: {
      T ip = ReadM<T>(kSS, r_.W(kSP));
      JumpTo<T>(ip);
      r_.W(kSP) = uint16_t(r_.W(kSP) + sizeof(T));
      break;
    }
    case 0xC4:
    case 0xC5: {
      DecodeModRm386();
      if (mod_ == 3) InvalidOpcode();
      T off = ReadM<T>(eaSeg_, ea_);
      uint16_t seg = ReadM<uint16_t>(eaSeg_, ea_ + sizeof(T));
      RegX<T>(reg_) = off;
      LoadSegment(op == 0xC4 ? kES : kDS, seg);
      break;
    }
    case 0xC6:
      DecodeModRm386();
      if (reg_ != 0) InvalidOpcode();
      SetRmX<uint8_t>(Fetch8());
      break;
    case 0xC7: {
      DecodeModRm386();
      if (reg_ != 0) InvalidOpcode();
      T imm = FetchT();
      SetRmX<T>(imm);
      break;
    }
    case 0xC8: {
      uint16_t size = Fetch16();
      uint8_t level = Fetch8() & 0x1F;
      PushX<T>(RegX<T>(kBP));
      uint16_t frame = r_.W(kSP);
      if (level > 0) {
        for (int i = 1; i < level; ++i) {
          r_.W(kBP) = uint16_t(r_.W(kBP) - sizeof(T));
          PushX<T>(ReadM<T>(kSS, r_.W(kBP)));
        }
        PushX<T>(T(frame));
      }
      r_.W(kBP) = frame;
      r_.W(kSP) = uint16_t(r_.W(kSP) - size);
      break;
    }
    case 0xC9: {
      T bp = ReadM<T>(kSS, r_.W(kBP));
      r_.W(kSP) = uint16_t(r_.W(kBP) + sizeof(T));
      RegX<T>(kBP) = bp;
      break;
    }
    case 0xCA:
    case 0xCB: {
      uint16_t n = op == 0xCA ? Fetch16() : 0;
      uint16_t sp = r_.W(kSP);
      T ip = ReadM<T>(kSS, sp);
      uint16_t cs = uint16_t(ReadM<T>(kSS, uint16_t(sp + sizeof(T))));
      JumpTo<T>(ip);
      r_.W(kSP) = uint16_t(sp + 2 * sizeof(T) + n);
      SetSegment(kCS, cs);
      break;
    }
    case 0xCC: Vector(kBreakpoint, InterruptSource::Instruction); break;
    case 0xCD: {
      uint8_t n = Fetch8();
      Vector(n, InterruptSource::Instruction);
      break;
    }
    case 0xCE:
      if (f & kOF) Vector(kOverflow, InterruptSource::Instruction);
      break;
    case 0xCF: {
      uint16_t sp = r_.W(kSP);
      T ip = ReadM<T>(kSS, sp);
      uint16_t cs = uint16_t(ReadM<T>(kSS, uint16_t(sp + sizeof(T))));
      T flags = ReadM<T>(kSS, uint16_t(sp + 2 * sizeof(T)));
      JumpTo<T>(ip);
      r_.W(kSP) = uint16_t(sp + 3 * sizeof(T));
      SetSegment(kCS, cs);
      r_.flags = FlagsFrom(uint16_t(flags));
      break;
    }
    case 0xD4: AsciiAdjustMultiply(Fetch8()); break;
    case 0xD5: AsciiAdjustDivide(Fetch8()); break;
    case 0xD6: r_.B(kAX) = (f & kCF) ? 0xFF : 0x00; break;
    case 0xD7: {
      uint32_t off = a32 ? r_.gpr[kBX].e + r_.B(kAX) : uint16_t(r_.W(kBX) + r_.B(kAX));
      r_.B(kAX) = ReadM<uint8_t>(DataSeg(), off);
      break;
    }
    case 0xD8:
    case 0xD9:
    case 0xDA:
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF: {
      DecodeModRm386();
      if (r_.cr0 & (kCr0EM | kCr0TS)) throw CpuFault{kNoCoprocessor};
      if (coprocessor_ == Coprocessor::None) break;
      uint16_t op16 = uint16_t(op << 8 | info_.modrm);
      if (!hooks_.Escape(*this, op16, mod_ == 3 ? -1 : eaSeg_, ea_)) Unhandled("x87 instruction");
      break;
    }
    case 0xE0:
    case 0xE1:
    case 0xE2:
    case 0xE3: {
      int8_t rel = int8_t(Fetch8());
      bool take;
      if (op == 0xE3) {
        take = a32 ? r_.gpr[kCX].e == 0 : r_.W(kCX) == 0;
      } else {
        uint32_t cx;
        if (a32) {
          cx = --r_.gpr[kCX].e;
        } else {
          cx = r_.W(kCX) = uint16_t(r_.W(kCX) - 1);
        }
        take = cx != 0 && (op == 0xE2 || bool(f & kZF) == (op == 0xE1));
      }
      if (take) JumpTo<T>(uint32_t(r_.ip + rel));
      break;
    }
    case 0xE4: r_.B(kAX) = uint8_t(hooks_.PortIn(Fetch8(), 1)); break;
    case 0xE5: RegX<T>(kAX) = T(hooks_.PortIn(Fetch8(), sizeof(T))); break;
    case 0xE6: hooks_.PortOut(Fetch8(), 1, r_.B(kAX)); break;
    case 0xE7: hooks_.PortOut(Fetch8(), sizeof(T), RegX<T>(kAX)); break;
    case 0xEC: r_.B(kAX) = uint8_t(hooks_.PortIn(r_.W(kDX), 1)); break;
    case 0xED: RegX<T>(kAX) = T(hooks_.PortIn(r_.W(kDX), sizeof(T))); break;
    case 0xEE: hooks_.PortOut(r_.W(kDX), 1, r_.B(kAX)); break;
    case 0xEF: hooks_.PortOut(r_.W(kDX), sizeof(T), RegX<T>(kAX)); break;
    case 0xE8: {
      T rel = FetchT();
      const uint32_t ret = r_.ip;
      const uint32_t target = uint32_t(ret + rel);
      if constexpr (sizeof(T) == 4) {
        if (target > 0xFFFF) throw CpuFault{kGeneralProtection};
      }
      PushX<T>(T(ret));
      JumpTo<T>(target);
      break;
    }
    case 0xE9: {
      T rel = FetchT();
      JumpTo<T>(uint32_t(r_.ip + rel));
      break;
    }
    case 0xEA: {
      T ip = FetchT();
      uint16_t cs = Fetch16();
      JumpTo<T>(ip);
      SetSegment(kCS, cs);
      break;
    }
    case 0xEB: {
      int8_t rel = int8_t(Fetch8());
      JumpTo<T>(uint32_t(r_.ip + rel));
      break;
    }
    case 0xF4:
      halted_ = true;
      attention_ = true;
      break;
    case 0xF5: f ^= kCF; break;
    case 0xF6:
      DecodeModRm386();
      Group3X<uint8_t>();
      break;
    case 0xF7:
      DecodeModRm386();
      Group3X<T>();
      break;
    case 0xF8: f &= ~kCF; break;
    case 0xF9: f |= kCF; break;
    case 0xFA: f &= ~kIF; break;
    case 0xFB:
      if (!(f & kIF)) {
        shadowNext_ = true;
        attention_ = true;
      }
      f |= kIF;
      break;
    case 0xFC: f &= ~kDF; break;
    case 0xFD: f |= kDF; break;
    case 0xFE:
      DecodeModRm386();
      if (reg_ == 0) {
        SetRmX<uint8_t>(Inc<uint8_t>(f, GetRmX<uint8_t>()));
      } else if (reg_ == 1) {
        SetRmX<uint8_t>(Dec<uint8_t>(f, GetRmX<uint8_t>()));
      } else {
        InvalidOpcode();
      }
      break;
    case 0xFF:
      DecodeModRm386();
      switch (reg_) {
        case 0: SetRmX<T>(Inc<T>(f, GetRmX<T>())); break;
        case 1: SetRmX<T>(Dec<T>(f, GetRmX<T>())); break;
        case 2: {
          T target = GetRmX<T>();
          if constexpr (sizeof(T) == 4) {
            if (target > 0xFFFF) throw CpuFault{kGeneralProtection};
          }
          PushX<T>(T(r_.ip));
          JumpTo<T>(target);
          break;
        }
        case 3:
        case 5: {
          if (mod_ == 3) InvalidOpcode();
          T ip = ReadM<T>(eaSeg_, ea_);
          uint16_t cs = ReadM<uint16_t>(eaSeg_, ea_ + sizeof(T));
          if (reg_ == 3) {
            PushX<T>(r_.sel[kCS]);
            PushX<T>(T(r_.ip));
          }
          JumpTo<T>(ip);
          SetSegment(kCS, cs);
          break;
        }
        case 4: JumpTo<T>(GetRmX<T>()); break;
        case 6: PushX<T>(GetRmX<T>()); break;
        default: InvalidOpcode();
      }
      break;
    default:
      // 63h ARPL (protected mode only), F1h.
      InvalidOpcode();
  }
}

#undef ALU_OPS_X

// F6h/F7h with any operand size: TEST, NOT, NEG, MUL, IMUL, DIV, IDIV.
template <class U>
void Core::Group3X() {
  uint32_t& f = r_.flags;
  constexpr int bits = int(sizeof(U) * 8);
  using S = std::make_signed_t<U>;
  switch (reg_) {
    case 0:
    case 1: {
      U a = GetRmX<U>();
      U imm;
      if constexpr (sizeof(U) == 1) {
        imm = Fetch8();
      } else if constexpr (sizeof(U) == 2) {
        imm = Fetch16();
      } else {
        imm = Fetch32();
      }
      Logic<U>(f, U(a & imm));
      return;
    }
    case 2: SetRmX<U>(U(~GetRmX<U>())); return;
    case 3: SetRmX<U>(Sub<U>(f, 0, GetRmX<U>(), 0)); return;
    default: break;
  }
  // The accumulator pair: AX for bytes (AH:AL), DX:AX, EDX:EAX.
  auto lowReg = [&]() -> U& { return RegX<U>(kAX); };
  auto highReg = [&]() -> U& {
    if constexpr (sizeof(U) == 1) {
      return r_.B(4);
    } else {
      return RegX<U>(kDX);
    }
  };
  const U src = GetRmX<U>();
  switch (reg_) {
    case 4: {
      uint64_t p = uint64_t(lowReg()) * src;
      lowReg() = U(p);
      highReg() = U(p >> bits);
      f = (f & ~kArithFlags) | Szp<U>(U(p >> bits)) | ((p >> bits) ? kCF | kOF : 0);
      return;
    }
    case 5: {
      int64_t p = int64_t(S(lowReg())) * S(src);
      lowReg() = U(p);
      highReg() = U(uint64_t(p) >> bits);
      bool overflow = p != int64_t(S(U(p)));
      f = (f & ~kArithFlags) | Szp<U>(U(uint64_t(p) >> bits)) | (overflow ? kCF | kOF : 0);
      return;
    }
    case 6: {
      uint64_t n = uint64_t(highReg()) << bits | lowReg();
      if (src == 0 || n / src > U(~U(0))) return DivideError();
      lowReg() = U(n / src);
      highReg() = U(n % src);
      return;
    }
    default: {
      if (src == 0) return DivideError();
      // The dividend as a signed number of twice the width.
      int64_t n;
      if constexpr (sizeof(U) == 4) {
        n = int64_t(uint64_t(highReg()) << 32 | lowReg());
      } else if constexpr (sizeof(U) == 2) {
        n = int32_t(uint32_t(highReg()) << 16 | lowReg());
      } else {
        n = int16_t(r_.W(kAX));
      }
      const int64_t d = S(src);
      if (n == INT64_MIN && d == -1) return DivideError();
      const int64_t q = n / d, r = n % d;
      const int64_t lo = -(int64_t(1) << (bits - 1)), hi = (int64_t(1) << (bits - 1)) - 1;
      if (q < lo || q > hi) return DivideError();
      lowReg() = U(q);
      highReg() = U(r);
      return;
    }
  }
}

// String instructions with element E and address-size register A (SI, DI
// and CX or their 32-bit forms).
template <class E, class A>
void Core::StringOp386(uint8_t kind) {
  const int32_t delta = (r_.flags & kDF) ? -int32_t(sizeof(E)) : int32_t(sizeof(E));
  const int src = DataSeg();
  const bool compare = kind == 0xA6 || kind == 0xAE;
  A& si = RegX<A>(kSI);
  A& di = RegX<A>(kDI);
  A& cx = RegX<A>(kCX);
  auto once = [&]() {
    const A s = si, d = di;
    switch (kind) {
      case 0x6C:
        di = A(d + delta);
        WriteM<E>(kES, d, E(hooks_.PortIn(r_.W(kDX), sizeof(E))));
        break;
      case 0x6E:
        si = A(s + delta);
        hooks_.PortOut(r_.W(kDX), sizeof(E), ReadM<E>(src, s));
        break;
      case 0xA4: {
        si = A(s + delta);
        E v = ReadM<E>(src, s);
        di = A(d + delta);
        WriteM<E>(kES, d, v);
        break;
      }
      case 0xA6: {
        si = A(s + delta);
        di = A(d + delta);
        E a = ReadM<E>(src, s);
        Sub<E>(r_.flags, a, ReadM<E>(kES, d), 0);
        break;
      }
      case 0xAA:
        di = A(d + delta);
        WriteM<E>(kES, d, E(RegX<E>(kAX)));
        break;
      case 0xAC:
        si = A(s + delta);
        RegX<E>(kAX) = ReadM<E>(src, s);
        break;
      case 0xAE:
        di = A(d + delta);
        Sub<E>(r_.flags, RegX<E>(kAX), ReadM<E>(kES, d), 0);
        break;
    }
  };
  if (rep_ == 0) {
    once();
    info_.iterations = 1;
    return;
  }
  uint32_t n = 0;
  while (cx != 0) {
    cx = A(cx - 1);
    once();
    ++n;
    if (compare && bool(r_.flags & kZF) != (rep_ == 0xF3)) break;
    if (cx != 0 && (stopRequest_ || (irqLine_ && (r_.flags & kIF)))) [[unlikely]] {
      r_.ip = info_.ip;
      break;
    }
  }
  info_.iterations = n;
}

// The 80386's and 80486's 0Fh opcodes (the 80286's are in Execute.cpp).
template <class T>
void Core::Exec0F386(uint8_t op) {
  info_.opcode = uint16_t(0x0F00 | op);
  uint32_t& f = r_.flags;
  constexpr int bits = int(sizeof(T) * 8);
  auto FetchT = [&]() -> T {
    if constexpr (sizeof(T) == 2) {
      return Fetch16();
    } else {
      return Fetch32();
    }
  };
  const bool i486 = chip_ == Chip::I80486 || lenient_;
  switch (op) {
    case 0x01:
    case 0x05:
    case 0x06:
    case 0x20:
    case 0x22:
      if (sizes_ & 2) {
        Unhandled("system instruction with a 32-bit address");
        return;
      }
      ExecuteGroup0F(op);
      return;
    case 0x08:
    case 0x09:  // INVD, WBINVD: no caches here
      if (!i486) InvalidOpcode();
      return;
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83:
    case 0x84:
    case 0x85:
    case 0x86:
    case 0x87:
    case 0x88:
    case 0x89:
    case 0x8A:
    case 0x8B:
    case 0x8C:
    case 0x8D:
    case 0x8E:
    case 0x8F: {
      T rel = FetchT();
      if (Condition(f, op & 0xF)) JumpTo<T>(uint32_t(r_.ip + rel));
      return;
    }
    case 0x90:
    case 0x91:
    case 0x92:
    case 0x93:
    case 0x94:
    case 0x95:
    case 0x96:
    case 0x97:
    case 0x98:
    case 0x99:
    case 0x9A:
    case 0x9B:
    case 0x9C:
    case 0x9D:
    case 0x9E:
    case 0x9F:
      DecodeModRm386();
      SetRmX<uint8_t>(Condition(f, op & 0xF) ? 1 : 0);
      return;
    case 0xA0:
    case 0xA8: PushX<T>(r_.sel[op == 0xA0 ? kFS : kGS]); return;
    case 0xA1:
    case 0xA9: {
      T v = ReadM<T>(kSS, r_.W(kSP));
      r_.W(kSP) = uint16_t(r_.W(kSP) + sizeof(T));
      LoadSegment(op == 0xA1 ? kFS : kGS, uint16_t(v));
      return;
    }
    case 0xA3:
    case 0xAB:
    case 0xB3:
    case 0xBB:
    case 0xBA: {
      DecodeModRm386();
      int which;  // 0 BT, 1 BTS, 2 BTR, 3 BTC
      int32_t offset;
      if (op == 0xBA) {
        if (reg_ < 4) InvalidOpcode();
        which = reg_ - 4;
        offset = Fetch8() & (bits - 1);
      } else {
        which = op == 0xA3 ? 0 : op == 0xAB ? 1 : op == 0xB3 ? 2 : 3;
        offset = int32_t(std::make_signed_t<T>(RegX<T>(reg_)));
      }
      T v;
      uint32_t at = ea_;
      if (mod_ == 3) {
        offset &= bits - 1;
        v = RegX<T>(rm_);
      } else {
        if (op != 0xBA) {
          // A register bit offset reaches beyond the operand, by whole operands.
          at = uint32_t(int64_t(ea_) + (int64_t(offset) >> (sizeof(T) == 2 ? 4 : 5)) * int64_t(sizeof(T)));
          if (!(sizes_ & 2)) at &= 0xFFFF;
          offset &= bits - 1;
        }
        v = ReadM<T>(eaSeg_, at);
      }
      const T mask = T(T(1) << offset);
      f = (f & ~kCF) | ((v & mask) ? kCF : 0);
      if (which == 0) return;
      v = which == 1 ? T(v | mask) : which == 2 ? T(v & ~mask) : T(v ^ mask);
      if (mod_ == 3) {
        RegX<T>(rm_) = v;
      } else {
        WriteM<T>(eaSeg_, at, v);
      }
      return;
    }
    case 0xA4:
    case 0xA5:
    case 0xAC:
    case 0xAD: {  // SHLD, SHRD
      DecodeModRm386();
      T dest = GetRmX<T>();
      const T src = RegX<T>(reg_);
      unsigned count = ((op & 1) ? r_.B(kCX) : Fetch8()) & 0x1F;
      if (count == 0) return;
      const bool left = op <= 0xA5;
      uint64_t wide;
      T result;
      uint32_t cf;
      if (left) {
        // dest:src (and dest again for a 16-bit count past 16)
        wide = sizeof(T) == 4 ? (uint64_t(dest) << 32 | src)
                              : (uint64_t(dest) << 48 | uint64_t(src) << 32 | uint64_t(dest) << 16);
        result = T((wide << count) >> (64 - bits));
        cf = uint32_t((wide >> (64 - count)) & 1);
      } else {
        wide = sizeof(T) == 4 ? (uint64_t(src) << 32 | dest) : (uint64_t(dest) << 32 | uint64_t(src) << 16 | dest);
        result = T(wide >> count);
        cf = uint32_t((wide >> (count - 1)) & 1);
      }
      const bool of = ((result ^ dest) >> (bits - 1)) & 1;
      f = (f & ~kArithFlags) | Szp<T>(result) | cf | (of ? kOF : 0);
      SetRmX<T>(result);
      return;
    }
    case 0xAF: {
      DecodeModRm386();
      using S = std::make_signed_t<T>;
      int64_t p = int64_t(S(RegX<T>(reg_))) * S(GetRmX<T>());
      T low = T(p);
      f = (f & ~kArithFlags) | Szp<T>(low) | (p != int64_t(S(low)) ? kCF | kOF : 0);
      RegX<T>(reg_) = low;
      return;
    }
    case 0xB0:
    case 0xB1: {  // CMPXCHG (80486)
      if (!i486) InvalidOpcode();
      DecodeModRm386();
      if (op == 0xB0) {
        uint8_t d = GetRmX<uint8_t>();
        Sub<uint8_t>(f, r_.B(kAX), d, 0);
        if (f & kZF) {
          SetRmX<uint8_t>(r_.B(reg_));
        } else {
          SetRmX<uint8_t>(d);
          r_.B(kAX) = d;
        }
      } else {
        T d = GetRmX<T>();
        Sub<T>(f, RegX<T>(kAX), d, 0);
        if (f & kZF) {
          SetRmX<T>(RegX<T>(reg_));
        } else {
          SetRmX<T>(d);
          RegX<T>(kAX) = d;
        }
      }
      return;
    }
    case 0xB2:
    case 0xB4:
    case 0xB5: {  // LSS, LFS, LGS
      DecodeModRm386();
      if (mod_ == 3) InvalidOpcode();
      T off = ReadM<T>(eaSeg_, ea_);
      uint16_t seg = ReadM<uint16_t>(eaSeg_, ea_ + sizeof(T));
      RegX<T>(reg_) = off;
      LoadSegment(op == 0xB2 ? kSS : op == 0xB4 ? kFS : kGS, seg);
      return;
    }
    case 0xB6:
      DecodeModRm386();
      RegX<T>(reg_) = T(GetRmX<uint8_t>());
      return;
    case 0xB7:
      DecodeModRm386();
      RegX<T>(reg_) = T(GetRmX<uint16_t>());
      return;
    case 0xBE:
      DecodeModRm386();
      RegX<T>(reg_) = T(std::make_signed_t<T>(int8_t(GetRmX<uint8_t>())));
      return;
    case 0xBF:
      DecodeModRm386();
      RegX<T>(reg_) = T(std::make_signed_t<T>(int16_t(GetRmX<uint16_t>())));
      return;
    case 0xBC:
    case 0xBD: {  // BSF, BSR
      DecodeModRm386();
      T v = GetRmX<T>();
      if (v == 0) {
        f |= kZF;
        return;
      }
      f &= ~kZF;
      int index = op == 0xBC ? __builtin_ctzll(v) : 63 - __builtin_clzll(v);
      RegX<T>(reg_) = T(index);
      return;
    }
    case 0xC0:
    case 0xC1: {  // XADD (80486)
      if (!i486) InvalidOpcode();
      DecodeModRm386();
      if (op == 0xC0) {
        uint8_t d = GetRmX<uint8_t>();
        uint8_t sum = Add<uint8_t>(f, d, r_.B(reg_), 0);
        r_.B(reg_) = d;
        SetRmX<uint8_t>(sum);
      } else {
        T d = GetRmX<T>();
        T sum = Add<T>(f, d, RegX<T>(reg_), 0);
        RegX<T>(reg_) = d;
        SetRmX<T>(sum);
      }
      return;
    }
    case 0xC8:
    case 0xC9:
    case 0xCA:
    case 0xCB:
    case 0xCC:
    case 0xCD:
    case 0xCE:
    case 0xCF:  // BSWAP
      if (!i486) InvalidOpcode();
      r_.gpr[op & 7].e = __builtin_bswap32(r_.gpr[op & 7].e);
      return;
    default: InvalidOpcode();
  }
}

template void Core::Exec0F386<uint16_t>(uint8_t);

}  // namespace pc::cpu
