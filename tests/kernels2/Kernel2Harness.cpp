// K2TEST.EXE: runs one kernel of the second kernel module as the command
// tail says, and reports on DOS standard output what the tests check, one
// "key=value" per line (numbers in hex):
//
//   run P N          call the kernel whose far pointer lies at DS:P (hex)
//                    with PassCount N (decimal) as the driver does,
//                    recording the state around the call
//   es P N E         the same, entered with ES = E (hex); reports ES on
//                    return, OddGlobal, and the data blocks that the call
//                    changed apart from the timer's own variables
//
// The tests read the instructions executed from takt-pc's trace; this
// program gives them the addresses and the state around the call.
#include <stdint.h>

#include "real48/Real48.h"
#include "tests/kernels/HarnessCalls.h"
#include "tests/kernels/HarnessSupport.h"
#include "timer/Timer.h"

extern "C" {
extern char BssEnd[];  // link/TaktExe.ld: the end of MAIN's data and BSS
// The word that KernelMovEsGlobal loads and KernelMovGlobalEs stores, at an
// offset of 5 modulo 16 in the data segment.
extern uint16_t OddGlobal;                                                                // kernels2/OddGlobal.asm
uint32_t Kernels2CallWithEs(const FarPtr* kernel, const Real48* passCount, uint32_t es);  // Kernels2Calls.asm
}

namespace {

constexpr uint16_t OddGlobalSentinel = 0xA55A;  // no kernel stores this

// --- the data segment ------------------------------------------------------

// MAIN from just past its first paragraph up to the end of the BSS (the stack
// lies above), in blocks, each with a checksum taken before the call.
constexpr uint16_t BlockBytes = 256;
constexpr uint16_t DataFirst = 16;
constexpr uint16_t MaxBlocks = 256;

uint32_t BlockSums[MaxBlocks];

struct Range {
  uintptr_t First, Bytes;
};

// What the call may change besides OddGlobal: the timer's own variables,
// and the checksums themselves.
bool Excluded(uintptr_t at) {
  const Range ranges[] = {
      {reinterpret_cast<uintptr_t>(&TickCount), sizeof TickCount},
      {reinterpret_cast<uintptr_t>(&StartTicks), sizeof StartTicks},
      {reinterpret_cast<uintptr_t>(&StopTicks), sizeof StopTicks},
      {reinterpret_cast<uintptr_t>(&TimerRunning), sizeof TimerRunning},
      {reinterpret_cast<uintptr_t>(&SavedTickVector), sizeof SavedTickVector},
      {reinterpret_cast<uintptr_t>(&OddGlobal), sizeof OddGlobal},
      {reinterpret_cast<uintptr_t>(BlockSums), sizeof BlockSums},
  };
  for (const Range& r : ranges)
    if (at >= r.First && at < r.First + r.Bytes) return true;
  return false;
}

uint16_t BlockCount() {
  uintptr_t end = reinterpret_cast<uintptr_t>(BssEnd);
  return static_cast<uint16_t>((end - DataFirst + BlockBytes - 1) / BlockBytes);
}

// FNV-1a over the block's bytes that are not excluded.
uint32_t BlockSum(uint16_t block) {
  uintptr_t end = reinterpret_cast<uintptr_t>(BssEnd);
  uintptr_t first = DataFirst + uintptr_t{block} * BlockBytes;
  uint32_t sum = 2166136261u;
  for (uintptr_t at = first; at < first + BlockBytes && at < end; ++at) {
    if (Excluded(at)) continue;
    sum = (sum ^ *reinterpret_cast<const volatile uint8_t*>(at)) * 16777619u;
  }
  return sum;
}

// --- commands -------------------------------------------------------------

void RunKernel(Tail& tail) {
  const FarPtr* kernel = KernelPointerFrom(tail);
  Real48 passCount = PassCountFrom(tail);
  const Real48 given = passCount;
  OddGlobal = OddGlobalSentinel;
  Report("kernel", &kernel->Offset, 2);  // offset, segment
  Report("passcount", given.Words, 3);

  KernelCallRecord r{};
  HarnessCallKernel(kernel, &passCount, &r, 0);

  Report("passcount-after", passCount.Words, 3);
  ReportCallFrame(r);
  Report("flags-after", r.FlagsAfter);
  Report("odd-global-after", OddGlobal);
}

void RunWithEs(Tail& tail) {
  const FarPtr* kernel = KernelPointerFrom(tail);
  Real48 passCount = PassCountFrom(tail);
  uint16_t es = static_cast<uint16_t>(ParseNumber(tail.Word(), 16));
  uint16_t blocks = BlockCount();
  if (blocks > MaxBlocks) Usage();
  OddGlobal = OddGlobalSentinel;
  Report("kernel", &kernel->Offset, 2);
  Report("odd-global-before", OddGlobal);
  Report("odd-global-offset", static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&OddGlobal)));

  for (uint16_t b = 0; b < blocks; ++b) BlockSums[b] = BlockSum(b);
  uint16_t esAfter = static_cast<uint16_t>(Kernels2CallWithEs(kernel, &passCount, es));
  uint16_t oddAfter = OddGlobal;
  uint16_t changed[MaxBlocks];
  int changes = 0;
  for (uint16_t b = 0; b < blocks; ++b)
    if (BlockSum(b) != BlockSums[b]) changed[changes++] = static_cast<uint16_t>(DataFirst + b * BlockBytes);

  Report("es-after", esAfter);
  Report("odd-global-after", oddAfter);
  Report("data-blocks", blocks);
  Report("data-changed", changed, changes);  // first offsets of changed blocks
}

}  // namespace

const char HarnessUsage[] = "usage: K2TEST run P N | es P N E\r\n";

extern "C" void TaktMain() {
  InitTimer();
  Tail tail = ReadTail();
  const char* command = tail.Word();
  if (Same(command, "run")) RunKernel(tail);
  else if (Same(command, "es")) RunWithEs(tail);
  else Usage();
}
