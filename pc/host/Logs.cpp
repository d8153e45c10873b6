#include "pc/host/Logs.h"

namespace pc {

std::string FormatGuestTime(uint64_t ns) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%llu.%09llu", static_cast<unsigned long long>(ns / 1000000000),
                static_cast<unsigned long long>(ns % 1000000000));
  return buf;
}

void PortLog::Write(uint64_t ns, uint16_t port, uint8_t value) {
  std::fprintf(out_, "%s %04X %02X\n", FormatGuestTime(ns).c_str(), port, value);
}

void PortLog::Unmodelled(uint64_t ns, uint16_t port, uint8_t value, bool in) {
  std::fprintf(out_, "%s %04X %02X %s unmodelled\n", FormatGuestTime(ns).c_str(), port, value, in ? "in" : "out");
}

void VectorLog::Change(uint64_t ns, uint8_t vector, uint32_t oldValue, uint32_t newValue, VectorChange how) {
  std::fprintf(out_, "%s %02X %04X:%04X %04X:%04X %s\n", FormatGuestTime(ns).c_str(), vector, oldValue >> 16,
               oldValue & 0xFFFF, newValue >> 16, newValue & 0xFFFF,
               how == VectorChange::Dos25h ? "int21/25h" : "direct");
}

void ServiceLog::Service(uint64_t ns, uint8_t vector, uint16_t ax, uint16_t cs, uint16_t ip) {
  std::fprintf(out_, "%s %02X %02X %02X %04X:%04X\n", FormatGuestTime(ns).c_str(), vector, ax >> 8, ax & 0xFF, cs, ip);
}

void TraceLog::Instruction(uint16_t cs, uint16_t ip, const uint8_t* bytes, uint32_t size) {
  std::fprintf(out_, "%04X:%04X", cs, ip);
  for (uint32_t i = 0; i < size; ++i) std::fprintf(out_, " %02X", bytes[i]);
  std::fputc('\n', out_);
}

}  // namespace pc
