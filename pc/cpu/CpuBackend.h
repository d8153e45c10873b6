// The CPU as the rest of the PC sees it: guest memory, registers, a run
// that lasts until a hook asks it to stop, and the hooks that call back into
// the machine. Unicorn is the only implementation today; a backend with
// hardware virtualisation could take its place without touching the devices.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/GuestMemory.h"

namespace pc {

class VirtualClock;

// The machine's state at an instruction boundary, kept where a backend that
// charges the virtual clock itself (one instruction at a time) reads it
// without a call: the clock, when the machine must see the boundary, and
// the instruction running (for the IN or OUT in hand).
struct InstructionWatch {
  VirtualClock* clock = nullptr;  // null: the backend leaves charging to OnBlock
  const std::atomic<bool>* event = nullptr;
  uint64_t nextEventCycles = UINT64_MAX;
  bool irqWatch = false;      // a request is pending: look at every boundary
  uint32_t blockStart = 0;    // linear address of the block running
  uint32_t blockEnd = 0;      // linear address just past it
  uint32_t portAccesses = 0;  // IN and OUT instructions in it so far
  bool Due(uint64_t cycles) const {
    return irqWatch || event->load(std::memory_order_relaxed) || cycles >= nextEventCycles;
  }
};

enum class Reg {
  EAX,
  EBX,
  ECX,
  EDX,
  ESI,
  EDI,
  EBP,
  ESP,
  AX,
  BX,
  CX,
  DX,
  SI,
  DI,
  BP,
  SP,
  IP,
  FLAGS,
  CR0,
  CS,
  DS,
  ES,
  SS,
  FS,
  GS,
};

// Callbacks from the CPU into the machine. They run on the emulating thread
// while the backend is inside Run(); none may throw.
class CpuHooks {
 public:
  virtual ~CpuHooks() = default;
  // A translated block at linear address `linear` of `size` bytes is about
  // to execute.
  virtual void OnBlock(uint32_t linear, uint32_t size) = 0;
  // An INT instruction or a CPU exception; registers are those at the point
  // the CPU hands over (after the INT, or at the faulting instruction).
  virtual void OnInterrupt(uint32_t number) = 0;
  virtual uint32_t OnPortIn(uint16_t port, int size) = 0;
  virtual void OnPortOut(uint16_t port, int size, uint32_t value) = 0;
  // One instruction inside the traced range, only when tracing is on.
  virtual void OnTraceInstruction(uint32_t linear, uint32_t size) = 0;
  // For a backend that charges the virtual clock itself: where the machine
  // keeps its boundary state (null if it has none to give).
  virtual InstructionWatch* Watch() { return nullptr; }
  // The boundary before the instruction at `linear`, the clock having
  // entered it and the watch being due: events and interrupt delivery, as
  // OnBlock does them. `shadowed`: interrupts are held off for it (after
  // STI or a load of SS). True if the run stops before it.
  virtual bool OnBoundary(uint32_t /*linear*/, bool /*shadowed*/) { return false; }
};

enum class RunEnd { Stopped, InvalidOpcode, Fault };

struct RunResult {
  RunEnd end = RunEnd::Stopped;
  std::string detail;  // backend's own words for a fault
};

class CpuBackend {
 public:
  virtual ~CpuBackend() = default;

  // Host view of guest memory: linear address 0 up to MemorySize().
  virtual uint8_t* Memory() = 0;
  virtual size_t MemorySize() const = 0;
  // Where the host's writes into guest memory are to be noted (through
  // GuestMemory), for a CPU that must hear of them before it runs on; null
  // for one that reads guest memory afresh at every instruction.
  virtual HostWrites* Writes() { return nullptr; }

  virtual uint32_t Get(Reg reg) = 0;
  virtual void Set(Reg reg, uint32_t value) = 0;

  // Runs from CS:IP as set until a hook calls Stop() or the CPU cannot go on.
  virtual RunResult Run() = 0;
  // Ends Run() before the next block; called from hooks only.
  virtual void Stop() = 0;

  // The guest's own handler has taken a fault (e.g. a divide error): the
  // next fault is a fresh one, not a double fault. Called from OnInterrupt.
  virtual void FaultHandled() = 0;

  // Must be called before the first Run(): the optional instruction trace
  // range (linear, inclusive). (No memory hooks: any one of them makes every
  // guest load and store slow in Unicorn 2.0.1.)
  virtual void TraceRange(uint32_t first, uint32_t last) = 0;
};

}  // namespace pc
