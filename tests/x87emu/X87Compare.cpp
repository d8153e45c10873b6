#include "tests/x87emu/X87Compare.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "tests/x87emu/FlatMemory.h"
#include "x87emu/X87Emulate.h"
#include "x87emu/X87State.h"

namespace {

bool IsMemoryForm(uint8_t modrm) { return modrm < 0xC0; }

// Host code for one form: FRSTOR [rdi]; the instruction, its memory operand
// at [rsi]; FNSAVE [rdi]; MOV [rdx], AX; RET. Made once per form.
using HostStub = void (*)(FpuImage*, uint8_t*, uint16_t*);

HostStub StubFor(uint8_t opcode, uint8_t modrm) {
  static uint8_t* code = static_cast<uint8_t*>(
      mmap(nullptr, 1 << 16, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  static size_t used = 0;
  static std::map<uint16_t, HostStub> stubs;
  if (code == MAP_FAILED) {
    std::fprintf(stderr, "no executable memory for the host's FPU stubs\n");
    std::abort();
  }
  uint8_t hostModrm = IsMemoryForm(modrm) ? static_cast<uint8_t>((modrm & 0x38) | 6) : modrm;  // [rsi]
  uint16_t key = static_cast<uint16_t>(opcode << 8 | hostModrm);
  auto it = stubs.find(key);
  if (it != stubs.end()) return it->second;
  const uint8_t bytes[] = {0xDD, 0x27, opcode, hostModrm, 0xDD, 0x37, 0x66, 0x89, 0x02, 0xC3};
  uint8_t* at = code + used;
  std::memcpy(at, bytes, sizeof bytes);
  used += 16;
  HostStub stub = reinterpret_cast<HostStub>(at);
  stubs[key] = stub;
  return stub;
}

constexpr uint16_t CodeSeg = 0x1000, CodeIp = 0x0100, DataSeg = 0x2000, OperandOffset = 0x0200;

}  // namespace

X87Outcome RunOnHost(const X87Case& c) {
  X87Outcome out{};
  out.State = c.State;
  std::memcpy(out.Operand, c.Operand, sizeof out.Operand);
  uint16_t ax = 0;
  StubFor(c.Opcode, c.Modrm)(&out.State, out.Operand, &ax);
  if (c.Opcode == 0xDF && c.Modrm == 0xE0) out.Ax = ax;  // otherwise AX holds whatever the host left
  return out;
}

X87Outcome RunEmulated(const X87Case& c) {
  X87State& s = X87Emulated;
  s.Control = static_cast<uint16_t>(c.State.Control);
  s.Status = static_cast<uint16_t>(c.State.Status);
  s.Tag = static_cast<uint16_t>(c.State.Tag);
  unsigned top = (s.Status >> 11) & 7;
  for (unsigned i = 0; i < 8; ++i) {
    Extended& r = s.Registers[(top + i) & 7];
    std::memcpy(&r.Significand, c.State.Registers[i], 8);
    std::memcpy(&r.SignExponent, c.State.Registers[i] + 8, 2);
  }
  if (IsMemoryForm(c.Modrm))  // [disp16]
    GuestMemory.Put(CodeSeg, CodeIp,
                    {c.Opcode, static_cast<uint8_t>((c.Modrm & 0x38) | 6), OperandOffset & 0xFF, OperandOffset >> 8});
  else GuestMemory.Put(CodeSeg, CodeIp, {c.Opcode, c.Modrm});
  for (unsigned i = 0; i < sizeof c.Operand; ++i)
    GuestMemory.Bytes[FlatMemory::Linear(DataSeg, OperandOffset + i)] = c.Operand[i];

  X87Frame frame{};
  frame.cs = CodeSeg;
  frame.ip = CodeIp;
  frame.ds = frame.es = frame.ss = DataSeg;
  frame.eax = 0;
  X87Emulate(frame);

  X87Outcome out{};
  out.State = c.State;
  out.State.Control = s.Control;
  out.State.Status = s.Status;
  out.State.Tag = s.Tag;
  top = (s.Status >> 11) & 7;
  for (unsigned i = 0; i < 8; ++i) {
    const Extended& r = s.Registers[(top + i) & 7];
    PutExtended(out.State.Registers[i], r.Significand, r.SignExponent);
  }
  for (unsigned i = 0; i < sizeof out.Operand; ++i)
    out.Operand[i] = GuestMemory.Bytes[FlatMemory::Linear(DataSeg, OperandOffset + i)];
  out.Ax = static_cast<uint16_t>(frame.eax);
  return out;
}

namespace {

std::string Hex(const uint8_t* bytes, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = n; i-- > 0;) {
    std::snprintf(b, sizeof b, "%02X", bytes[i]);
    s += b;
  }
  return s;
}

std::string Word(const char* name, uint32_t value) {
  char b[32];
  std::snprintf(b, sizeof b, "%s=%04X ", name, value & 0xFFFF);
  return b;
}

}  // namespace

std::string CompareOutcomes(const X87Outcome& host, const X87Outcome& emulated) {
  std::string diff;
  auto word = [&](const char* name, uint32_t h, uint32_t e) {
    if ((h & 0xFFFF) != (e & 0xFFFF))
      diff += std::string(name) + " host " + Word("", h) + "emulated " + Word("", e) + "\n";
  };
  word("control", host.State.Control, emulated.State.Control);
  word("status", host.State.Status, emulated.State.Status);
  word("tag", host.State.Tag, emulated.State.Tag);
  word("ax", host.Ax, emulated.Ax);
  for (int i = 0; i < 8; ++i)
    if (std::memcmp(host.State.Registers[i], emulated.State.Registers[i], 10))
      diff += "st(" + std::to_string(i) + ") host " + Hex(host.State.Registers[i], 10) + " emulated " +
              Hex(emulated.State.Registers[i], 10) + "\n";
  if (std::memcmp(host.Operand, emulated.Operand, sizeof host.Operand))
    diff += "operand host " + Hex(host.Operand, 16) + " emulated " + Hex(emulated.Operand, 16) + "\n";
  return diff;
}

std::string DescribeCase(const X87Case& c) {
  char b[64];
  std::snprintf(b, sizeof b, "%02X %02X ", c.Opcode, c.Modrm);
  std::string s = std::string("instruction ") + b + Word("control", c.State.Control) + Word("status", c.State.Status) +
                  Word("tag", c.State.Tag) + "\n";
  for (int i = 0; i < 8; ++i)
    if ((c.State.Tag >> (2 * ((((c.State.Status >> 11) & 7) + i) & 7)) & 3) != 3)
      s += "  st(" + std::to_string(i) + ") " + Hex(c.State.Registers[i], 10) + "\n";
  s += "  operand " + Hex(c.Operand, 16) + "\n";
  return s;
}
