// Every privileged or segment-level operation of the DOS build, as a static
// inline with exact constraints. No inline assembly stands anywhere else
// (the x87 control and status words live in X87.h, which the host shares).
#pragma once
#ifndef TAKT_DOS
#error "runtime/Privileged.h is for the DOS build only"
#endif
#include <stdint.h>

#include "runtime/BiosCall.h"
#include "runtime/FarPtr.h"

static inline void PortOut8(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port) : "memory");
}

// FLAGS as pushed by PUSHF; bit 9 is IF.
static inline uint16_t SaveFlagsAndDisableInterrupts() {
  uint16_t flags;
  asm volatile("pushfw\n\tpopw %0\n\tcli" : "=rm"(flags) : : "memory");
  return flags;
}

static inline void RestoreFlags(uint16_t flags) { asm volatile("pushw %0\n\tpopfw" : : "g"(flags) : "memory", "cc"); }

static inline uint16_t CodeSegment() {
  uint16_t cs;
  asm("movw %%cs, %0" : "=rm"(cs));
  return cs;
}

// A byte at segment:offset. The offset is a 32-bit address (67h prefix):
// above FFFFh it faults as the same access by the program itself would.
static inline uint8_t FarPeek8(uint16_t segment, uint32_t offset) {
  uint8_t value;
  asm volatile("pushw %%fs\n\tmovw %w1, %%fs\n\tmovb %%fs:(%k2), %0\n\tpopw %%fs"
               : "=q"(value)
               : "r"(segment), "r"(offset)
               : "memory");
  return value;
}

static inline void FarPoke8(uint16_t segment, uint32_t offset, uint8_t value) {
  asm volatile("pushw %%fs\n\tmovw %w0, %%fs\n\tmovb %2, %%fs:(%k1)\n\tpopw %%fs"
               :
               : "r"(segment), "r"(offset), "q"(value)
               : "memory");
}

// CR0 of a 386 or later. Real mode runs at privilege 0, so these work there;
// under a V86 monitor they fault (Startup.asm checks SMSW before any use).
static inline uint32_t ReadCr0() {
  uint32_t cr0;
  asm volatile("movl %%cr0, %0" : "=r"(cr0));
  return cr0;
}

static inline void WriteCr0(uint32_t cr0) { asm volatile("movl %0, %%cr0" : : "r"(cr0) : "memory"); }

// Calls a far procedure with Pascal-style arguments: three words pushed so
// that w0 lies lowest; the callee returns with RETF 6. The callee may change
// every general register, ES and the flags; BP, DS and SS come back as they
// were. GCC's own 32-bit registers are all named as clobbered, ES is saved
// around the call because C++ string instructions rely on ES = DS.
static inline void FarCallWords3(const FarPtr& target, uint16_t w0, uint16_t w1, uint16_t w2) {
  const FarPtr* pointer = &target;
  asm volatile(
      "pushw %%es\n\t"
      "pushl %%ebp\n\t"
      "pushw %w3\n\t"
      "pushw %w2\n\t"
      "pushw %w1\n\t"
      "lcallw *(%k0)\n\t"
      "popl %%ebp\n\t"
      "popw %%es\n\t"
      "cld"
      : "+b"(pointer), "+c"(w0), "+d"(w1), "+S"(w2)
      :
      : "eax", "edi", "memory", "cc");
}

constexpr uint16_t FlagCarry = 0x0001;
