#include "tests/support/RealModeCpu.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace takttest {

namespace {
constexpr uint64_t MemoryBytes = 1 << 20;

// CallNear's calling code and its data, in the top 8 KiB of the code segment.
// The data lies more than a page away from the code, so that writing it never
// touches a page of translated code.
constexpr uint16_t CallCode = RealModeCpu::CallAreaStart;
constexpr uint16_t CallFpuImage = 0xF800;
constexpr uint16_t CallTarget = CallFpuImage + sizeof(FpuImage);
constexpr uint8_t Lo(uint16_t w) { return static_cast<uint8_t>(w); }
constexpr uint8_t Hi(uint16_t w) { return static_cast<uint8_t>(w >> 8); }
// o32 FRSTOR [cs:image]; CALL [cs:target]; o32 FNSAVE [cs:image]; FWAIT. The
// 32-bit forms store the image FpuImage describes.
const std::vector<uint8_t> CallBytes = {0x2E, 0x66, 0xDD, 0x26,           Lo(CallFpuImage), Hi(CallFpuImage),  //
                                        0x2E, 0xFF, 0x16, Lo(CallTarget), Hi(CallTarget),                      //
                                        0x2E, 0x66, 0xDD, 0x36,           Lo(CallFpuImage), Hi(CallFpuImage),  //
                                        0x9B};
constexpr uint16_t CallReturn = CallCode + 11;  // after the CALL
const uint16_t CallEnd = static_cast<uint16_t>(CallCode + CallBytes.size());

void Check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}
}  // namespace

FpuImage InitialFpu() {
  FpuImage image{};
  image.Control = 0x037F;
  image.Tag = 0xFFFF;
  return image;
}

RealModeCpu::RealModeCpu() {
  Check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), "uc_open");
  Check(uc_mem_map(uc_, 0, MemoryBytes, UC_PROT_ALL), "uc_mem_map");
  Check(uc_hook_add(uc_, &interruptHook_, UC_HOOK_INTR, reinterpret_cast<void*>(&OnInterrupt), this, 1, 0),
        "interrupt hook");
}

RealModeCpu::~RealModeCpu() { uc_close(uc_); }

void RealModeCpu::Trace(bool on) {
  if (on == trace_) return;
  if (on) Check(uc_hook_add(uc_, &codeHook_, UC_HOOK_CODE, reinterpret_cast<void*>(&OnCode), this, 1, 0), "code hook");
  else Check(uc_hook_del(uc_, codeHook_), "code hook");
  trace_ = on;
}

void RealModeCpu::Write(uint16_t segment, uint16_t offset, const std::vector<uint8_t>& bytes) {
  Check(uc_mem_write(uc_, uint64_t{segment} * 16 + offset, bytes.data(), bytes.size()), "uc_mem_write");
}

std::vector<uint8_t> RealModeCpu::Read(uint16_t segment, uint16_t offset, uint16_t count) const {
  std::vector<uint8_t> bytes(count);
  Check(uc_mem_read(uc_, uint64_t{segment} * 16 + offset, bytes.data(), count), "uc_mem_read");
  return bytes;
}

uint16_t RealModeCpu::ReadWord(uint16_t segment, uint16_t offset) const {
  std::vector<uint8_t> b = Read(segment, offset, 2);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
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

uint16_t RealModeCpu::CallReturnOffset() { return CallReturn; }

CallOutcome RealModeCpu::CallNear(uint16_t cs, uint16_t target, FpuImage& fpu, uint64_t maxInstructions) {
  if (std::find(callSegments_.begin(), callSegments_.end(), cs) == callSegments_.end()) {
    Write(cs, CallCode, CallBytes);
    callSegments_.push_back(cs);
  }
  std::vector<uint8_t> image(sizeof fpu);
  std::memcpy(image.data(), &fpu, sizeof fpu);
  Write(cs, CallFpuImage, image);
  Write(cs, CallTarget, {Lo(target), Hi(target)});
  CallOutcome outcome;
  std::string error = Run(cs, CallCode, CallEnd, maxInstructions);
  if (error.empty()) {
    outcome.Returned = true;
    image = Read(cs, CallFpuImage, sizeof fpu);
    std::memcpy(&fpu, image.data(), sizeof fpu);
  } else if (!interrupts_.empty()) {
    outcome.Interrupt = static_cast<int>(interrupts_.back());
  } else {
    outcome.Error = error;
  }
  return outcome;
}

void RealModeCpu::ServePortWrites(std::function<void(uint16_t, uint8_t)> service) {
  if (!portService_)
    Check(uc_hook_add(uc_, &outHook_, UC_HOOK_INSN, reinterpret_cast<void*>(&OnOut), this, 1, 0, UC_X86_INS_OUT),
          "OUT hook");
  portService_ = std::move(service);
}

void RealModeCpu::OnOut(uc_engine*, uint32_t port, int size, uint32_t value, void* self) {
  auto* cpu = static_cast<RealModeCpu*>(self);
  for (int i = 0; i < size; ++i)
    cpu->portService_(static_cast<uint16_t>(port + i), static_cast<uint8_t>(value >> (8 * i)));
}

void RealModeCpu::OnCode(uc_engine* uc, uint64_t address, uint32_t size, void* self) {
  auto* cpu = static_cast<RealModeCpu*>(self);
  uint64_t flags = 0;
  uc_reg_read(uc, UC_X86_REG_FLAGS, &flags);
  cpu->executed_.push_back(
      {static_cast<uint16_t>(address - cpu->traceBase_), static_cast<uint8_t>(size), static_cast<uint16_t>(flags)});
}

void RealModeCpu::OnInterrupt(uc_engine* uc, uint32_t number, void* self) {
  auto* cpu = static_cast<RealModeCpu*>(self);
  if (cpu->service_ && cpu->service_(number)) return;
  cpu->interrupts_.push_back(number);
  uc_emu_stop(uc);
}

}  // namespace takttest
