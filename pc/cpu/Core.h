// takt-pc's own processor core: x86 real mode as the 8086, 80186 and 80286
// execute it, one instruction at a time, straight from guest memory (no
// decode cache, so code written by the guest or by a service runs as
// written at once). One flat switch on the opcode, registers in a plain
// struct, no virtual call and no allocation per instruction; the hooks are
// called for ports, interrupts and the coprocessor only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "pc/cpu/Chip.h"
#include "pc/cpu/CoreHooks.h"
#include "pc/cpu/Exceptions.h"
#include "pc/cpu/Registers.h"

namespace pc::cpu {

// Guest memory as the core reads and writes it. A byte of a type of its
// own rather than a character type: a store through a char pointer may
// change any object, so after every guest store the compiler would have
// to reload IP, the segment bases and every other member from memory; a
// store of a GuestByte can only change guest memory. The host's own
// accesses (uint8_t) still order against the core's, since those may
// change anything.
enum class GuestByte : uint8_t {};

enum class CoreStop : uint8_t {
  Budget,     // the instruction budget of Run() is spent
  Stopped,    // Stop() was called
  Halted,     // HLT with no interrupt to wake it
  Unhandled,  // an instruction the core does not execute (UnhandledText())
  Shutdown,   // a fault while delivering a fault
};

// What one executed instruction was: the point where a timing model
// charges it (the CPU's own decode, nothing decoded twice). Filled in as
// the instruction is decoded; valid after each instruction.
struct InstructionInfo {
  uint16_t cs = 0, ip = 0;  // where it started, prefixes included
  uint16_t opcode = 0;      // 0Fxxh for the two-byte opcodes
  uint8_t modrm = 0;
  uint8_t hasModrm = 0;
  uint8_t prefixes = 0;  // number of prefix bytes
  uint8_t rep = 0;       // F2h, F3h or 0
  uint16_t eaOffset = 0;
  uint32_t iterations = 0;  // string instructions: elements processed
};

class Core {
 public:
  enum class Coprocessor : uint8_t {
    None,  // as on a board without one: ESC instructions compute their
           // address and do nothing, WAIT does not wait
    Hook,  // ESC instructions go to CoreHooks::Escape
  };
  struct Config {
    Chip chip = Chip::I8086;
    Coprocessor coprocessor = Coprocessor::None;
    // An instruction the chip lacks but a later one has (the 80186's on
    // the 8086, the 0Fh group before the 80286, the 80386's prefixes and
    // opcodes before it, the 80486's on the 80386) is executed as the
    // later chip does, instead of as the chip itself decodes the byte.
    // Everything the chip has keeps the chip's behaviour.
    bool lenient = false;
  };

  // `memory` must hold at least kMinMemory bytes: 1 MiB and the HMA.
  static constexpr uint32_t kMinMemory = 0x110000;
  Core(const Config& config, uint8_t* memory, uint32_t memorySize, CoreHooks& hooks);

  Chip chip() const { return chip_; }
  const ChipTraits& traits() const { return traits_; }
  Registers& regs() { return r_; }
  const Registers& regs() const { return r_; }
  uint8_t* memory() { return reinterpret_cast<uint8_t*>(mem_); }

  // Real-mode segment load from outside (sets the base too).
  void SetSegment(Seg s, uint16_t value) {
    r_.sel[s] = value;
    r_.base[s] = uint32_t(value) << 4;
  }
  // FLAGS as the chip keeps them: fixed bits forced, unwritable ones kept.
  void SetFlags(uint32_t value) { r_.flags = FlagsFrom(uint16_t(value)); }

  // The PC's address line 20: off, addresses wrap at 1 MiB as on the 8086.
  void SetA20(bool on) { mask_ = on ? 0x1FFFFF : 0x0FFFFF; }
  bool A20() const { return mask_ != 0x0FFFFF; }

  // Runs at most `budget` instructions (an interrupt taken counts as none).
  CoreStop Run(uint64_t budget);
  // One instruction (Budget when it ran), for a caller that steps the core
  // boundary by boundary: Run(1) but that the boundary before it is attended
  // only when something has marked it (a shadow, a request, a stop, HLT).
  CoreStop Step();
  // Ends Run() after the instruction executing now; safe from any hook.
  void Stop() {
    stopRequest_ = true;
    attention_ = true;
  }
  // The interrupt line (level): taken at the next boundary IF and the
  // interrupt shadow allow; the vector comes from AcknowledgeInterrupt().
  void SetInterruptLine(bool asserted) {
    irqLine_ = asserted;
    if (asserted) attention_ = true;
  }
  // The NMI input (edge): interrupt 2 at the next boundary the interrupt
  // shadow allows, whatever IF says.
  void RaiseNmi() {
    nmiPending_ = true;
    attention_ = true;
  }
  bool Halted() const { return halted_; }
  // Leaves the halted state without an interrupt (a machine that vectors
  // interrupts itself, after a HLT).
  void ClearHalt() { halted_ = false; }

  uint64_t executed() const { return executed_; }
  const InstructionInfo& last() const { return info_; }
  // Interrupts are held off at this boundary (the instruction before was
  // STI or loaded SS, or on the 8086 any segment register).
  bool Shadowed() const { return shadowNext_; }
  const std::string& UnhandledText() const { return unhandled_; }

 private:
  // -- the instruction loop (Execute.cpp)
  uint64_t Execute(uint64_t budget);
  uint8_t Prefixes(uint8_t first);
  void CheckSegmentEnd(uint16_t start) const;

  // -- the 80386's operand- and address-size forms (Execute386.cpp): an
  // instruction with a 66h or 67h prefix, and the 80386's 0Fh opcodes.
  void Execute386(uint8_t op);
  template <class T>
  void Exec386(uint8_t op);
  template <class T>
  void Exec0F386(uint8_t op);
  void DecodeModRm386();
  template <class U>
  U ReadM(int seg, uint32_t off);
  template <class U>
  void WriteM(int seg, uint32_t off, U v);
  template <class U>
  U GetRmX();
  template <class U>
  void SetRmX(U v);
  template <class U>
  U& RegX(int r);
  template <class T>
  void PushX(T v);
  template <class T>
  T PopX();
  template <class T>
  void JumpTo(uint32_t target);
  template <class E, class A>
  void StringOp386(uint8_t kind);
  template <class U>
  void Group3X();
  uint32_t Fetch32() {
    uint32_t lo = Fetch16();
    return lo | uint32_t(Fetch16()) << 16;
  }
  bool Attend();  // interrupt line, shadow, stop; true to leave Run()
  // A boundary marked for attention: why to leave, or Budget to go on.
  CoreStop Boundary();
  void ExecuteGroup0F(uint8_t op);
  void Escape(uint8_t opcode);

  // -- interrupts and faults (Interrupts.cpp)
  void Vector(uint8_t n, InterruptSource source);
  void RaiseFault(uint8_t vector);
  [[noreturn]] void InvalidOpcode();
  // Stops the run for an instruction the core does not execute yet.
  void Unhandled(const char* what);

  // -- string instructions (StringOps.cpp)
  void StringOp(uint8_t opcode);

  // -- multiply, divide, decimal adjust (Arithmetic.cpp)
  void Group3(bool word);
  void DivideError();
  void DecimalAdjust(uint8_t opcode);
  void AsciiAdjustMultiply(uint8_t base);
  void AsciiAdjustDivide(uint8_t base);
  uint16_t MultiplySigned16(int16_t a, int16_t b);

  // -- FLAGS as written by POPF, IRET, SAHF
  uint32_t FlagsFrom(uint16_t v) const {
    return (r_.flags & ~uint32_t(traits_.flagsWritable)) | (v & traits_.flagsWritable) | traits_.flagsFixedOnes |
           0x0002;
  }

  // -- memory: linear addresses under the A20 mask
  uint32_t Lin(int seg, uint32_t off) const { return (r_.base[seg] + off) & mask_; }
  uint8_t Byte(uint32_t linear) const { return uint8_t(mem_[linear]); }
  // A word as one 16-bit access (linear + 1 not reaching the end of
  // memory): a struct of two guest bytes is copied whole, and stays in the
  // guest bytes' alias set. A store and a load of the same word must both
  // be single accesses, or the load waits for the store to retire.
  struct GuestWord {
    GuestByte b[2];
  };
  uint16_t Word(uint32_t linear) const {
    const GuestWord w = *reinterpret_cast<const GuestWord*>(mem_ + linear);
    return uint16_t(uint8_t(w.b[0]) | uint8_t(w.b[1]) << 8);
  }
  void SetWord(uint32_t linear, uint16_t v) {
    *reinterpret_cast<GuestWord*>(mem_ + linear) = GuestWord{{GuestByte(v), GuestByte(v >> 8)}};
  }
  uint8_t Rd8(int seg, uint16_t off) const { return Byte(Lin(seg, off)); }
  void Wr8(int seg, uint16_t off, uint8_t v) { mem_[Lin(seg, off)] = GuestByte(v); }
  uint16_t Rd16(int seg, uint16_t off) {
    uint32_t a = Lin(seg, off);
    if (off != 0xFFFF && a < mask_) [[likely]] {
      return Word(a);
    }
    return Rd16Slow(seg, off);
  }
  void Wr16(int seg, uint16_t off, uint16_t v) {
    uint32_t a = Lin(seg, off);
    if (off != 0xFFFF && a < mask_) [[likely]] {
      SetWord(a, v);
      return;
    }
    Wr16Slow(seg, off, v);
  }
  uint16_t Rd16Slow(int seg, uint16_t off);
  void Wr16Slow(int seg, uint16_t off, uint16_t v);

  // -- instruction fetch: IP wraps within CS
  uint8_t Fetch8() {
    uint8_t v = Byte((r_.base[kCS] + r_.ip) & mask_);
    r_.ip = (r_.ip + 1) & 0xFFFF;
    return v;
  }
  uint16_t Fetch16() {
    const uint32_t ip = r_.ip;
    const uint32_t a = (r_.base[kCS] + ip) & mask_;
    if (ip != 0xFFFF && a < mask_) [[likely]] {
      r_.ip = (ip + 2) & 0xFFFF;
      return Word(a);
    }
    uint16_t lo = Fetch8();
    return uint16_t(lo | Fetch8() << 8);
  }

  // -- stack
  void Push16(uint16_t v) {
    uint16_t sp = uint16_t(r_.W(kSP) - 2);
    Wr16(kSS, sp, v);
    r_.W(kSP) = sp;
  }
  uint16_t Pop16() {
    uint16_t v = Rd16(kSS, r_.W(kSP));
    r_.W(kSP) = uint16_t(r_.W(kSP) + 2);
    return v;
  }

  // The segment of a data reference: the override prefix's, or DS.
  uint8_t DataSeg() const { return override_ >= 0 ? uint8_t(override_) : uint8_t(kDS); }

  // -- ModR/M: register operand or memory at eaSeg_:eaOff_
  [[gnu::always_inline]] void DecodeModRm() {
    uint8_t m = Fetch8();
    info_.modrm = m;
    info_.hasModrm = 1;
    mod_ = m >> 6;
    reg_ = (m >> 3) & 7;
    rm_ = m & 7;
    if (mod_ == 3) return;
    uint16_t off;
    uint8_t seg = kDS;
    switch (rm_) {
      case 0: off = uint16_t(r_.W(kBX) + r_.W(kSI)); break;
      case 1: off = uint16_t(r_.W(kBX) + r_.W(kDI)); break;
      case 2: off = uint16_t(r_.W(kBP) + r_.W(kSI)), seg = kSS; break;
      case 3: off = uint16_t(r_.W(kBP) + r_.W(kDI)), seg = kSS; break;
      case 4: off = r_.W(kSI); break;
      case 5: off = r_.W(kDI); break;
      case 6:
        if (mod_ == 0) {
          eaOff_ = Fetch16();
          eaSeg_ = DataSeg();
          info_.eaOffset = eaOff_;
          return;
        }
        off = r_.W(kBP), seg = kSS;
        break;
      default: off = r_.W(kBX); break;
    }
    if (mod_ == 1) {
      off = uint16_t(off + int8_t(Fetch8()));
    } else if (mod_ == 2) {
      off = uint16_t(off + Fetch16());
    }
    eaOff_ = off;
    eaSeg_ = override_ >= 0 ? uint8_t(override_) : seg;
    info_.eaOffset = off;
  }
  uint8_t GetRm8() { return mod_ == 3 ? r_.B(rm_) : Rd8(eaSeg_, eaOff_); }
  void SetRm8(uint8_t v) {
    if (mod_ == 3) {
      r_.B(rm_) = v;
    } else {
      Wr8(eaSeg_, eaOff_, v);
    }
  }
  uint16_t GetRm16() { return mod_ == 3 ? r_.W(rm_) : Rd16(eaSeg_, eaOff_); }
  void SetRm16(uint16_t v) {
    if (mod_ == 3) {
      r_.W(rm_) = v;
    } else {
      Wr16(eaSeg_, eaOff_, v);
    }
  }
  // A memory operand only (LEA, LES, BOUND...): #UD for a register from
  // the 80186 on; the 8086 uses the last address it computed.
  void RequireMemoryOperand() {
    if (mod_ == 3 && traits_.invalidOpcodeFault) InvalidOpcode();
  }

  void LoadSegment(int s, uint16_t v);
  void FarJump(uint16_t cs, uint16_t ip) {
    SetSegment(kCS, cs);
    r_.ip = ip;
  }

  Chip chip_;
  ChipTraits traits_;
  bool lenient_;
  // The instruction set: the chip's own, or the 80486's when lenient.
  bool isa286_, isa386_;
  Coprocessor coprocessor_;
  CoreHooks& hooks_;
  GuestByte* mem_;
  uint32_t memSize_;
  uint32_t mask_ = 0x0FFFFF;
  Registers r_;

  // Per instruction.
  int8_t override_ = -1;  // segment override prefix, or -1
  uint8_t rep_ = 0;
  uint8_t sizes_ = 0;  // 66h seen: bit 0; 67h seen: bit 1 (80386 on)
  uint32_t ea_ = 0;    // the 80386 forms' memory offset
  uint8_t mod_ = 0, reg_ = 0, rm_ = 0;
  uint8_t eaSeg_ = kDS;
  uint16_t eaOff_ = 0;
  uint16_t opcodeIp_ = 0;  // offset of the opcode byte after the prefixes
  InstructionInfo info_;

  // Between instructions.
  bool attention_ = false;  // one test per boundary covers all below
  bool stopRequest_ = false;
  bool irqLine_ = false;
  bool nmiPending_ = false;
  bool shadow_ = false;      // the next boundary takes no interrupt
  bool shadowNext_ = false;  // set by the instruction executing now
  bool halted_ = false;
  bool unhandledStop_ = false;
  bool inFault_ = false;
  uint64_t executed_ = 0;
  std::string unhandled_;
};

}  // namespace pc::cpu
