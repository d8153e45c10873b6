#include "pc/UnicornBackend.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace pc {
namespace {

// One past the last address a real-mode program can form (FFFF:FFFF + 1),
// used as the "until" address so that Run() ends only through Stop().
constexpr uint64_t kNeverReached = 0x1FFFFF;

int UcReg(Reg reg) {
  switch (reg) {
    case Reg::EAX: return UC_X86_REG_EAX;
    case Reg::EBX: return UC_X86_REG_EBX;
    case Reg::ECX: return UC_X86_REG_ECX;
    case Reg::EDX: return UC_X86_REG_EDX;
    case Reg::ESI: return UC_X86_REG_ESI;
    case Reg::EDI: return UC_X86_REG_EDI;
    case Reg::EBP: return UC_X86_REG_EBP;
    case Reg::ESP: return UC_X86_REG_ESP;
    case Reg::AX: return UC_X86_REG_AX;
    case Reg::BX: return UC_X86_REG_BX;
    case Reg::CX: return UC_X86_REG_CX;
    case Reg::DX: return UC_X86_REG_DX;
    case Reg::SI: return UC_X86_REG_SI;
    case Reg::DI: return UC_X86_REG_DI;
    case Reg::BP: return UC_X86_REG_BP;
    case Reg::SP: return UC_X86_REG_SP;
    case Reg::IP: return UC_X86_REG_EIP;
    case Reg::FLAGS: return UC_X86_REG_EFLAGS;
    case Reg::CS: return UC_X86_REG_CS;
    case Reg::DS: return UC_X86_REG_DS;
    case Reg::ES: return UC_X86_REG_ES;
    case Reg::SS: return UC_X86_REG_SS;
    case Reg::FS: return UC_X86_REG_FS;
    case Reg::GS: return UC_X86_REG_GS;
  }
  return UC_X86_REG_INVALID;
}

bool Is16(Reg reg) { return reg >= Reg::AX && reg <= Reg::SP; }

void OnBlockCb(uc_engine*, uint64_t address, uint32_t size, void* user) {
  static_cast<CpuHooks*>(user)->OnBlock(static_cast<uint32_t>(address), size);
}
void OnIntrCb(uc_engine*, uint32_t number, void* user) {
  static_cast<CpuHooks*>(user)->OnInterrupt(number);
}
uint32_t OnInCb(uc_engine*, uint32_t port, int size, void* user) {
  return static_cast<CpuHooks*>(user)->OnPortIn(static_cast<uint16_t>(port), size);
}
void OnOutCb(uc_engine*, uint32_t port, int size, uint32_t value, void* user) {
  static_cast<CpuHooks*>(user)->OnPortOut(static_cast<uint16_t>(port), size, value);
}
void OnWriteCb(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t value,
               void* user) {
  static_cast<CpuHooks*>(user)->OnWatchedWrite(static_cast<uint32_t>(address), size,
                                               static_cast<uint64_t>(value));
}
void OnCodeCb(uc_engine*, uint64_t address, uint32_t size, void* user) {
  static_cast<CpuHooks*>(user)->OnTraceInstruction(static_cast<uint32_t>(address), size);
}

void Check(uc_err err, const char* what) {
  if (err != UC_ERR_OK)
    throw std::runtime_error(std::string("unicorn: ") + what + ": " + uc_strerror(err));
}

}  // namespace

void UnicornBackend::FreeAligned::operator()(uint8_t* p) const { std::free(p); }

UnicornBackend::UnicornBackend(CpuHooks& hooks, size_t memorySize)
    : hooks_(hooks), memorySize_(memorySize) {
  memory_.reset(static_cast<uint8_t*>(std::aligned_alloc(4096, memorySize)));
  if (!memory_) throw std::runtime_error("out of memory for the guest");
  std::memset(memory_.get(), 0, memorySize);
  Check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), "open");
  Check(uc_mem_map_ptr(uc_, 0, memorySize, UC_PROT_ALL, memory_.get()), "map memory");
}

UnicornBackend::~UnicornBackend() {
  if (uc_) uc_close(uc_);
}

uint32_t UnicornBackend::Get(Reg reg) {
  uint32_t value = 0;
  if (Is16(reg) || reg >= Reg::CS) {
    uint16_t v16 = 0;
    uc_reg_read(uc_, UcReg(reg), &v16);
    value = v16;
  } else {
    uc_reg_read(uc_, UcReg(reg), &value);
  }
  return reg == Reg::IP ? value & 0xFFFF : value;
}

void UnicornBackend::Set(Reg reg, uint32_t value) {
  if (Is16(reg) || reg >= Reg::CS) {
    uint16_t v16 = static_cast<uint16_t>(value);
    uc_reg_write(uc_, UcReg(reg), &v16);
  } else {
    uc_reg_write(uc_, UcReg(reg), &value);
  }
}

void UnicornBackend::WatchWrites(uint32_t first, uint32_t last) {
  watch_ = true;
  watchFirst_ = first;
  watchLast_ = last;
}

void UnicornBackend::TraceRange(uint32_t first, uint32_t last) {
  trace_ = true;
  traceFirst_ = first;
  traceLast_ = last;
}

// Hooks are added once, before the first run: code added later would not be
// instrumented in blocks that are already translated.
void UnicornBackend::AddHooks() {
  uc_hook h;
  Check(uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(OnBlockCb), &hooks_, 1, 0),
        "block hook");
  Check(uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(OnIntrCb), &hooks_, 1, 0),
        "interrupt hook");
  Check(uc_hook_add(uc_, &h, UC_HOOK_INSN, reinterpret_cast<void*>(OnInCb), &hooks_, 1, 0,
                    UC_X86_INS_IN),
        "IN hook");
  Check(uc_hook_add(uc_, &h, UC_HOOK_INSN, reinterpret_cast<void*>(OnOutCb), &hooks_, 1, 0,
                    UC_X86_INS_OUT),
        "OUT hook");
  if (watch_)
    Check(uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(OnWriteCb), &hooks_,
                      watchFirst_, watchLast_),
          "write hook");
  if (trace_)
    Check(uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(OnCodeCb), &hooks_,
                      traceFirst_, traceLast_),
          "trace hook");
}

RunResult UnicornBackend::Run() {
  if (!started_) {
    AddHooks();
    started_ = true;
  }
  // In 16-bit mode Unicorn takes the start as a linear address and derives
  // IP from it and the current CS.
  const uint64_t begin = static_cast<uint64_t>(Get(Reg::CS)) * 16 + Get(Reg::IP);
  const uc_err err = uc_emu_start(uc_, begin, kNeverReached, 0, 0);
  RunResult result;
  if (err == UC_ERR_OK) return result;
  result.end = err == UC_ERR_INSN_INVALID ? RunEnd::InvalidOpcode : RunEnd::Fault;
  result.detail = uc_strerror(err);
  return result;
}

void UnicornBackend::Stop() { uc_emu_stop(uc_); }

}  // namespace pc
