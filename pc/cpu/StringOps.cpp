// MOVS, CMPS, STOS, LODS, SCAS, INS, OUTS with and without REP. A repeated
// instruction stops between two elements when an interrupt is deliverable,
// with IP back at the instruction, so that the handler returns into the
// rest of it; the 8086 returns to the last prefix byte only and so drops
// any earlier one (a segment override before REP, or REP before it).
#include "pc/cpu/Alu.h"
#include "pc/cpu/Core.h"

namespace pc::cpu {

void Core::StringOp(uint8_t opcode) {
  const bool word = opcode & 1;
  const int size = word ? 2 : 1;
  const int16_t delta = int16_t((r_.flags & kDF) ? -size : size);
  const int src = DataSeg();
  const uint8_t kind = opcode & 0xFE;
  const bool compare = kind == 0xA6 || kind == 0xAE;

  // Each of SI and DI steps just before its own access (CX under REP
  // before both): an 80286 that faults on a word at offset FFFFh has moved
  // the pointers it reached, as the suite records.
  bool second = false;  // the element's first access is done
  auto once = [&]() {
    second = false;
    uint16_t& si = r_.W(kSI);
    uint16_t& di = r_.W(kDI);
    const uint16_t s = si, d = di;
    switch (kind) {
      case 0x6C:  // INS
        di = uint16_t(d + delta);
        if (word) {
          Wr16(kES, d, uint16_t(hooks_.PortIn(r_.W(kDX), 2)));
        } else {
          Wr8(kES, d, uint8_t(hooks_.PortIn(r_.W(kDX), 1)));
        }
        break;
      case 0x6E:  // OUTS
        si = uint16_t(s + delta);
        if (word) {
          hooks_.PortOut(r_.W(kDX), 2, Rd16(src, s));
        } else {
          hooks_.PortOut(r_.W(kDX), 1, Rd8(src, s));
        }
        break;
      case 0xA4:  // MOVS
        si = uint16_t(s + delta);
        if (word) {
          uint16_t v = Rd16(src, s);
          second = true;
          di = uint16_t(d + delta);
          Wr16(kES, d, v);
        } else {
          uint8_t v = Rd8(src, s);
          second = true;
          di = uint16_t(d + delta);
          Wr8(kES, d, v);
        }
        break;
      case 0xA6:  // CMPS: the 80286 reads ES:DI first
        di = uint16_t(d + delta);
        if (word) {
          uint16_t b = Rd16(kES, d);
          second = true;
          si = uint16_t(s + delta);
          Sub<uint16_t>(r_.flags, Rd16(src, s), b, 0);
        } else {
          uint8_t b = Rd8(kES, d);
          second = true;
          si = uint16_t(s + delta);
          Sub<uint8_t>(r_.flags, Rd8(src, s), b, 0);
        }
        break;
      case 0xAA:  // STOS
        di = uint16_t(d + delta);
        if (word) {
          Wr16(kES, d, r_.W(kAX));
        } else {
          Wr8(kES, d, r_.B(kAX));
        }
        break;
      case 0xAC:  // LODS
        si = uint16_t(s + delta);
        if (word) {
          r_.W(kAX) = Rd16(src, s);
        } else {
          r_.B(kAX) = Rd8(src, s);
        }
        break;
      case 0xAE:  // SCAS
        di = uint16_t(d + delta);
        if (word) {
          Sub<uint16_t>(r_.flags, r_.W(kAX), Rd16(kES, d), 0);
        } else {
          Sub<uint8_t>(r_.flags, r_.B(kAX), Rd8(kES, d), 0);
        }
        break;
    }
  };

  if (rep_ == 0) {
    once();
    info_.iterations = 1;
    return;
  }
  const uint16_t restart = traits_.has286 ? info_.ip : uint16_t(opcodeIp_ - 1);
  uint32_t n = 0;
  while (r_.W(kCX) != 0) {
    r_.W(kCX) = uint16_t(r_.W(kCX) - 1);
    try {
      once();
    } catch (const CpuFault&) {
      // Where the 80286 stands with CX when an element faults, as the suite
      // records it: one further decrement before a store, none yet before
      // CMPS's first read.
      bool store = kind == 0xAA || kind == 0x6C || (kind == 0xA4 && second);
      if (store) r_.W(kCX) = uint16_t(r_.W(kCX) - 1);
      if (kind == 0xA6 && !second) r_.W(kCX) = uint16_t(r_.W(kCX) + 1);
      throw;
    }
    ++n;
    if (compare && bool(r_.flags & kZF) != (rep_ == 0xF3)) break;
    if (r_.W(kCX) != 0 && (stopRequest_ || (irqLine_ && (r_.flags & kIF)))) [[unlikely]] {
      r_.ip = restart;
      break;
    }
  }
  info_.iterations = n;
}

}  // namespace pc::cpu
