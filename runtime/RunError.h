// Run-time errors: the program ends at once through the exit-hook chain and
// then writes "Runtime error NNN at SSSS:OOOO." to DOS standard output; the
// exit status is the error number.
//
// On the host (unit tests) the same declarations are implemented by the test
// support library, which throws RunErrorRaised instead of ending the process.
//
// The error numbers are runtime/RunError.layout's, which the NASM that
// raises them reads too.
#pragma once
#include <stdint.h>

#include "runtime/RunError.layout.h"

// Ends the program with `code`; the location reported is the caller's.
[[noreturn]] void RunError(uint16_t code);

// The same with an explicit location: `codeOffset` is an offset in the
// program's main code segment (a return address, for instance).
[[noreturn]] void RunErrorAt(uint16_t code, uint32_t codeOffset);

#ifndef TAKT_DOS
// Host only: what RunError throws in tests.
struct RunErrorRaised {
  uint16_t Code;
};
#endif
