// CpuBackend on Unicorn's 16-bit x86 (QEMU's TCG underneath).
#pragma once

#include <unicorn/unicorn.h>

#include <memory>
#include <vector>

#include "pc/cpu/CpuBackend.h"
#include "pc/cpu/InstructionDecoder.h"

namespace pc {

class UnicornBackend final : public CpuBackend {
 public:
  // What the processor does with an instruction that runs past offset
  // FFFFh of its code segment: the 8086 and 80186 fetch on from CS:0000
  // (Wrap), the 80286 and later raise exception 13 (Fault). One that ends
  // at FFFFh goes on at CS:0000 on all of them.
  enum class SegmentEnd { Wrap, Fault };

  // `memorySize` must be a multiple of 4 KiB.
  UnicornBackend(CpuHooks& hooks, size_t memorySize, SegmentEnd segmentEnd = SegmentEnd::Fault);
  ~UnicornBackend() override;

  uint8_t* Memory() override { return memory_.get(); }
  size_t MemorySize() const override { return memorySize_; }
  HostWrites* Writes() override { return &writes_; }
  uint32_t Get(Reg reg) override;
  void Set(Reg reg, uint32_t value) override;
  RunResult Run() override;
  void Stop() override;
  void TraceRange(uint32_t first, uint32_t last) override;
  void FaultHandled() override;

 private:
  struct FreeAligned {
    void operator()(uint8_t* p) const;
  };
  void AddHooks();
  // Drops the translated code of every span the host wrote since the last
  // time: Unicorn sees the guest's own stores, not the host's.
  void DropWritten();
  static void OnInterruptCb(uc_engine*, uint32_t number, void* user);
  static void OnBlockCb(uc_engine*, uint64_t address, uint32_t size, void* user);
  // Unicorn runs IP on past FFFFh into the next 64 KiB: a block that does
  // is stopped before it runs, and what the processor does there is done
  // by Run(). True if the block is stopped.
  bool AtSegmentEnd(uint32_t linear, uint32_t size);
  // Whether the block's last instruction can load CS (far transfers, INT,
  // IRET): reading CS at every block would cost a third of a short loop's
  // speed, so it is read only after such a block and after Set(CS).
  bool EndsLoadingCs(uint32_t linear, uint32_t size);
  void DropCode(uint32_t first, uint32_t end);
  // Runs the one instruction at linear `start` that crosses `end`, the end
  // of the code segment at `base`, with its rest fetched from CS:0000 as
  // the 8086 and 80186 do. False if no instruction decodes there.
  bool RunAcross(uint32_t start, uint32_t end, uint32_t base, uc_err& err);

  // What Run() does at the segment's end.
  enum class AtEnd { None, Wrap, Fault, Across };
  struct SegmentEndStop {
    AtEnd action = AtEnd::None;
    uint32_t from = 0;  // linear start of the block stopped
    uint32_t exit = 0;  // linear address to run to first; 0: none
    uint16_t ip = 0;    // IP of the instruction the action is for
  };
  // Where in a saved CPU context Unicorn keeps the exception being
  // delivered (QEMU's old_exception), found by experiment; -1 if unknown.
  static long ExceptionStateOffset();

  CpuHooks& hooks_;
  size_t memorySize_;
  std::unique_ptr<uint8_t, FreeAligned> memory_;
  uc_engine* uc_ = nullptr;
  bool started_ = false;
  bool trace_ = false;
  uint32_t traceFirst_ = 0, traceLast_ = 0;
  uc_context* context_ = nullptr;
  HostWrites writes_;
  SegmentEnd segmentEnd_;
  InstructionDecoder decoder_;
  SegmentEndStop atEnd_;
  bool stopRequested_ = false;
  uint32_t csBase_ = 0;  // CS * 16 as last read
  bool csKnown_ = false;
  uint32_t lastLinear_ = UINT32_MAX, lastSize_ = 0;  // the block checked last
  uint32_t acrossFrom_ = 0;                          // RunAcross's instruction while it runs
  struct BlockEnd {
    uint32_t linear = UINT32_MAX, size = 0;
    bool loadsCs = true;
  };
  std::vector<BlockEnd> blockEnds_ = std::vector<BlockEnd>(8192);  // by linear address
};

}  // namespace pc
