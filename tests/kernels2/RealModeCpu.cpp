#include "tests/kernels2/RealModeCpu.h"

#include <stdexcept>

namespace kernels2test {

namespace {
constexpr uint64_t MemoryBytes = 1 << 20;

void Check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}
}  // namespace

RealModeCpu::RealModeCpu() {
  Check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), "uc_open");
  Check(uc_mem_map(uc_, 0, MemoryBytes, UC_PROT_ALL), "uc_mem_map");
  Check(uc_hook_add(uc_, &codeHook_, UC_HOOK_CODE, reinterpret_cast<void*>(&OnCode), this, 1, 0), "code hook");
  Check(uc_hook_add(uc_, &interruptHook_, UC_HOOK_INTR, reinterpret_cast<void*>(&OnInterrupt), this, 1, 0),
        "interrupt hook");
}

RealModeCpu::~RealModeCpu() { uc_close(uc_); }

void RealModeCpu::Write(uint16_t segment, uint16_t offset, const std::vector<uint8_t>& bytes) {
  Check(uc_mem_write(uc_, uint64_t{segment} * 16 + offset, bytes.data(), bytes.size()), "uc_mem_write");
}

uint16_t RealModeCpu::Reg(int ucRegister) const {
  uint64_t value = 0;
  Check(uc_reg_read(uc_, ucRegister, &value), "uc_reg_read");
  return static_cast<uint16_t>(value);
}

void RealModeCpu::SetReg(int ucRegister, uint16_t value) {
  uint64_t wide = value;
  Check(uc_reg_write(uc_, ucRegister, &wide), "uc_reg_write");
}

std::string RealModeCpu::Run(uint16_t cs, uint16_t from, uint16_t until, uint64_t maxInstructions) {
  executed_.clear();
  interrupts_.clear();
  traceBase_ = uint32_t{cs} * 16;
  SetReg(UC_X86_REG_CS, cs);
  uc_err err = uc_emu_start(uc_, traceBase_ + from, traceBase_ + until, 0, maxInstructions);
  if (err != UC_ERR_OK) return uc_strerror(err);
  uint64_t ip = 0;
  Check(uc_reg_read(uc_, UC_X86_REG_IP, &ip), "uc_reg_read");
  // EIP may read back as a linear address after a stop.
  if ((ip & 0xFFFF) != until && ip != traceBase_ + until)
    return "stopped at " + std::to_string(ip) + " before the end (instruction limit)";
  return "";
}

void RealModeCpu::OnCode(uc_engine* uc, uint64_t address, uint32_t size, void* self) {
  auto* cpu = static_cast<RealModeCpu*>(self);
  if (!cpu->trace_) return;
  uint64_t flags = 0;
  uc_reg_read(uc, UC_X86_REG_FLAGS, &flags);
  cpu->executed_.push_back(
      {static_cast<uint16_t>(address - cpu->traceBase_), static_cast<uint8_t>(size), static_cast<uint16_t>(flags)});
}

void RealModeCpu::OnInterrupt(uc_engine* uc, uint32_t number, void* self) {
  static_cast<RealModeCpu*>(self)->interrupts_.push_back(number);
  uc_emu_stop(uc);
}

}  // namespace kernels2test
