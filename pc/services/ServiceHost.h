// What a BIOS or DOS service needs from the machine while it runs inside
// the CPU's interrupt hook. Services report a condition under which the
// guest cannot go on by throwing PcError.
#pragma once

#include <cstdint>
#include <string>

#include "pc/GuestMemory.h"
#include "pc/cpu/CpuBackend.h"

namespace pc {

namespace flag {
constexpr uint16_t kCarry = 0x0001;
constexpr uint16_t kZero = 0x0040;
constexpr uint16_t kTrap = 0x0100;
constexpr uint16_t kInterrupt = 0x0200;
}  // namespace flag

enum class VectorChange { Dos25h, Direct };

class ServiceHost {
 public:
  virtual ~ServiceHost() = default;
  virtual CpuBackend& Cpu() = 0;
  virtual GuestMemory& Memory() = 0;
  // A flag the service returns, put into the caller's interrupt frame so
  // that its IRET delivers it.
  virtual void SetCallerFlag(uint16_t mask, bool set) = 0;
  // "vector 21h AH=4Ah at CS:IP" style description of the request in hand.
  virtual std::string Describe(uint8_t vector) = 0;
  virtual void RequestExit(int status) = 0;
  virtual void SetVector(uint8_t vector, uint16_t seg, uint16_t off, VectorChange how) = 0;
  // Where the ROM routine goes on after the trap (retry, Ctrl-Break path).
  virtual void ContinueRomAt(uint16_t romOffset) = 0;
  // Called in every loop a guest can make long: throws PcError when the run
  // is to end (time limit, signal, second Ctrl-C), so that it ends at once.
  virtual void CheckStop() = 0;
  // The guest waits for a key that can never come (`what` says where):
  // throws PcError, unless the wait ends the run as it is (a boot image's
  // choice after its program's status).
  virtual void NoKeyCanCome(const std::string& what) = 0;
};

inline uint8_t Hi(uint32_t v) { return uint8_t(v >> 8); }
inline uint8_t Lo(uint32_t v) { return uint8_t(v); }

}  // namespace pc
