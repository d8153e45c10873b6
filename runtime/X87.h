// The x87 floating-point unit: control and status words. The same
// instructions exist on the host (x86-64 keeps long double on the x87), so
// the driver's formulas and their fault checks are one code on both builds.
#pragma once
#include <stdint.h>

// Status word exception flags.
constexpr uint16_t X87Invalid = 0x0001;
constexpr uint16_t X87ZeroDivide = 0x0004;
constexpr uint16_t X87Overflow = 0x0008;

// Control word: all exceptions masked (the program reads the sticky status
// flags instead of taking #MF), 64-bit precision, round to nearest.
constexpr uint16_t X87ControlExtendedNearest = 0x037F;

static inline uint16_t X87Status() {
  uint16_t sw;
  asm volatile("fnstsw %0" : "=am"(sw));
  return sw;
}

static inline void X87ClearExceptions() { asm volatile("fnclex"); }

static inline void X87SetControl(uint16_t cw) { asm volatile("fldcw %0" : : "m"(cw)); }
