#include "pc/Machine.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "pc/PcError.h"
#include "pc/cpu/CoreBackend.h"
#include "pc/cpu/UnicornBackend.h"
#include "pc/host/Stats.h"
#include "pc/services/NoCoprocessor.h"
#include "pc/services/Rom.h"

namespace pc {
namespace {

constexpr uint64_t kMs = 1000000;
constexpr uint64_t kRenderEveryNs = 30 * kMs;
constexpr uint8_t kSti = 0xFB, kHlt = 0xF4;
constexpr uint32_t kBootSectorLinear = 0x7C00;
// Reserved on a PC; a boot image writes its program's status there
// (boot/Layer.asm, StatusPort).
constexpr uint16_t kBootStatusPort = 0x00E0;
// The keyboard controller's command port; FEh pulses the reset line.
constexpr uint16_t kKeyboardControllerPort = 0x0064;
constexpr uint8_t kPulseReset = 0xFE;

std::string Hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02Xh", v & 0xFF);
  return b;
}

std::string SegOff(unsigned seg, unsigned off) {
  char b[16];
  std::snprintf(b, sizeof b, "%04X:%04X", seg & 0xFFFF, off & 0xFFFF);
  return b;
}

const char* ExceptionName(unsigned n) {
  switch (n) {
    case 0: return "divide error";
    case 1: return "debug trap";
    case 2: return "NMI";
    case 3: return "breakpoint";
    case 4: return "overflow (INTO)";
    case 5: return "bound range";
    case 6: return "invalid opcode";
    case 7: return "no x87";
    case 8: return "double fault";
    case 12: return "stack fault";
    case 13: return "general protection fault";
    case 16: return "x87 error";
    default: return "CPU exception";
  }
}

// True if the instruction at `a` is DIV or IDIV (F6/F7 with reg field 6
// or 7), after any prefixes.
bool IsDivide(const GuestMemory& m, uint32_t a) {
  for (int i = 0; i < 4; ++i) {
    const uint8_t b = m.Byte(a);
    if (b == 0x66 || b == 0x67 || b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65) {
      ++a;
      continue;
    }
    if (b != 0xF6 && b != 0xF7) return false;
    const uint8_t reg = (m.Byte(a + 1) >> 3) & 7;
    return reg == 6 || reg == 7;
  }
  return false;
}

}  // namespace

// " B0 08 B4 ...": the bytes an instruction at CS:IP is fetched from, IP
// wrapping inside the segment.
std::string Machine::BytesAt(uint16_t cs, uint16_t ip) const {
  std::string bytes;
  for (uint16_t i = 0; i < 6; ++i) bytes += " " + Hex2(mem_.Byte(Linear(cs, uint16_t(ip + i)))).substr(0, 2);
  return bytes;
}

Machine::Machine(const Options& options, OutputFiles& files)
    : opt_(options),
      cpu_(options.backend == Backend::Core
               ? std::unique_ptr<CpuBackend>(
                     std::make_unique<CoreBackend>(*this, kMemorySize, ChipOf(options.cpu), options.strictCpu))
               : std::make_unique<UnicornBackend>(*this, kMemorySize,
                                                  options.cpu == CpuModel::I8086 || options.cpu == CpuModel::I80186
                                                      ? UnicornBackend::SegmentEnd::Wrap
                                                      : UnicornBackend::SegmentEnd::Fault)),
      mem_(cpu_->Memory(), uint32_t(cpu_->MemorySize()), cpu_->Writes()),
      video_(mem_),
      keyboard_(mem_),
      bios_(mem_),
      dos_(video_, keyboard_),
      files_(files) {
  if (opt_.virtualClock) {
    virt_ = std::make_unique<VirtualClock>(opt_.cpu, opt_.mhz);
    clock_ = virt_.get();
    watch_.clock = virt_.get();
    watch_.event = &event_;
  } else {
    real_ = std::make_unique<RealClock>();
    clock_ = real_.get();
  }
  startHostNs_ = RealClock::HostNow();
  if (std::FILE* f = files_.Get(OutputFiles::kTranscript)) {
    transcript_ = std::make_unique<TranscriptWriter>(f);
    video_.AddListener(transcript_.get());
  }
  if (Terminal::Available()) {
    terminal_ = std::make_unique<Terminal>(mem_);
    video_.AddListener(terminal_.get());
  }
  // The status line: below the picture, or on stderr when only that is a
  // terminal; never into a stdout that is no terminal. On stderr it hears
  // of each character before stdout gets it.
  statusOnStderr_ = !terminal_ && isatty(STDERR_FILENO);
  if (statusOnStderr_) {
    winsize ws{};
    const unsigned columns = ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
    stderrStatus_ = std::make_unique<StderrStatus>(
        [](const std::string& s) { [[maybe_unused]] ssize_t w = ::write(STDERR_FILENO, s.data(), s.size()); },
        [] { return RealClock::HostNow(); }, columns);
    video_.AddListener(stderrStatus_.get());
  }
  // Plain text on stdout whenever no terminal shows the screen: a file
  // option adds an output and takes none away.
  if (!terminal_) {
    plain_ = std::make_unique<PlainWriter>(files_.Stdout(), mem_);
    video_.AddListener(plain_.get());
  }
  // Keys: the terminal that shows the screen; otherwise, unless --keys
  // stands for them, stdin: the terminal (raw) or a pipe or file.
  if (terminal_) {
    keysFromTerminal_ = true;
  } else if (!opt_.keys) {
    keysFromTerminal_ = isatty(STDIN_FILENO) != 0;
    keysFromStream_ = !keysFromTerminal_;
  }
  if (terminal_ || statusOnStderr_) {
    progress_ = std::make_unique<Progress>(
        opt_.progressLines, opt_.progressSeconds, opt_.banner, [] { return RealClock::HostNow(); },
        [this] { return ScreenSize(mem_).columns; });
    video_.AddListener(progress_.get());
    if (!opt_.progressRecord.empty()) {
      std::ifstream in(opt_.progressRecord);
      std::vector<double> seconds;
      for (double s; in >> s;) seconds.push_back(s);
      progress_->SetRecorded(std::move(seconds));
    }
  }
  if (std::FILE* f = files_.Get(OutputFiles::kDosOutput)) dos_.SetOutputCopy(f);
  if (std::FILE* f = files_.Get(OutputFiles::kPorts)) portLog_ = std::make_unique<PortLog>(f);
  if (std::FILE* f = files_.Get(OutputFiles::kVectors)) vectorLog_ = std::make_unique<VectorLog>(f);
  if (std::FILE* f = files_.Get(OutputFiles::kServices)) serviceLog_ = std::make_unique<ServiceLog>(f);
  if (std::FILE* f = files_.Get(OutputFiles::kTrace)) {
    traceLog_ = std::make_unique<TraceLog>(f);
    if (opt_.traceRangeSet) cpu_->TraceRange(opt_.traceFirst, opt_.traceLast);
    else cpu_->TraceRange(0, kMemorySize - 1);
  }
  if (opt_.keys) {
    try {
      size_t invalid = 0;
      keyboard_.AddScript(ParseKeyScript(*opt_.keys, &invalid));
      if (invalid) WarnInvalidUtf8("--keys");
    } catch (const std::invalid_argument& e) {
      throw PcError(status::kOwnError, e.what());
    }
  }
  keyboard_.SetLiveInput(LiveInput());
  if (opt_.noFpu) noFpu_ = std::make_unique<NoCoprocessor>();
  PowerOn();
  InstallServices();
  InstallPorts();
}

Machine::~Machine() {
  host_.Stop();
  Terminal::Restore();
}

void Machine::PowerOn() {
  for (size_t i = 0; i < kRomImageSize; ++i) mem_.SetByte(Linear(kRomSeg, uint16_t(i)), kRomImage[i]);
  mem_.SetByte(Linear(kRomSeg, 0xFFFE), 0xFC);  // model byte: AT class
  for (int v = 0; v < 256; ++v) mem_.SetVector(uint8_t(v), kRomSeg, rom::Entry(uint8_t(v)));
  for (int v = 0x60; v <= 0x67; ++v) mem_.SetVector(uint8_t(v), 0, 0);  // user vectors, free
  mem_.SetVector(0x08, kRomSeg, rom::kInt08);
  mem_.SetVector(0x09, kRomSeg, rom::kInt09);
  mem_.SetVector(0x16, kRomSeg, rom::kInt16);
  mem_.SetVector(0x1B, kRomSeg, rom::kIret);
  mem_.SetVector(0x1C, kRomSeg, rom::kIret);
  mem_.SetVector(0x23, kRomSeg, rom::kIret);
  bios_.Reset(!opt_.noFpu);
  video_.Reset();
  keyboard_.Reset();
}

void Machine::InstallServices() {
  if (noFpu_) services_[0x07] = [this] { noFpu_->Service(*this); };
  services_[0x09] = [this] { keyboard_.Service09(*this); };
  services_[0x10] = [this] { video_.Service(*this); };
  services_[0x11] = [this] { bios_.Service11(*this); };
  services_[0x12] = [this] { bios_.Service12(*this); };
  services_[0x16] = [this] { keyboard_.Service16(*this, [this] { WaitForInput(); }); };
  services_[0x1A] = [this] { bios_.Service1A(*this); };
  services_[0x20] = [this] { dos_.Service20(*this); };
  services_[0x21] = [this] { dos_.Service21(*this); };
  services_[0x29] = [this] { dos_.Service29(*this); };
}

void Machine::InstallPorts() {
  ports_.Map(0x20, 0x21,
             {[this](uint16_t p) { return pic_.Read(p); },
              [this](uint16_t p, uint8_t b) {
                pic_.Write(p, b);
                watch_.irqWatch = true;  // an end of interrupt or unmask may free a request
              }});
  ports_.Map(0x40, 0x43,
             {[this](uint16_t p) { return pit_.Read(p, PitNow()); },
              [this](uint16_t p, uint8_t b) {
                pit_.Write(p, b, PitNow());
                UpdateNextEvent();
                if (progress_ && p == 0x40) {
                  const uint32_t count = pit_.Reload() ? pit_.Reload() : 65536;
                  progress_->OnTimerCount(count < 65535, GuestNs());
                }
              }});
  // Keyboard data and system control (speaker gate): read as 0, writes
  // taken and forgotten.
  ports_.Map(0x60, 0x61, {[](uint16_t) { return uint8_t(0); }, [](uint16_t, uint8_t) {}});
  // CGA status: the retrace bits change at every read, so that a wait for
  // retrace ends.
  ports_.Map(0x3DA, 0x3DA, {[this](uint16_t) { return retrace_ ^= 0x09; }, [](uint16_t, uint8_t) {}});
}

void Machine::Load(const LoadRequest& request) {
  const LoadedProgram p = LoadProgram(mem_, request);
  psp_ = p.psp;
  dos_.SetPsp(p.psp);
  cpu_->Set(Reg::DS, p.psp);
  cpu_->Set(Reg::ES, p.psp);
  cpu_->Set(Reg::SS, p.ss);
  cpu_->Set(Reg::SP, p.sp);
  cpu_->Set(Reg::CS, p.cs);
  cpu_->Set(Reg::IP, p.ip);
  cpu_->Set(Reg::EAX, 0);
  cpu_->Set(Reg::EBX, 0);
  cpu_->Set(Reg::ECX, 0x00FF);
  cpu_->Set(Reg::EDX, p.psp);
  cpu_->Set(Reg::ESI, p.ip);
  cpu_->Set(Reg::EDI, p.sp);
  cpu_->Set(Reg::EBP, 0x091C);
  cpu_->Set(Reg::FLAGS, 0x0202);
  if (opt_.noFpu) {
    mem_.SetWord(Linear(kRomSeg, rom::kNoX87Entry), p.ip);
    mem_.SetWord(Linear(kRomSeg, rom::kNoX87Entry + 2), p.cs);
    cpu_->Set(Reg::CS, kRomSeg);
    cpu_->Set(Reg::IP, rom::kNoX87Start);
  }
}

void Machine::Boot(BootDisk& disk) {
  disk_ = &disk;
  services_[0x13] = [this] { disk_->Service13(*this); };
  // A bare PC: no DOS until the boot image brings its own.
  for (uint8_t v : {0x20, 0x21, 0x29}) services_[v] = nullptr;
  // The image's status port keeps its program's status; the image's own
  // choice then runs it again (Enter) or resets the PC through the keyboard
  // controller (Esc), which ends takt-pc with that status.
  ports_.Map(kBootStatusPort, kBootStatusPort, PortDevice{nullptr, [this](uint16_t, uint8_t v) { bootStatus_ = v; }});
  ports_.Map(kKeyboardControllerPort, kKeyboardControllerPort,
             PortDevice{[](uint16_t) { return uint8_t(0); },
                        [this](uint16_t, uint8_t v) {
                          if (v == kPulseReset) RequestExit(bootStatus_.value_or(0));
                        }});
  for (uint32_t i = 0; i < BootDisk::kSectorSize; ++i) mem_.SetByte(kBootSectorLinear + i, disk.BootSector()[i]);
  for (Reg r : {Reg::DS, Reg::ES, Reg::SS, Reg::CS}) cpu_->Set(r, 0);
  cpu_->Set(Reg::SP, uint16_t(kBootSectorLinear));
  cpu_->Set(Reg::IP, uint16_t(kBootSectorLinear));
  for (Reg r : {Reg::EAX, Reg::EBX, Reg::ECX, Reg::ESI, Reg::EDI, Reg::EBP}) cpu_->Set(r, 0);
  cpu_->Set(Reg::EDX, 0x0000);  // DL: booted from drive 00h
  cpu_->Set(Reg::FLAGS, 0x0202);
}

// ---------------------------------------------------------------- helpers

void Machine::Fail(int status, const std::string& message) {
  if (!ended_) {
    ended_ = true;
    status_ = status;
    message_ = message;
  }
  cpu_->Stop();
}

void Machine::RequestExit(int status) {
  if (!ended_) {
    ended_ = true;
    status_ = status;
  }
  cpu_->Stop();
}

std::string Machine::Where() { return SegOff(cpu_->Get(Reg::CS), cpu_->Get(Reg::IP)); }

void Machine::NoKeyCanCome(const std::string& what) {
  // A boot image that has given its program's status waits for its choice:
  // with no key to come, the run ends with that status.
  if (disk_ && bootStatus_) {
    RequestExit(*bootStatus_);
    return;
  }
  throw PcError(status::kGuestStuck, "the guest waits for a key (" + what +
                                         ") but no input can come: --keys used up, stdin at its end or not read");
}

// In a service the trap slot was reached by a near CALL from the ROM, so the
// caller's interrupt frame (IP, CS, FLAGS) lies one word above the stack top.

void Machine::SetCallerFlag(uint16_t mask, bool set) {
  const uint32_t ss = Linear(uint16_t(cpu_->Get(Reg::SS)), 0);
  const uint16_t at = uint16_t(cpu_->Get(Reg::SP) + 2 + 4);
  uint16_t flags = mem_.Word(ss + at);
  flags = set ? (flags | mask) : (flags & ~mask);
  mem_.SetWord(ss + at, flags);
}

std::string Machine::Describe(uint8_t vector) {
  const uint32_t ss = Linear(uint16_t(cpu_->Get(Reg::SS)), 0);
  const uint16_t sp = uint16_t(cpu_->Get(Reg::SP));
  uint16_t ip = mem_.Word(ss + uint16_t(sp + 2)), cs = mem_.Word(ss + uint16_t(sp + 4));
  const uint32_t at = Linear(cs, ip);
  if (mem_.Byte(at - 2) == 0xCD && mem_.Byte(at - 1) == vector) ip = uint16_t(ip - 2);
  return "interrupt " + Hex2(vector) + " AH=" + Hex2(Hi(cpu_->Get(Reg::AX))) + " at " + SegOff(cs, ip);
}

void Machine::ContinueRomAt(uint16_t romOffset) {
  const uint32_t ss = Linear(uint16_t(cpu_->Get(Reg::SS)), 0);
  mem_.SetWord(ss + uint16_t(cpu_->Get(Reg::SP)), romOffset);
}

void Machine::SetVector(uint8_t vector, uint16_t seg, uint16_t off, VectorChange how) {
  CompareVectors();  // direct stores before this one come first
  const uint32_t before = mem_.Vector(vector);
  mem_.SetVector(vector, seg, off);
  std::memcpy(&vectorShadow_[vector * 4u], mem_.Base() + vector * 4u, 4);
  if (vectorLog_) vectorLog_->Change(GuestNs(), vector, before, mem_.Vector(vector), how);
}

void Machine::Vector(uint8_t vector, uint16_t cs, uint16_t ip) {
  const uint32_t flags = cpu_->Get(Reg::FLAGS);
  const uint16_t ss = uint16_t(cpu_->Get(Reg::SS));
  const uint16_t sp = uint16_t(cpu_->Get(Reg::SP) - 6);
  const uint32_t base = Linear(ss, 0);
  mem_.SetWord(base + sp, ip);
  mem_.SetWord(base + uint16_t(sp + 2), cs);
  mem_.SetWord(base + uint16_t(sp + 4), uint16_t(flags));
  cpu_->Set(Reg::SP, sp);
  cpu_->Set(Reg::FLAGS, flags & ~uint32_t(flag::kInterrupt | flag::kTrap));
  const uint32_t target = mem_.Vector(vector);
  cpu_->Set(Reg::CS, target >> 16);
  cpu_->Set(Reg::IP, target & 0xFFFF);
}

void Machine::RaiseBreakIrq() {
  if (keyboard_.BreakPosted() && !(pic_.Irr() & 0x02)) {
    pic_.Raise(1);
    watch_.irqWatch = true;
  }
}

// The time limit, a signal or a second Ctrl-C: the run ends; `where` says
// at which point of the guest ("at CS:IP").
bool Machine::StopIfAsked(const std::string& where) {
  if (host_.TimeUp()) {
    char b[64];
    std::snprintf(b, sizeof b, "%g", opt_.timeLimit);
    Fail(status::kTimeLimit, std::string("time limit of ") + b + " s reached " + where);
  } else if (const int sig = host_.StopSignal()) {
    Fail(128 + sig, "ended by signal " + std::to_string(sig) + " " + where);
  } else if (host_.QuitRequested()) {
    Fail(status::kInterrupted, "ended by a second Ctrl-C");
  } else {
    return false;
  }
  return true;
}

// A service in a long loop: stop it as soon as the run is to end. The
// event flag is left set, so that the block hook still looks at it.
void Machine::CheckStop() {
  if (!event_.load(std::memory_order_relaxed) || ended_) return;
  if (StopIfAsked("in " + Describe(serviceVector_))) throw PcError(status_, message_);
}

// ---------------------------------------------------------------- hooks

void Machine::OnBlock(uint32_t linear, uint32_t size) {
  const bool inMemory = linear + size <= mem_.Size();
  const uint16_t needsRegs = virt_ && inMemory ? virt_->Enter(linear, size, mem_.Base() + linear) : 0;
  const uint32_t before = watch_.blockEnd;
  watch_.blockStart = linear;
  watch_.blockEnd = linear + size;
  watch_.portAccesses = 0;
  if (watch_.irqWatch || event_.load(std::memory_order_relaxed) ||
      (virt_ && virt_->Cycles() >= watch_.nextEventCycles)) {
    // QEMU ends a block after STI: a block that starts where the one before
    // ended, just after an STI byte, is the instruction in STI's shadow.
    const bool afterSti = before == linear && mem_.Byte(linear - 1) == kSti;
    if (SlowBlock(linear, afterSti)) return;
  }
  if (virt_ && inMemory) {
    if (!needsRegs) {
      virt_->Charge();
    } else {
      static constexpr Reg kGeneral[8] = {Reg::EAX, Reg::ECX, Reg::EDX, Reg::EBX,
                                          Reg::ESP, Reg::EBP, Reg::ESI, Reg::EDI};
      uint32_t regs[8] = {};
      for (int i = 0; i < 8; ++i)
        if (needsRegs >> i & 1) regs[i] = cpu_->Get(kGeneral[i]);
      virt_->Charge(regs);
    }
  }
}

// Events and interrupt delivery at a block boundary. True if the run stops
// before this block.
bool Machine::SlowBlock(uint32_t linear, bool afterSti) {
  if (ended_) {
    cpu_->Stop();
    return true;
  }
  ProcessEvents();
  if (ended_) return true;
  const int irq = pic_.Deliverable();
  if (irq < 0) {
    watch_.irqWatch = false;
    return false;
  }
  watch_.irqWatch = true;
  // Not while interrupts are off, and not in STI's shadow: QEMU puts the
  // instruction after STI in a block of its own, so the request is taken
  // at the block after that one.
  if (afterSti || !(cpu_->Get(Reg::FLAGS) & flag::kInterrupt)) return false;
  deliverPending_ = true;
  stopLinear_ = linear;
  cpu_->Stop();
  return true;
}

void Machine::ProcessEvents() {
  // Under CLI with a request pending this runs at every block; the vector
  // table is compared only when something happened (a host event or the
  // virtual clock's next event), which keeps such stretches fast.
  const bool happened =
      event_.exchange(false, std::memory_order_relaxed) || (virt_ && virt_->Cycles() >= watch_.nextEventCycles);
  if (happened) CompareVectors();
  // Where() only when asked: under CLI with a request pending this runs at
  // every instruction on the core.
  if ((host_.TimeUp() || HostEvents::StopSignal() || host_.QuitRequested()) && StopIfAsked("at " + Where())) return;
  if (happened) {
    if (const std::string e = files_.WriteError(false); !e.empty()) {
      Fail(status::kOwnError, e);
      return;
    }
  }
  if (keysFromTerminal_ || keysFromStream_) DrainInput();
  for (int n = host_.TakeBreaks(); n > 0; --n) {
    keyboard_.PostBreak();
    if (!keysFromTerminal_) BreakAfterDone();  // the only source without a terminal
  }
  if (opt_.breakAfterMs && !breakAfterDone_ && virt_ && GuestNs() >= *opt_.breakAfterMs * kMs) {
    BreakAfterDone();
    keyboard_.PostBreak();
  }
  RaiseBreakIrq();
  const uint64_t ticks = pit_.TakeTicks(PitNow());
  for (uint64_t i = 0; i < ticks && i < 2; ++i) pic_.Raise(0);
  if (ticks > 2) pic_.CountLost(0, ticks - 2);
  if (ticks) watch_.irqWatch = true;
  UpdateNextEvent();
  if (terminal_ || statusOnStderr_) {
    const uint64_t now = RealClock::HostNow();
    if (now - lastRenderNs_ >= kRenderEveryNs) {
      ShowScreen();
      lastRenderNs_ = now;
    }
  }
}

void Machine::UpdateNextEvent() {
  const uint64_t next = pit_.NextTick();
  if (virt_) {
    uint64_t at = virt_->CyclesAtPit(next);
    if (opt_.breakAfterMs && !breakAfterDone_) at = std::min(at, virt_->CyclesAtNs(*opt_.breakAfterMs * kMs));
    watch_.nextEventCycles = at;
    return;
  }
  host_.SetNextTick(next == Pit8254::kNever ? UINT64_MAX : real_->HostNsAt(RealClock::NsAtPit(next)));
}

void Machine::OnInterrupt(uint32_t number) {
  try {
    CompareVectors();
    const uint16_t cs = uint16_t(cpu_->Get(Reg::CS)), ip = uint16_t(cpu_->Get(Reg::IP));
    const uint32_t at = Linear(cs, ip);
    // The CPU does not say whether an INT or a fault brought it here: the
    // bytes before the return address tell, inside the code segment (an INT
    // that ends at FFFFh returns to CS:0000).
    const uint8_t before2 = mem_.Byte(Linear(cs, uint16_t(ip - 2))), before1 = mem_.Byte(Linear(cs, uint16_t(ip - 1)));
    if (cs == kRomSeg && ip >= 2 && uint16_t(ip - 2) < rom::kSlotsEnd && (ip - 2) % rom::kSlotSize == 0 &&
        before2 == 0xCD) {
      Dispatch(before1);
      return;
    }
    // INT n, INT 3, INTO and INT1: through the guest's vector table.
    if ((before2 == 0xCD && before1 == number) || (number == 3 && before1 == 0xCC) ||
        (number == 4 && before1 == 0xCE) || (number == 1 && before1 == 0xF1)) {
      Vector(uint8_t(number), cs, ip);
      return;
    }
    // NMI (no CPU exception has vector 2): the coprocessor's error on a
    // PC/XT-class machine.
    if (number == 2) {
      Vector(2, cs, ip);
      return;
    }
    // An x87 instruction refused under CR0.EM: a fault like the divide
    // error, but benign, so it never turns into a double fault.
    if (number == 7) {
      ++x87Traps_;
      if (virt_) virt_->CutShort(at);
      Vector(7, cs, ip);
      return;
    }
    // A fault: CS:IP is the faulting instruction. A divide error after an
    // earlier one comes back from Unicorn as a double fault.
    if (number == 0 || (number == 8 && IsDivide(mem_, at))) {
      cpu_->FaultHandled();
      if (virt_) virt_->CutShort(at);
      Vector(0, cs, ip);
      return;
    }
    Fail(status::kGuestStuck, std::string("CPU exception ") + Hex2(number) + " (" + ExceptionName(number) + ") at " +
                                  SegOff(cs, ip) + ", bytes" + BytesAt(cs, ip));
  } catch (const PcError& e) {
    Fail(e.Status(), e.what());
  } catch (const std::exception& e) {
    Fail(status::kOwnError, e.what());
  }
}

void Machine::Dispatch(uint8_t vector) {
  serviceVector_ = vector;
  const Handler& s = services_[vector];
  if (serviceLog_ && s) {
    // The caller's return address is the INT's frame on the stack.
    const uint32_t sp = Linear(uint16_t(cpu_->Get(Reg::SS)), uint16_t(cpu_->Get(Reg::SP)));
    serviceLog_->Service(GuestNs(), vector, uint16_t(cpu_->Get(Reg::AX)), mem_.Word(sp + 2), mem_.Word(sp));
  }
  if (!s) {
    std::string what = Describe(vector);
    if (vector < 8 || vector == 16) what += " (" + std::string(ExceptionName(vector)) + ", no handler)";
    throw PcError(status::kGuestStuck, "unhandled " + what);
  }
  s();
  RaiseBreakIrq();
  if (keysFromStream_) AllowStreamInput();  // the service may have taken a key
}

uint32_t Machine::OnPortIn(uint16_t port, int size) {
  uint32_t value = 0;
  ++watch_.portAccesses;
  try {
    for (int k = 0; k < size; ++k) {
      const uint16_t p = uint16_t(port + k);
      uint8_t b = 0xFF;  // nothing on the bus
      if (const PortDevice* d = ports_.Find(p); d && d->in) b = d->in(p);
      else UnmodelledPort(p, true, b);
      value |= uint32_t(b) << (8 * k);
    }
  } catch (const PcError& e) {
    Fail(e.Status(), std::string(e.what()) + " at " + PortWhere());
  }
  return value;
}

void Machine::OnPortOut(uint16_t port, int size, uint32_t value) {
  ++watch_.portAccesses;
  try {
    const bool fromRom = cpu_->Get(Reg::CS) == kRomSeg;
    for (int k = 0; k < size; ++k) {
      const uint16_t p = uint16_t(port + k);
      const uint8_t b = uint8_t(value >> (8 * k));
      const PortDevice* d = ports_.Find(p);
      if (!d || !d->out) {
        UnmodelledPort(p, false, b);
        continue;
      }
      if (portLog_ && !fromRom) portLog_->Write(GuestNs(), p, b);
      d->out(p, b);
    }
  } catch (const PcError& e) {
    Fail(e.Status(), std::string(e.what()) + " at " + PortWhere());
  }
}

// Unicorn gives the port hook the CS:IP of the block, not of the IN or OUT:
// the one that called is the block's port instruction by the count of port
// accesses made in the block so far.
std::string Machine::PortWhere() {
  const uint16_t cs = uint16_t(cpu_->Get(Reg::CS));
  if (watch_.blockEnd <= mem_.Size() && watch_.blockStart < watch_.blockEnd) {
    uint32_t seen = 0;
    for (const DecodedInstruction& i :
         decoder_.Decode(mem_.Base() + watch_.blockStart, watch_.blockStart, watch_.blockEnd - watch_.blockStart))
      if (i.portIo && ++seen == watch_.portAccesses) return SegOff(cs, i.linear - uint32_t(cs) * 16);
  }
  return Where();
}

void Machine::UnmodelledPort(uint16_t port, bool in, uint8_t value) {
  if (portLog_ && cpu_->Get(Reg::CS) != kRomSeg) portLog_->Unmodelled(GuestNs(), port, value, in);
  if (opt_.strictPorts) {
    char b[48];
    std::snprintf(b, sizeof b, "unmodelled port %04Xh: %s", port, in ? "IN" : "OUT");
    Fail(status::kGuestStuck, std::string(b) + " at " + PortWhere());
  }
}

// A direct store into the vector table is seen at the next comparison: at
// every event, interrupt and service call, and at the end. A hook on those
// stores would slow every guest store instead.
void Machine::CompareVectors() {
  if (!vectorLog_ || std::memcmp(mem_.Base(), vectorShadow_.data(), vectorShadow_.size()) == 0) return;
  for (unsigned v = 0; v < 256; ++v) {
    uint32_t before;  // segment:offset, as GuestMemory::Vector reads it
    std::memcpy(&before, &vectorShadow_[v * 4], 4);
    const uint32_t now = mem_.Vector(uint8_t(v));
    if (now != before) vectorLog_->Change(GuestNs(), uint8_t(v), before, now, VectorChange::Direct);
  }
  std::memcpy(vectorShadow_.data(), mem_.Base(), vectorShadow_.size());
}

void Machine::OnTraceInstruction(uint32_t linear, uint32_t size) {
  const uint16_t cs = uint16_t(cpu_->Get(Reg::CS));
  if (linear + size > mem_.Size()) return;
  traceLog_->Instruction(cs, uint16_t(linear - uint32_t(cs) * 16), mem_.Base() + linear, size);
}

// ---------------------------------------------------------------- waiting

// Input can still come: from the terminal, from stdin until it ends, or
// as a timed Ctrl-Break still to fire.
bool Machine::LiveInput() const {
  return keysFromTerminal_ || (keysFromStream_ && !inputEnded_) || (opt_.breakAfterMs && !breakAfterDone_);
}

void Machine::BreakAfterDone() {
  breakAfterDone_ = true;
  keyboard_.SetLiveInput(LiveInput());
}

void Machine::DrainInput() {
  const bool ended = host_.InputEnded();  // before taking: then nothing is left behind
  undecoded_ += host_.TakeInput();
  if (!undecoded_.empty()) {
    std::vector<uint16_t> keys;
    if (keysFromStream_) streamKeys_.Decode(undecoded_, keys);
    else terminalKeys_.Decode(undecoded_, keys, RealClock::HostNow());
    for (uint16_t k : keys) keyboard_.AddKey(k);
    if (streamKeys_.InvalidBytes() || terminalKeys_.InvalidBytes()) WarnInvalidUtf8("stdin");
  }
  if (keysFromStream_) AllowStreamInput();
  if (ended) {
    // A UTF-8 sequence cut off by the end of the input is no character.
    if (keysFromStream_ && !undecoded_.empty()) WarnInvalidUtf8("stdin");
    undecoded_.clear();
    inputEnded_ = true;
    keyboard_.SetLiveInput(LiveInput());
  }
}

// Keys from a pipe or file are read no further ahead of the guest than the
// BIOS type-ahead buffer holds: one byte gives at most one key.
void Machine::AllowStreamInput() {
  constexpr size_t kKeysAhead = 15;
  const size_t held = keyboard_.Pending() + undecoded_.size();
  host_.AllowInput(held < kKeysAhead ? kKeysAhead - held : 0);
}

// Once a run: the bytes are dropped one by one and the keys around them
// typed, which a user should know of (a figure typed with a byte missing).
void Machine::WarnInvalidUtf8(const char* source) {
  if (!invalidUtf8From_.empty()) return;
  invalidUtf8From_ = source;
  // Not over the picture or the status line: those get it at the end.
  if (!terminal_ && !stderrStatus_) PrintInvalidUtf8();
}

void Machine::PrintInvalidUtf8() {
  std::fprintf(stderr,
               "takt-pc: warning: %s is not valid UTF-8: each byte that starts no character was dropped and the "
               "keys around it typed (said once)\n",
               invalidUtf8From_.c_str());
}

void Machine::ShowScreen() {
  const std::string status = progress_ ? progress_->Text() : std::string();
  if (terminal_) {
    terminal_->SetStatus(status);
    terminal_->Render();
  } else if (stderrStatus_) {
    stderrStatus_->Show(status);
  }
}

// A read found no key: show the screen, then nap until something happens
// or a short while has passed; the ROM repeats the read with interrupts on.
// On the virtual clock guest time goes on to the next event (a tick, a
// timed Ctrl-Break), so that a waiting program sees time pass; with a
// terminal the wait also lasts about as long in host time.
void Machine::WaitForInput() {
  std::fflush(files_.Stdout());  // a prompt without its line end shows too
  if (terminal_ || statusOnStderr_) {
    ShowScreen();
    lastRenderNs_ = RealClock::HostNow();
  }
  uint64_t napNs = 10 * kMs;
  if (virt_ && watch_.nextEventCycles != UINT64_MAX) {
    const uint64_t before = GuestNs();
    virt_->AdvanceTo(watch_.nextEventCycles);
    napNs = keysFromTerminal_ || keysFromStream_ ? std::min(napNs, GuestNs() - before) : 0;
  }
  NapUntilEvent(napNs);
  DrainInput();
}

void Machine::NapUntilEvent(uint64_t ns) {
  constexpr uint64_t kStepNs = 200000;
  for (uint64_t slept = 0; slept < ns && !event_.load(); slept += kStepNs) {
    timespec ts{0, long(std::min(kStepNs, ns - slept))};
    nanosleep(&ts, nullptr);
  }
}

// Whether a hardware interrupt can still be taken while the CPU is halted:
// its line unmasked, nothing in service at its priority or above (no
// handler runs to end it), and something that can raise it.
bool Machine::InterruptCanCome() const {
  auto open = [this](int irq) {
    const uint8_t bit = uint8_t(1u << irq);
    return !(pic_.Imr() & bit) && !(pic_.Isr() & uint8_t((bit << 1) - 1));
  };
  const bool ticks = pit_.NextTick() != Pit8254::kNever;
  const bool keys = keysFromTerminal_ || keyboard_.BreakPosted() || (opt_.breakAfterMs && !breakAfterDone_);
  return (open(0) && ticks) || (open(1) && keys);
}

// HLT with interrupts on: the CPU sleeps until a request can be taken.
void Machine::WaitForHalt() {
  const std::string where = SegOff(cpu_->Get(Reg::CS), cpu_->Get(Reg::IP) - 1);
  for (;;) {
    ProcessEvents();
    if (ended_ || pic_.Deliverable() >= 0) return;
    if (!InterruptCanCome()) {
      Fail(status::kGuestStuck, "HLT at " + where + " with no interrupt that could ever end it");
      return;
    }
    // On the virtual clock time jumps to the next event, unless only a key
    // from the terminal can end the wait.
    const bool onlyTerminal =
        keysFromTerminal_ && !(opt_.breakAfterMs && !breakAfterDone_) && ((pic_.Imr() & 1) || (pic_.Isr() & 1));
    if (virt_ && watch_.nextEventCycles != UINT64_MAX && !onlyTerminal) {
      virt_->AdvanceTo(watch_.nextEventCycles);
      continue;
    }
    NapUntilEvent(UINT64_MAX);
  }
}

// ---------------------------------------------------------------- run

int Machine::Run() {
  if (terminal_) terminal_->Enter();
  else if (keysFromTerminal_) Terminal::EnterRawInput();
  host_.CatchStopSignals();
  HostEvents::Settings settings;
  settings.readInput = keysFromTerminal_ || keysFromStream_;
  settings.rawTerminal = keysFromTerminal_;
  settings.refresh = terminal_ || statusOnStderr_;
  if (opt_.timeLimit > 0) settings.limitAt = startHostNs_ + uint64_t(opt_.timeLimit * 1e9);
  if (opt_.breakAfterMs && real_) settings.breakAt = real_->HostNsAt(*opt_.breakAfterMs * kMs);
  try {
    host_.Start(settings);
  } catch (const std::exception& e) {
    throw PcError(status::kOwnError, e.what());
  }
  if (keysFromStream_) AllowStreamInput();
  std::memcpy(vectorShadow_.data(), mem_.Base(), vectorShadow_.size());
  UpdateNextEvent();
  while (!ended_) {
    const RunResult r = cpu_->Run();
    CompareVectors();
    if (ended_) break;
    if (r.end != RunEnd::Stopped) {
      Fail(status::kGuestStuck,
           std::string(r.end == RunEnd::InvalidOpcode ? "invalid opcode" : "guest CPU fault (" + r.detail + ")") +
               " at " + Where() + ", bytes" + BytesAt(uint16_t(cpu_->Get(Reg::CS)), uint16_t(cpu_->Get(Reg::IP))));
      break;
    }
    if (deliverPending_) {
      deliverPending_ = false;
      // EIP can read back as a linear address after a stop: the stop
      // address kept by the block hook is the truth.
      const uint16_t cs = uint16_t(cpu_->Get(Reg::CS));
      const uint16_t ip = uint16_t(stopLinear_ - uint32_t(cs) * 16);
      cpu_->Set(Reg::IP, ip);
      const int irq = pic_.Deliverable();
      if (irq >= 0) {
        if (virt_) virt_->ChargeInterrupt(cpu_->Get(Reg::SP));
        Vector(pic_.Acknowledge(irq), cs, ip);
      }
      continue;
    }
    const uint32_t at = Linear(uint16_t(cpu_->Get(Reg::CS)), uint16_t(cpu_->Get(Reg::IP)));
    if (mem_.Byte(at - 1) == kHlt) {
      // A boot image that has given its status and halts is done.
      if (disk_ && bootStatus_) {
        RequestExit(*bootStatus_);
        break;
      }
      if (!(cpu_->Get(Reg::FLAGS) & flag::kInterrupt)) {
        Fail(status::kGuestStuck, "HLT with interrupts disabled at " +
                                      SegOff(cpu_->Get(Reg::CS), cpu_->Get(Reg::IP) - 1) +
                                      ": the guest would wait forever");
        break;
      }
      WaitForHalt();
      if (ended_) break;
      const int irq = pic_.Deliverable();
      if (irq >= 0) {
        if (virt_) virt_->ChargeInterrupt(cpu_->Get(Reg::SP));
        Vector(pic_.Acknowledge(irq), uint16_t(cpu_->Get(Reg::CS)), uint16_t(cpu_->Get(Reg::IP)));
      }
      continue;
    }
    Fail(status::kGuestStuck, "emulation stopped for no known reason at " + Where());
  }
  Finish();
  return status_;
}

void Machine::Finish() {
  host_.Stop();
  CompareVectors();
  // Ticks that fell since the last event still count as raised (and lost).
  if (const uint64_t ticks = pit_.TakeTicks(PitNow())) {
    pic_.Raise(0);
    if (ticks > 1) pic_.CountLost(0, ticks - 1);
  }
  if (terminal_) terminal_->Finish();
  if (stderrStatus_) stderrStatus_->Clear();
  Terminal::Restore();
  if (std::FILE* f = files_.Get(OutputFiles::kScreen)) {
    const std::string s = DumpScreen(mem_);
    std::fwrite(s.data(), 1, s.size(), f);
  }
  const uint32_t cr0 = cpu_->Get(Reg::CR0);
  const StatsSources stats{opt_,
                           *clock_,
                           virt_.get(),
                           pic_,
                           pit_,
                           RealClock::HostNow() - startHostNs_,
                           x87Traps_,
                           noFpu_ ? noFpu_->Completed() : 0,
                           (cr0 & kCr0Emulation) != 0,
                           (cr0 & kCr0MonitorCoprocessor) != 0};
  if (std::FILE* f = files_.Get(OutputFiles::kStats)) PrintStats(f, stats);
  // A file that could not be written ends takt-pc with 125 whatever the
  // guest's status; what was written stays.
  const std::string writeError = files_.WriteError(true);
  if (!invalidUtf8From_.empty() && (terminal_ || stderrStatus_)) PrintInvalidUtf8();
  if (!message_.empty()) std::fprintf(stderr, "takt-pc: %s\n", message_.c_str());
  if (const Pic8259::LineStats& t = pic_.Stats(0); t.lost)
    std::fprintf(stderr,
                 "takt-pc: %" PRIu64 " of %" PRIu64
                 " timer ticks were lost (raised while one was still pending, as under CLI for longer than a "
                 "tick period): figures measured meanwhile are too low\n",
                 t.lost, t.raised);
  if (!writeError.empty()) {
    if (writeError != message_) std::fprintf(stderr, "takt-pc: %s\n", writeError.c_str());
    status_ = status::kOwnError;
  }
  if (opt_.stats) PrintStats(stderr, stats);
  if (progress_ && progress_->Complete() && !opt_.progressRecord.empty()) {
    std::ofstream out(opt_.progressRecord, std::ios::trunc);
    for (double s : progress_->LineHostSeconds()) out << s << "\n";
    if (!out.flush())
      std::fprintf(stderr, "takt-pc: cannot write --progress-record %s: %s\n", opt_.progressRecord.c_str(),
                   std::strerror(errno));
  }
}

}  // namespace pc
