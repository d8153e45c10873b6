// Multiply, divide and the decimal adjustments, where the chips differ
// most: the divide error's return address, the 8086's IDIV limits and its
// REP quirk, AAA/AAS through AX from the 80286 on. Flags these leave
// undefined are set as the suites do not check them (from the result).
#include "pc/cpu/Alu.h"
#include "pc/cpu/Core.h"

namespace pc::cpu {

// The 8086 pushes the address of the next instruction (all its bytes are
// fetched by now) and goes on at the handler; later chips restart the
// divide instruction.
void Core::DivideError() {
  if (traits_.divideErrorAtInstruction) throw CpuFault{kDivideError};
  RaiseFault(kDivideError);
}

uint16_t Core::MultiplySigned16(int16_t a, int16_t b) {
  int32_t p = int32_t(a) * b;
  uint16_t low = uint16_t(p);
  bool overflow = p != int16_t(low);
  r_.flags = (r_.flags & ~kArithFlags) | Szp<uint16_t>(low) | (overflow ? kCF | kOF : 0);
  return low;
}

// F6h/F7h by the ModR/M reg field, operand decoded.
void Core::Group3(bool word) {
  uint32_t& f = r_.flags;
  switch (reg_) {
    case 0:
    case 1:  // TEST (reg 1 an alias)
      if (word) {
        uint16_t a = GetRm16();
        Logic<uint16_t>(f, uint16_t(a & Fetch16()));
      } else {
        uint8_t a = GetRm8();
        Logic<uint8_t>(f, uint8_t(a & Fetch8()));
      }
      return;
    case 2:  // NOT
      if (word) {
        SetRm16(uint16_t(~GetRm16()));
      } else {
        SetRm8(uint8_t(~GetRm8()));
      }
      return;
    case 3:  // NEG
      if (word) {
        SetRm16(Sub<uint16_t>(f, 0, GetRm16(), 0));
      } else {
        SetRm8(Sub<uint8_t>(f, 0, GetRm8(), 0));
      }
      return;
    case 4:  // MUL
      if (word) {
        uint32_t p = uint32_t(r_.W(kAX)) * GetRm16();
        r_.W(kAX) = uint16_t(p);
        r_.W(kDX) = uint16_t(p >> 16);
        f = (f & ~kArithFlags) | Szp<uint16_t>(uint16_t(p >> 16)) | ((p >> 16) ? kCF | kOF : 0);
      } else {
        uint16_t p = uint16_t(r_.B(kAX) * GetRm8());
        r_.W(kAX) = p;
        f = (f & ~kArithFlags) | Szp<uint8_t>(uint8_t(p >> 8)) | ((p >> 8) ? kCF | kOF : 0);
      }
      return;
    case 5:  // IMUL
      if (word) {
        int32_t p = int32_t(int16_t(r_.W(kAX))) * int16_t(GetRm16());
        r_.W(kAX) = uint16_t(p);
        r_.W(kDX) = uint16_t(uint32_t(p) >> 16);
        bool overflow = p != int16_t(uint16_t(p));
        f = (f & ~kArithFlags) | Szp<uint16_t>(uint16_t(uint32_t(p) >> 16)) | (overflow ? kCF | kOF : 0);
      } else {
        int16_t p = int16_t(int8_t(r_.B(kAX)) * int8_t(GetRm8()));
        r_.W(kAX) = uint16_t(p);
        bool overflow = p != int8_t(uint8_t(p));
        f = (f & ~kArithFlags) | Szp<uint8_t>(uint8_t(uint16_t(p) >> 8)) | (overflow ? kCF | kOF : 0);
      }
      return;
    case 6:  // DIV
      if (word) {
        uint16_t d = GetRm16();
        uint32_t n = uint32_t(r_.W(kDX)) << 16 | r_.W(kAX);
        if (d == 0 || n / d > 0xFFFF) return DivideError();
        r_.W(kAX) = uint16_t(n / d);
        r_.W(kDX) = uint16_t(n % d);
      } else {
        uint8_t d = GetRm8();
        uint16_t n = r_.W(kAX);
        if (d == 0 || n / d > 0xFF) return DivideError();
        r_.B(kAX) = uint8_t(n / d);
        r_.B(4) = uint8_t(n % d);
      }
      return;
    case 7: {  // IDIV
      const bool negate = traits_.repNegatesIdiv && rep_ != 0;
      const int32_t lowest = traits_.idivRejectsMostNegative ? 1 : 0;
      if (word) {
        int32_t d = int16_t(GetRm16());
        int32_t n = int32_t(uint32_t(r_.W(kDX)) << 16 | r_.W(kAX));
        if (d == 0) return DivideError();
        int64_t q = int64_t(n) / d;
        int32_t rem = int32_t(int64_t(n) % d);
        if (negate) q = -q;
        if (q > 0x7FFF || q < -0x8000 + lowest) return DivideError();
        r_.W(kAX) = uint16_t(q);
        r_.W(kDX) = uint16_t(rem);
      } else {
        int32_t d = int8_t(GetRm8());
        int32_t n = int16_t(r_.W(kAX));
        if (d == 0) return DivideError();
        int32_t q = n / d;
        int32_t rem = n % d;
        if (negate) q = -q;
        if (q > 0x7F || q < -0x80 + lowest) return DivideError();
        r_.B(kAX) = uint8_t(q);
        r_.B(4) = uint8_t(rem);
      }
      return;
    }
  }
}

// DAA 27h, DAS 2Fh, AAA 37h, AAS 3Fh.
void Core::DecimalAdjust(uint8_t opcode) {
  uint32_t& f = r_.flags;
  uint8_t al = r_.B(kAX);
  const bool af = f & kAF, cf = f & kCF;
  switch (opcode) {
    case 0x27:
    case 0x2F: {
      // The 8086 compares the original AL with 9Fh rather than 99h when AF
      // was set, and takes CF from the second step alone.
      const bool sub = opcode == 0x2F;
      const bool i8086 = !traits_.invalidOpcodeFault;
      uint32_t nf = f & ~kArithFlags;
      uint8_t v = al;
      bool ncf = false;
      if ((al & 0x0F) > 9 || af) {
        if (!i8086) ncf = sub ? (al < 6) : (al > 0xF9);
        v = uint8_t(sub ? v - 6 : v + 6);
        nf |= kAF;
      }
      if (al > ((i8086 && af) ? 0x9F : 0x99) || cf) {
        v = uint8_t(sub ? v - 0x60 : v + 0x60);
        ncf = true;
      }
      if (cf) ncf = true;
      r_.B(kAX) = v;
      f = nf | Szp<uint8_t>(v) | (ncf ? kCF : 0);
      return;
    }
    default: {
      const bool sub = opcode == 0x3F;
      bool adjust = (al & 0x0F) > 9 || af;
      if (adjust) {
        if (traits_.asciiAdjustThroughAx) {
          r_.W(kAX) = uint16_t(sub ? r_.W(kAX) - 6 : r_.W(kAX) + 6);
          r_.B(4) = uint8_t(sub ? r_.B(4) - 1 : r_.B(4) + 1);
        } else {
          r_.B(kAX) = uint8_t(sub ? al - 6 : al + 6);
          r_.B(4) = uint8_t(sub ? r_.B(4) - 1 : r_.B(4) + 1);
        }
      }
      r_.B(kAX) &= 0x0F;
      f = (f & ~(kCF | kAF)) | (adjust ? kCF | kAF : 0);
      return;
    }
  }
}

void Core::AsciiAdjustMultiply(uint8_t base) {
  if (base == 0) {
    // The flags pushed with the divide error, as the suites record them:
    // those of a zero result on the 8086, of AL as a word on the 80286.
    uint16_t seen = traits_.invalidOpcodeFault ? r_.B(kAX) : 0;
    r_.flags = (r_.flags & ~kArithFlags) | Szp<uint16_t>(seen);
    return DivideError();
  }
  uint8_t al = r_.B(kAX);
  r_.B(4) = uint8_t(al / base);
  r_.B(kAX) = uint8_t(al % base);
  r_.flags = (r_.flags & ~kArithFlags) | Szp<uint8_t>(r_.B(kAX));
}

void Core::AsciiAdjustDivide(uint8_t base) {
  uint8_t v = uint8_t(r_.B(kAX) + r_.B(4) * base);
  r_.W(kAX) = v;
  r_.flags = (r_.flags & ~kArithFlags) | Szp<uint8_t>(v);
}

}  // namespace pc::cpu
