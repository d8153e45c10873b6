#include "pc/services/NoCoprocessor.h"

#include <cstdio>

#include "pc/PcError.h"

namespace pc {
namespace {
constexpr size_t kLongestInstruction = 15;
}

// In a service the trap slot was reached by a near CALL from the ROM entry,
// so the caller's interrupt frame (IP, CS, FLAGS) lies one word above SP.
void NoCoprocessor::Service(ServiceHost& host) {
  CpuBackend& cpu = host.Cpu();
  GuestMemory& mem = host.Memory();
  const uint32_t frame = Linear(uint16_t(cpu.Get(Reg::SS)), uint16_t(cpu.Get(Reg::SP) + 2));
  const uint16_t ip = mem.Word(frame), cs = mem.Word(frame + 2);
  uint8_t bytes[kLongestInstruction];
  for (size_t i = 0; i < kLongestInstruction; ++i) bytes[i] = mem.Byte(Linear(cs, uint16_t(ip + i)));
  const uint32_t size = decoder_.Length(bytes, sizeof bytes);
  if (size == 0) {
    char where[16];
    std::snprintf(where, sizeof where, "%04X:%04X", cs, ip);
    throw PcError(status::kGuestStuck,
                  std::string("interrupt 07h (no x87) at ") + where + ", where no instruction decodes");
  }
  mem.SetWord(frame, uint16_t(ip + size));
  ++completed_;
}

}  // namespace pc
