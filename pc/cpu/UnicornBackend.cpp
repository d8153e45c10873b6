#include "pc/cpu/UnicornBackend.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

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
    case Reg::CR0: return UC_X86_REG_CR0;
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
void OnIntrCb(uc_engine*, uint32_t number, void* user) { static_cast<CpuHooks*>(user)->OnInterrupt(number); }
uint32_t OnInCb(uc_engine*, uint32_t port, int size, void* user) {
  return static_cast<CpuHooks*>(user)->OnPortIn(static_cast<uint16_t>(port), size);
}
void OnOutCb(uc_engine*, uint32_t port, int size, uint32_t value, void* user) {
  static_cast<CpuHooks*>(user)->OnPortOut(static_cast<uint16_t>(port), size, value);
}
void OnCodeCb(uc_engine*, uint64_t address, uint32_t size, void* user) {
  static_cast<CpuHooks*>(user)->OnTraceInstruction(static_cast<uint32_t>(address), size);
}

void Check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string("unicorn: ") + what + ": " + uc_strerror(err));
}

}  // namespace

void UnicornBackend::FreeAligned::operator()(uint8_t* p) const { std::free(p); }

UnicornBackend::UnicornBackend(CpuHooks& hooks, size_t memorySize) : hooks_(hooks), memorySize_(memorySize) {
  memory_.reset(static_cast<uint8_t*>(std::aligned_alloc(4096, memorySize)));
  if (!memory_) throw std::runtime_error("out of memory for the guest");
  std::memset(memory_.get(), 0, memorySize);
  Check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), "open");
  Check(uc_mem_map_ptr(uc_, 0, memorySize, UC_PROT_ALL, memory_.get()), "map memory");
}

UnicornBackend::~UnicornBackend() {
  if (context_) uc_context_free(context_);
  if (uc_) uc_close(uc_);
}

namespace {

// Two divide errors in a row on a scratch CPU; the hook skips each DIV and,
// when `fixAt` >= 0, clears the int at that offset of the saved context.
struct Probe {
  long fixAt = -1;
  uc_context* before = nullptr;
  uc_context* after = nullptr;
  int seen[4] = {-1, -1, -1, -1};
  int count = 0;
};

void ProbeIntr(uc_engine* uc, uint32_t number, void* user) {
  Probe& p = *static_cast<Probe*>(user);
  if (p.count < 4) p.seen[p.count] = int(number);
  if (p.count++ == 0) uc_context_save(uc, p.after);
  uint32_t eip = 0;
  uc_reg_read(uc, UC_X86_REG_EIP, &eip);
  eip += 2;
  uc_reg_write(uc, UC_X86_REG_EIP, &eip);
  if (p.fixAt >= 0) {
    uc_context_save(uc, p.after);
    const int32_t none = -1;
    std::memcpy(reinterpret_cast<char*>(p.after) + p.fixAt, &none, sizeof none);
    uc_context_restore(uc, p.after);
  }
}

bool RunProbe(Probe& p, size_t* contextBytes) {
  uc_engine* uc = nullptr;
  if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) return false;
  static const uint8_t code[] = {0x30, 0xDB, 0xF6, 0xF3, 0x30, 0xDB, 0xF6, 0xF3, 0xF4};  // 2 x (XOR BL,BL; DIV BL); HLT
  bool ok = uc_mem_map(uc, 0, 0x1000, UC_PROT_ALL) == UC_ERR_OK &&
            uc_mem_write(uc, 0, code, sizeof code) == UC_ERR_OK && uc_context_alloc(uc, &p.before) == UC_ERR_OK &&
            uc_context_alloc(uc, &p.after) == UC_ERR_OK;
  uc_hook h;
  if (ok) ok = uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(ProbeIntr), &p, 1, 0) == UC_ERR_OK;
  if (ok) {
    uc_context_save(uc, p.before);
    *contextBytes = uc_context_size(uc);
    ok = uc_emu_start(uc, 0, 0x1000, 0, 0) == UC_ERR_OK;
  }
  if (!ok) {
    if (p.before) uc_context_free(p.before);
    if (p.after) uc_context_free(p.after);
    p.before = p.after = nullptr;
  }
  uc_close(uc);
  return ok;
}

}  // namespace

// Unicorn hands faults to the interrupt hook without QEMU's delivery, which
// would have forgotten the fault; so a second divide error comes back as a
// double fault and a third stops the CPU. Clearing that state in the saved
// context after each handled fault avoids it. Its place is found once, on a
// scratch CPU: the int that was -1 before a fault and 0 after, and that,
// cleared, turns the second fault into a plain one.
long UnicornBackend::ExceptionStateOffset() {
  static const long offset = [] {
    Probe first;
    size_t bytes = 0;
    if (!RunProbe(first, &bytes)) return -1L;
    std::vector<long> candidates;
    // The context holds a small header before the CPU state; scan within
    // what uc_context_alloc gave.
    for (size_t i = 0; i + sizeof(int32_t) <= bytes; i += sizeof(int32_t)) {
      int32_t a, b;
      std::memcpy(&a, reinterpret_cast<const char*>(first.before) + i, sizeof a);
      std::memcpy(&b, reinterpret_cast<const char*>(first.after) + i, sizeof b);
      if (a == -1 && b == 0) candidates.push_back(long(i));
    }
    uc_context_free(first.before);
    uc_context_free(first.after);
    for (long at : candidates) {
      Probe check;
      check.fixAt = at;
      size_t unused = 0;
      if (!RunProbe(check, &unused)) continue;
      uc_context_free(check.before);
      uc_context_free(check.after);
      if (check.count == 2 && check.seen[0] == 0 && check.seen[1] == 0) return at;
    }
    return -1L;
  }();
  return offset;
}

void UnicornBackend::FaultHandled() {
  const long at = ExceptionStateOffset();
  if (at < 0) return;
  if (!context_ && uc_context_alloc(uc_, &context_) != UC_ERR_OK) return;
  uc_context_save(uc_, context_);
  const int32_t none = -1;
  std::memcpy(reinterpret_cast<char*>(context_) + at, &none, sizeof none);
  uc_context_restore(uc_, context_);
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

void UnicornBackend::TraceRange(uint32_t first, uint32_t last) {
  trace_ = true;
  traceFirst_ = first;
  traceLast_ = last;
}

// Hooks are added once, before the first run: code added later would not be
// instrumented in blocks that are already translated.
void UnicornBackend::AddHooks() {
  uc_hook h;
  Check(uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(OnBlockCb), &hooks_, 1, 0), "block hook");
  Check(uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(OnIntrCb), &hooks_, 1, 0), "interrupt hook");
  Check(uc_hook_add(uc_, &h, UC_HOOK_INSN, reinterpret_cast<void*>(OnInCb), &hooks_, 1, 0, UC_X86_INS_IN), "IN hook");
  Check(uc_hook_add(uc_, &h, UC_HOOK_INSN, reinterpret_cast<void*>(OnOutCb), &hooks_, 1, 0, UC_X86_INS_OUT),
        "OUT hook");
  if (trace_)
    Check(uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(OnCodeCb), &hooks_, traceFirst_, traceLast_),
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
