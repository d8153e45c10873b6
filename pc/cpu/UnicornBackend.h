// CpuBackend on Unicorn's 16-bit x86 (QEMU's TCG underneath).
#pragma once

#include <unicorn/unicorn.h>

#include <memory>

#include "pc/cpu/CpuBackend.h"

namespace pc {

class UnicornBackend final : public CpuBackend {
 public:
  // `memorySize` must be a multiple of 4 KiB.
  UnicornBackend(CpuHooks& hooks, size_t memorySize);
  ~UnicornBackend() override;

  uint8_t* Memory() override { return memory_.get(); }
  size_t MemorySize() const override { return memorySize_; }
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
};

}  // namespace pc
