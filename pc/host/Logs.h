// Logs for tests: port writes, interrupt-vector changes and the instruction
// trace. Guest time is written as seconds with nine decimals.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "pc/services/ServiceHost.h"

namespace pc {

std::string FormatGuestTime(uint64_t ns);

// --log-ports: "TIME PPPP BB" per byte written, port and byte in hex; a
// port no device answers gets "TIME PPPP BB out unmodelled" for a write and
// "TIME PPPP FF in unmodelled" for a read (FF being what the read gave).
class PortLog {
 public:
  explicit PortLog(std::FILE* out) : out_(out) {}
  void Write(uint64_t ns, uint16_t port, uint8_t value);
  void Unmodelled(uint64_t ns, uint16_t port, uint8_t value, bool in);

 private:
  std::FILE* out_;
};

// --log-vectors: "TIME VV OLDSEG:OLDOFF NEWSEG:NEWOFF HOW", HOW being
// int21/25h or direct.
class VectorLog {
 public:
  explicit VectorLog(std::FILE* out) : out_(out) {}
  void Change(uint64_t ns, uint8_t vector, uint32_t oldValue, uint32_t newValue, VectorChange how);

 private:
  std::FILE* out_;
};

// --log-services: "TIME VV AH AL SSSS:OOOO" per BIOS or DOS service served,
// with the caller's CS:IP.
class ServiceLog {
 public:
  explicit ServiceLog(std::FILE* out) : out_(out) {}
  void Service(uint64_t ns, uint8_t vector, uint16_t ax, uint16_t cs, uint16_t ip);

 private:
  std::FILE* out_;
};

// --trace: "SSSS:OOOO XX XX .." per executed instruction.
class TraceLog {
 public:
  explicit TraceLog(std::FILE* out) : out_(out) {}
  void Instruction(uint16_t cs, uint16_t ip, const uint8_t* bytes, uint32_t size);

 private:
  std::FILE* out_;
};

}  // namespace pc
