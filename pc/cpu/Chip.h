// The processors the core executes, and the few facts in which their real
// modes differ. Each fact is one flag read where the difference shows, so
// that the instruction loop never asks which chip it is.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc::cpu {

enum class Chip : uint8_t { I8086, I80186, I80286, I80386, I80486 };

struct ChipTraits {
  // The 8086 decodes every byte as something: undefined opcodes are aliases
  // of defined ones, 0Fh is POP CS. From the 80186 on they raise interrupt 6.
  bool invalidOpcodeFault;
  // PUSH SP stores SP as it was before the push (80286 on); the 8086 and
  // 80186 store the decremented value.
  bool pushSpBefore;
  // Shift and rotate counts are taken modulo 32 (80186 on).
  bool masksShiftCount;
  // The divide error's return address: the divide instruction itself (80186
  // on) or the instruction after it (8086).
  bool divideErrorAtInstruction;
  // A word at offset FFFFh, or an instruction across it, faults with
  // interrupt 13 (80286 on) instead of wrapping to offset 0 of the same
  // segment.
  bool faultsAtSegmentEnd;
  // Any segment register load holds off interrupts for one instruction on
  // the 8086; later chips do it only for loads of SS.
  bool shadowAfterAnySegmentLoad;
  // FLAGS bits 12-15 read as ones (8086, 80186); the 80286 in real mode
  // keeps them zero; the 80386 lets IOPL and NT be written.
  uint16_t flagsFixedOnes;
  uint16_t flagsWritable;
  // AAA and AAS carry into (borrow from) AH through AL (80286 on) instead of
  // adjusting AH by one alone.
  bool asciiAdjustThroughAx;
  // IDIV's quotient of -80h (-8000h) is a divide error on the 8086.
  bool idivRejectsMostNegative;
  // A REP prefix before IDIV negates the quotient on the 8086.
  bool repNegatesIdiv;
  // The 80286's instructions: 0Fh group, MSW, descriptor table registers.
  bool has286;
  bool has386;
  // At most this many bytes in an instruction with its prefixes; a longer
  // one faults (0: no limit, the 8086 and 80186 just keep reading prefixes).
  uint8_t maxInstructionLength;
};

constexpr ChipTraits TraitsOf(Chip chip) {
  switch (chip) {
    case Chip::I8086:
      return {false, false, false, false, false, true, 0xF000, 0x0FD5, false, true, true, false, false, 0};
    case Chip::I80186:
      return {true, false, true, true, false, false, 0xF000, 0x0FD5, false, false, false, false, false, 0};
    case Chip::I80286:
      return {true, true, true, true, true, false, 0x0000, 0x0FD5, true, false, false, true, false, 10};
    case Chip::I80386: return {true, true, true, true, true, false, 0x0000, 0x7FD5, true, false, false, true, true, 15};
    case Chip::I80486: return {true, true, true, true, true, false, 0x0000, 0x7FD5, true, false, false, true, true, 15};
  }
  return {};
}

constexpr std::string_view ChipName(Chip chip) {
  switch (chip) {
    case Chip::I8086: return "8086";
    case Chip::I80186: return "80186";
    case Chip::I80286: return "80286";
    case Chip::I80386: return "80386";
    case Chip::I80486: return "80486";
  }
  return "?";
}

}  // namespace pc::cpu
