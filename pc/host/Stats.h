// --stats: what the run did, on stderr at its end (guest and host time, the
// virtual clock's cycles and instructions, each interrupt line's requests,
// the timer's last setting, the x87 traps and CR0, the instructions charged
// the default cost).
#pragma once

#include <cstdint>
#include <cstdio>

#include "pc/devices/Pic8259.h"
#include "pc/devices/Pit8254.h"
#include "pc/host/Options.h"
#include "pc/models/Clock.h"

namespace pc {

struct StatsSources {
  const Options& options;
  const GuestClock& clock;
  const VirtualClock* virtualClock;  // null on the real clock
  const Pic8259& pic;
  const Pit8254& pit;
  uint64_t hostNs;           // host time the run took
  uint64_t x87Traps;         // interrupts 07h
  uint64_t x87RomCompleted;  // of which the ROM stepped over (--no-fpu)
  bool cr0Em, cr0Mp;         // CR0 at the end
};

void PrintStats(std::FILE* out, const StatsSources& s);

}  // namespace pc
