// DOS services used by the runtime, each one INT 21h through BiosCall.
#pragma once
#ifndef TAKT_DOS
#error "runtime/Dos.h is for the DOS build only"
#endif
#include <stdint.h>

#include "runtime/FarPtr.h"
#include "runtime/Privileged.h"

static inline FarPtr DosGetVector(uint8_t vector) {
  BiosRegisters r{};
  r.Ax = static_cast<uint16_t>(0x3500 | vector);
  BiosCall(BiosVector::Dos, &r);
  return FarPtr{r.Bx, r.Es};
}

static inline void DosSetVector(uint8_t vector, FarPtr handler) {
  // AH=25h takes the handler in DS:DX.
  BiosRegisters r{};
  r.Ax = static_cast<uint16_t>(0x2500 | vector);
  r.Dx = handler.Offset;
  r.Ds = handler.Segment;
  r.LoadDs = 1;
  BiosCall(BiosVector::Dos, &r);
}

// Writes to standard output (handle 1); returns false if DOS reports an error.
static inline bool DosWriteStdout(const char* text, uint16_t length) {
  BiosRegisters r{};
  r.Ax = 0x4000;
  r.Bx = 1;
  r.Cx = length;
  r.Dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(text));
  BiosCall(BiosVector::Dos, &r);
  return !(r.Flags & FlagCarry);
}

[[noreturn]] static inline void DosExit(uint8_t status) {
  BiosRegisters r{};
  r.Ax = static_cast<uint16_t>(0x4C00 | status);
  BiosCall(BiosVector::Dos, &r);
  __builtin_unreachable();
}
