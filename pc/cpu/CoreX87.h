// x87 instructions for the core, executed by x87emu's extended-precision
// core: the same code TAKT.EXE carries for machines without an FPU, so the
// project has one x87, not two.
#pragma once

#include <cstdint>

#include "pc/cpu/Core.h"

namespace pc {

class CoreX87 {
 public:
  // x87emu reads and writes guest memory through free functions: this
  // memory is theirs from now on (one emulated PC per process).
  CoreX87(uint8_t* memory, uint32_t size, uint32_t addressMask);
  void SetAddressMask(uint32_t mask);

  // Executes the x87 instruction the core has just decoded (IP is past it).
  // False if x87emu does not have its form (the run stops naming it).
  bool Execute(cpu::Core& core);
  // The instruction just executed raised an exception the control word
  // leaves unmasked (ES went from clear to set): the coprocessor signals
  // its error line.
  bool ErrorRaised() const { return errorRaised_; }

 private:
  bool errorRaised_ = false;
};

}  // namespace pc
