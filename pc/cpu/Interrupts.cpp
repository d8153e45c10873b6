// Interrupts and exceptions in real mode: FLAGS, CS and IP pushed, IF and
// TF cleared, CS:IP from the vector table (at the IDT base on the 80286 and
// later, 0 after reset).
#include <cstdio>

#include "pc/cpu/Core.h"

namespace pc::cpu {

void Core::Vector(uint8_t n, InterruptSource source) {
  if (hooks_.Interrupt(n, source)) return;
  uint32_t entry = (traits_.has286 ? r_.idtBase : 0) + uint32_t(n) * 4;
  // The IDT base comes from the guest (LIDT): nothing past memory is read.
  auto byte = [&](uint32_t a) {
    const uint32_t at = (entry + a) & mask_;
    return uint16_t(at < memSize_ ? Byte(at) : 0xFF);
  };
  uint16_t ip = uint16_t(byte(0) | byte(1) << 8);
  uint16_t cs = uint16_t(byte(2) | byte(3) << 8);
  Push16(uint16_t(r_.flags));
  Push16(r_.sel[kCS]);
  Push16(uint16_t(r_.ip));
  r_.flags &= ~(kIF | kTF);
  FarJump(cs, ip);
}

// A fault raised by an instruction, IP already at the return address.
void Core::RaiseFault(uint8_t vector) {
  if (inFault_) {
    // The 80286 would take a double fault here; nothing here needs it yet.
    unhandled_ = "fault while delivering a fault";
    halted_ = false;
    unhandledStop_ = true;
    attention_ = true;
    return;
  }
  inFault_ = true;
  try {
    Vector(vector, InterruptSource::Exception);
  } catch (const CpuFault&) {
    unhandled_ = "fault while delivering a fault (stack at offset FFFFh)";
    unhandledStop_ = true;
    attention_ = true;
  }
  inFault_ = false;
}

void Core::InvalidOpcode() { throw CpuFault{kInvalidOpcode}; }

void Core::Unhandled(const char* what) {
  char text[160];
  uint16_t ip = info_.ip;
  int n = std::snprintf(text, sizeof text, "%s at %04X:%04X (bytes", what, info_.cs, ip);
  for (int i = 0; i < 6 && n < int(sizeof text) - 4; ++i) {
    n += std::snprintf(text + n, sizeof text - n, " %02X", Byte(Lin(kCS, uint16_t(ip + i))));
  }
  std::snprintf(text + n, sizeof text - n, ")");
  unhandled_ = text;
  r_.ip = ip;
  unhandledStop_ = true;
  attention_ = true;
}

}  // namespace pc::cpu
