#include "pc/cpu/UnicornBackend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>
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

UnicornBackend::UnicornBackend(CpuHooks& hooks, size_t memorySize, SegmentEnd segmentEnd)
    : hooks_(hooks), memorySize_(memorySize), segmentEnd_(segmentEnd) {
  // A page more than the guest has: code at the top of the HMA that runs
  // past FFFF:FFFF is translated on into it (and stopped by the block hook
  // at the segment's end) instead of failing to fetch while translated.
  constexpr size_t kRunOnPage = 4096;
  memory_.reset(static_cast<uint8_t*>(std::aligned_alloc(4096, memorySize + kRunOnPage)));
  if (!memory_) throw std::runtime_error("out of memory for the guest");
  std::memset(memory_.get(), 0, memorySize + kRunOnPage);
  Check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), "open");
  Check(uc_mem_map_ptr(uc_, 0, memorySize + kRunOnPage, UC_PROT_ALL, memory_.get()), "map memory");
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
  if (reg == Reg::CS) csKnown_ = false;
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
  Check(uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(OnBlockCb), this, 1, 0), "block hook");
  Check(uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(OnInterruptCb), this, 1, 0), "interrupt hook");
  Check(uc_hook_add(uc_, &h, UC_HOOK_INSN, reinterpret_cast<void*>(OnInCb), &hooks_, 1, 0, UC_X86_INS_IN), "IN hook");
  Check(uc_hook_add(uc_, &h, UC_HOOK_INSN, reinterpret_cast<void*>(OnOutCb), &hooks_, 1, 0, UC_X86_INS_OUT),
        "OUT hook");
  if (trace_)
    Check(uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(OnCodeCb), &hooks_, traceFirst_, traceLast_),
          "trace hook");
}

// A service runs inside the interrupt hook: what it wrote is dropped before
// the CPU goes on.
void UnicornBackend::OnInterruptCb(uc_engine*, uint32_t number, void* user) {
  UnicornBackend& self = *static_cast<UnicornBackend*>(user);
  self.hooks_.OnInterrupt(number);
  self.DropWritten();
}

void UnicornBackend::DropWritten() {
  if (writes_.Empty()) return;
  writes_.Take([this](uint32_t first, uint32_t end) { DropCode(first, end); });
}

void UnicornBackend::DropCode(uint32_t first, uint32_t end) { uc_ctl_remove_cache(uc_, first, end); }

void UnicornBackend::OnBlockCb(uc_engine*, uint64_t address, uint32_t size, void* user) {
  UnicornBackend& self = *static_cast<UnicornBackend*>(user);
  const uint32_t linear = uint32_t(address);
  if (self.acrossFrom_) {
    // RunAcross: its instruction runs, and where it went (a jump, an
    // interrupt) the run stops, so that the bytes it borrowed go back.
    if (linear == self.acrossFrom_) {
      self.hooks_.OnBlock(linear, size);
    } else {
      self.Set(Reg::IP, linear - (self.Get(Reg::CS) << 4));
      uc_emu_stop(self.uc_);
    }
    return;
  }
  // A loop's block again, after which CS is as before: nothing to check.
  if (linear == self.lastLinear_ && size == self.lastSize_ && self.csKnown_) {
    self.hooks_.OnBlock(linear, size);
    return;
  }
  if (!self.csKnown_) {
    self.csBase_ = self.Get(Reg::CS) << 4;
    self.csKnown_ = true;
  }
  if (linear + size > self.csBase_ + 0x10000 && self.AtSegmentEnd(linear, size)) return;
  // Before the hook, which may load CS itself.
  self.csKnown_ = !self.EndsLoadingCs(linear, size);
  self.lastLinear_ = linear;
  self.lastSize_ = size;
  self.hooks_.OnBlock(linear, size);
}

bool UnicornBackend::EndsLoadingCs(uint32_t linear, uint32_t size) {
  BlockEnd& e = blockEnds_[(linear ^ (linear >> 13)) & (blockEnds_.size() - 1)];
  if (e.linear != linear || e.size != size) {
    const std::vector<DecodedInstruction> code = linear + size <= memorySize_
                                                     ? decoder_.Decode(Memory() + linear, linear, size)
                                                     : std::vector<DecodedInstruction>{};
    e = {linear, size, code.empty() || code.back().changesCs};
  }
  return e.loadsCs;
}

bool UnicornBackend::AtSegmentEnd(uint32_t linear, uint32_t size) {
  csBase_ = Get(Reg::CS) << 4;  // as it is: the check may have used an old one
  const uint32_t base = csBase_, end = base + 0x10000;
  if (linear + size <= end) return false;
  SegmentEndStop stop{AtEnd::Wrap, linear, 0, 0};
  if (linear >= end) {
    stop.ip = uint16_t(linear - end);  // flowed past FFFFh: on from CS:0000
  } else {
    // The block runs across the end: up to the instruction that ends there
    // (then on at CS:0000), or to the one that crosses it. QEMU ends a
    // block at every jump, so its instructions up to the end run in turn.
    uint32_t fits = linear, crossing = 0;
    for (const DecodedInstruction& i : decoder_.Decode(Memory() + linear, linear, size)) {
      if (i.linear + i.size > end) {
        crossing = i.linear;
        break;
      }
      fits = i.linear + i.size;
      if (fits == end) break;
    }
    if (fits != end && !crossing) crossing = fits;  // nothing decodes there: take it as crossing
    if (crossing) {
      stop.action = segmentEnd_ == SegmentEnd::Fault ? AtEnd::Fault : AtEnd::Across;
      stop.ip = uint16_t(crossing - base);
      if (crossing != linear) stop.exit = crossing;
    } else {
      stop.exit = end;
    }
  }
  atEnd_ = stop;
  // Run() starts again here; EIP can read back as linear after a stop.
  Set(Reg::IP, linear - base);
  uc_emu_stop(uc_);
  return true;
}

RunResult UnicornBackend::Run() {
  if (!started_) {
    AddHooks();
    started_ = true;
  }
  stopRequested_ = false;
  csKnown_ = false;
  SegmentEndStop toExit;  // a stop at the segment's end whose exit is run to first
  for (;;) {
    DropWritten();
    // In 16-bit mode Unicorn takes the start as a linear address and
    // derives IP from it and the current CS.
    const uint64_t begin = static_cast<uint64_t>(Get(Reg::CS)) * 16 + Get(Reg::IP);
    // An exit takes effect only where code is translated anew: the block's
    // code is dropped before, and again after, so that none keeps the exit.
    const uint32_t exit = toExit.exit;
    if (exit) DropCode(toExit.from, exit + 1);
    const uc_err err = uc_emu_start(uc_, begin, exit ? exit : kNeverReached, 0, 0);
    if (exit) DropCode(toExit.from, exit + 1);
    RunResult result;
    if (err != UC_ERR_OK) {
      result.end = err == UC_ERR_INSN_INVALID ? RunEnd::InvalidOpcode : RunEnd::Fault;
      result.detail = uc_strerror(err);
      return result;
    }
    SegmentEndStop stop = std::exchange(atEnd_, SegmentEndStop{});
    // Stopped by a hook: a block that runs past the end is met again when
    // the run goes on.
    if (stopRequested_) return result;
    if (stop.action == AtEnd::None) {
      if (!exit) return result;
      stop = toExit;  // the exit is reached
      stop.exit = 0;
    }
    toExit = {};
    if (stop.exit) {
      toExit = stop;
      continue;
    }
    Set(Reg::IP, stop.ip);
    if (stop.action == AtEnd::Fault) {
      hooks_.OnInterrupt(13);
      if (stopRequested_) return result;
    } else if (stop.action == AtEnd::Across) {
      const uint32_t base = Get(Reg::CS) << 4;
      uc_err acrossErr = UC_ERR_OK;
      if (!RunAcross(base + stop.ip, base + 0x10000, base, acrossErr)) {
        result.end = RunEnd::InvalidOpcode;
        return result;
      }
      if (acrossErr != UC_ERR_OK) {
        result.end = acrossErr == UC_ERR_INSN_INVALID ? RunEnd::InvalidOpcode : RunEnd::Fault;
        result.detail = uc_strerror(acrossErr);
        return result;
      }
      if (stopRequested_) return result;
    }
  }
}

// Unicorn would fetch the instruction's rest from the next 64 KiB: for this
// one instruction those bytes are CS:0000's, and they are given back after
// it (unless it wrote them itself). The code translated from them is
// dropped before and after, so that none keeps the borrowed bytes.
bool UnicornBackend::RunAcross(uint32_t start, uint32_t end, uint32_t base, uc_err& err) {
  constexpr uint32_t kLongest = 15;
  uint8_t* const m = Memory();
  const uint32_t head = end - start;
  uint8_t code[kLongest];
  for (uint32_t i = 0; i < kLongest; ++i) code[i] = i < head ? m[start + i] : m[base + i - head];
  const uint32_t length = decoder_.Length(code, kLongest);
  if (length <= head) return false;
  const uint32_t tail = length - head;
  uint8_t saved[kLongest], borrowed[kLongest];
  for (uint32_t i = 0; i < tail; ++i) {
    saved[i] = m[end + i];
    borrowed[i] = m[end + i] = m[base + i];
  }
  DropCode(start, end + tail + 1);
  acrossFrom_ = start;
  err = uc_emu_start(uc_, start, end + tail, 0, 0);
  acrossFrom_ = 0;
  for (uint32_t i = 0; i < tail; ++i)
    if (m[end + i] == borrowed[i]) m[end + i] = saved[i];
  DropCode(start, end + tail + 1);
  return true;
}

void UnicornBackend::Stop() {
  stopRequested_ = true;
  uc_emu_stop(uc_);
}

}  // namespace pc
