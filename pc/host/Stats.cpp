#include "pc/host/Stats.h"

#include <algorithm>
#include <cinttypes>
#include <string>
#include <utility>
#include <vector>

#include "pc/host/Logs.h"

namespace pc {

void PrintStats(std::FILE* out, const StatsSources& s) {
  const VirtualClock* virt = s.virtualClock;
  std::fprintf(out, "takt-pc stats: clock %s", virt ? "virtual" : "real");
  if (virt) {
    std::fprintf(out, " cpu %s mhz %g", CpuModelName(s.options.cpu), s.options.mhz);
  }
  std::fprintf(out, "\n  guest time %s s\n", FormatGuestTime(s.clock.Ns()).c_str());
  if (virt) {
    std::fprintf(out, "  cycles %" PRIu64 "\n  instructions %" PRIu64 "\n", virt->Cycles(), virt->Instructions());
    std::fprintf(out, "  pit counts %" PRIu64 "\n", virt->PitCounts());
  }
  std::fprintf(out, "  host time %.3f s\n", double(s.hostNs) / 1e9);
  for (int irq = 0; irq < 2; ++irq) {
    const Pic8259::LineStats& l = s.pic.Stats(irq);
    std::fprintf(out, "  irq%d raised %" PRIu64 " lost %" PRIu64 " delivered %" PRIu64 "\n", irq, l.raised, l.lost,
                 l.delivered);
  }
  std::fprintf(out, "  pit mode %d access %d reload %u loaded-at %" PRIu64 "\n", s.pit.Mode(), s.pit.Access(),
               s.pit.Reload(), s.pit.LoadedAt());
  std::fprintf(out, "  int07 traps %" PRIu64 " rom-completed %" PRIu64 "\n  cr0 em %d mp %d\n", s.x87Traps,
               s.x87RomCompleted, s.cr0Em ? 1 : 0, s.cr0Mp ? 1 : 0);
  if (virt) {
    // Forms by name: those charged the default cost, those the modelled
    // processor lacks (charged another one's count).
    for (const auto& [label, counts] :
         {std::pair{"default-cost", virt->Unlisted()}, std::pair{"lacks", virt->Lacking()}}) {
      std::vector<std::pair<std::string, uint64_t>> sorted(counts.begin(), counts.end());
      std::sort(sorted.begin(), sorted.end());
      for (const auto& [name, count] : sorted) std::fprintf(out, "  %s %s %" PRIu64 "\n", label, name.c_str(), count);
    }
    if (virt->Unsettled()) std::fprintf(out, "  unsettled-counts %" PRIu64 "\n", virt->Unsettled());
  }
}

}  // namespace pc
