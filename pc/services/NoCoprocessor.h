// A PC without an x87 (--no-fpu). Unicorn's CPU always has one and reports
// no write to CR0, so the machine keeps CR0.EM set from power-on (the ROM
// sets it before the program starts): every x87 instruction then raises
// interrupt 07h. While vector 07h is the ROM's, the ROM completes the
// instruction as a board without a coprocessor does: nothing is stored and
// no register changes, only IP moves past it.
#pragma once

#include <cstdint>

#include "pc/cpu/InstructionDecoder.h"
#include "pc/services/ServiceHost.h"

namespace pc {

constexpr uint32_t kCr0MonitorCoprocessor = 0x2;  // MP
constexpr uint32_t kCr0Emulation = 0x4;           // EM

class NoCoprocessor {
 public:
  // The ROM's INT 07h service: the caller's interrupt frame points at the
  // refused instruction; its IP is moved past it. Throws PcError (126) when
  // no instruction decodes there.
  void Service(ServiceHost& host);
  uint64_t Completed() const { return completed_; }

 private:
  InstructionDecoder decoder_;
  uint64_t completed_ = 0;
};

}  // namespace pc
