// The length of an instruction after its prefixes, from its bytes,
// without executing it: the 80286 refuses an instruction longer than ten
// bytes before it does anything (only one with many prefixes can be that
// long, so the core asks only then), and the machine's hooks are given
// each instruction's extent. `op32` and `ad32`: a 66h or 67h prefix was
// seen (80386 on).
#pragma once

#include <cstdint>

namespace pc::cpu {

// `at(i)` is the i-th byte from the opcode on.
template <class ByteAt>
unsigned InstructionLength(ByteAt at, bool op32 = false, bool ad32 = false) {
  const unsigned immW = op32 ? 4 : 2;  // a word-sized immediate
  uint8_t op = at(0);
  unsigned n = 1;
  bool modrm = false;
  unsigned imm = 0;
  if (op == 0x0F) {
    const uint8_t op2 = at(1);
    n = 2;
    op = 0;  // none of the one-byte cases below
    if (op2 >= 0x80 && op2 <= 0x8F) {
      imm = immW;
    } else if (op2 <= 0x03 || (op2 >= 0x20 && op2 <= 0x23) || (op2 >= 0x90 && op2 <= 0x9F) || op2 == 0xA3 ||
               op2 == 0xA5 || op2 == 0xAB || op2 == 0xAD || op2 == 0xAF || (op2 >= 0xB0 && op2 <= 0xB7) ||
               (op2 >= 0xBB && op2 <= 0xC1)) {
      modrm = true;
    } else if (op2 == 0xA4 || op2 == 0xAC || op2 == 0xBA) {
      modrm = true, imm = 1;
    }
  } else if (op < 0x40) {
    // The ALU rows: four ModR/M forms, AL/AX with an immediate, then
    // segment pushes, pops and adjustments without operands.
    switch (op & 7) {
      case 4: imm = 1; break;
      case 5: imm = immW; break;
      case 6:
      case 7: break;
      default: modrm = true; break;
    }
  } else {
    switch (op) {
      case 0x62:
      case 0x63:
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
      case 0x8F:
      case 0xC4:
      case 0xC5:
      case 0xD0:
      case 0xD1:
      case 0xD2:
      case 0xD3:
      case 0xD8:
      case 0xD9:
      case 0xDA:
      case 0xDB:
      case 0xDC:
      case 0xDD:
      case 0xDE:
      case 0xDF:
      case 0xFE:
      case 0xFF: modrm = true; break;
      case 0x69:
      case 0x81:
      case 0xC7: modrm = true, imm = immW; break;
      case 0x6B:
      case 0x80:
      case 0x82:
      case 0x83:
      case 0xC0:
      case 0xC1:
      case 0xC6: modrm = true, imm = 1; break;
      case 0xF6:
      case 0xF7:
        modrm = true;
        if (((at(1) >> 3) & 7) < 2) imm = op == 0xF6 ? 1 : immW;
        break;
      case 0x68:
      case 0xA9:
      case 0xE8:
      case 0xE9: imm = immW; break;
      case 0xC2:
      case 0xCA: imm = 2; break;
      case 0xA0:
      case 0xA1:
      case 0xA2:
      case 0xA3: imm = ad32 ? 4 : 2; break;
      case 0x6A:
      case 0xA8:
      case 0xCD:
      case 0xD4:
      case 0xD5:
      case 0xE4:
      case 0xE5:
      case 0xE6:
      case 0xE7:
      case 0xEB: imm = 1; break;
      case 0x9A:
      case 0xEA: imm = immW + 2; break;
      case 0xC8: imm = 3; break;
      default:
        if ((op >= 0x70 && op <= 0x7F) || (op >= 0xE0 && op <= 0xE3) || (op >= 0xB0 && op <= 0xB7)) imm = 1;
        if (op >= 0xB8 && op <= 0xBF) imm = immW;
        break;
    }
  }
  if (modrm) {
    const uint8_t m = at(n);
    ++n;
    const unsigned mod = m >> 6, rm = m & 7;
    if (ad32) {
      if (mod != 3 && rm == 4) {
        const uint8_t sib = at(n);
        ++n;
        if (mod == 0 && (sib & 7) == 5) n += 4;
      }
      if (mod == 0 && rm == 5) n += 4;
      if (mod == 1) n += 1;
      if (mod == 2) n += 4;
    } else {
      if (mod == 1) n += 1;
      if (mod == 2 || (mod == 0 && rm == 6)) n += 2;
    }
  }
  return n + imm;
}

}  // namespace pc::cpu
