// Guest instructions per second of the processor core on its own, and of
// Unicorn on the same code, for the kinds of code TAKT.EXE's kernels run:
// register moves, word stores, short loops, push/pop, near calls. Each
// kernel is built here as bytes at 1000:0000 and ends at a HLT; its
// instruction count is known from its shape. Figures only.
//
//   core-speed [--check] [KERNEL]   (--check: a few passes, that both
//                                    complete; KERNEL: only that one)
#include <unicorn/unicorn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/cpu/Core.h"

namespace {

using pc::cpu::Core;

constexpr uint32_t kMemory = Core::kMinMemory;
constexpr uint16_t kCodeSeg = 0x1000, kDataSeg = 0x3000, kStackSeg = 0x5000;
constexpr uint16_t kStackTop = 0x8A36;

struct Kernel {
  const char* name;
  std::vector<uint8_t> code;  // MOV CX,passes is prepended
  uint64_t perPass;           // instructions per pass, loop included
};

void Emit(std::vector<uint8_t>& c, std::initializer_list<uint8_t> bytes, int times = 1) {
  for (int i = 0; i < times; ++i) c.insert(c.end(), bytes);
}

// The pass loop around `body`: body; DEC CX; JZ out; JMP near back (an
// 8086 loop of any length).
std::vector<uint8_t> Loop(const std::vector<uint8_t>& body) {
  std::vector<uint8_t> c = body;
  c.insert(c.end(), {0x49, 0x74, 0x03, 0xE9});
  const int rel = -int(c.size() + 2);
  c.push_back(uint8_t(rel));
  c.push_back(uint8_t(rel >> 8));
  return c;
}

std::vector<Kernel> Kernels() {
  std::vector<Kernel> k;
  std::vector<uint8_t> b;
  Emit(b, {0x89, 0xD8}, 2000);  // MOV AX,BX
  k.push_back({"moves", Loop(b), 2000 + 3});
  b.clear();
  Emit(b, {0x31, 0xFF});                          // XOR DI,DI
  Emit(b, {0x89, 0x05, 0x83, 0xC7, 0x02}, 2000);  // MOV [DI],AX; ADD DI,2
  k.push_back({"stores", Loop(b), 4001 + 3});
  b.clear();
  Emit(b, {0xBA, 0xE8, 0x03, 0x4A, 0x75, 0xFD});  // MOV DX,1000; DEC DX; JNZ
  k.push_back({"short loops", Loop(b), 2001 + 3});
  b.clear();
  Emit(b, {0x50, 0x5B}, 1000);  // PUSH AX; POP BX
  k.push_back({"push/pop", Loop(b), 2000 + 3});
  b.clear();
  // 1000 x CALL to a RET placed after the loop (patched below).
  for (int i = 0; i < 1000; ++i) Emit(b, {0xE8, 0x00, 0x00});
  k.push_back({"near calls", Loop(b), 2000 + 3});
  return k;
}

// The whole program at 1000:0000: MOV CX,passes; the loop; HLT; RET.
std::vector<uint8_t> Program(const Kernel& k, uint16_t passes, uint16_t* hltOffset) {
  std::vector<uint8_t> p = {0xB9, uint8_t(passes), uint8_t(passes >> 8)};
  p.insert(p.end(), k.code.begin(), k.code.end());
  *hltOffset = uint16_t(p.size());
  p.push_back(0xF4);
  const uint16_t ret = uint16_t(p.size());
  p.push_back(0xC3);
  // Point every CALL rel16 of the body at the RET.
  for (size_t i = 3; i + 2 < *hltOffset; ++i) {
    if (p[i] == 0xE8 && p[i + 1] == 0 && p[i + 2] == 0 && std::string(k.name) == "near calls") {
      uint16_t rel = uint16_t(ret - (i + 3));
      p[i + 1] = uint8_t(rel), p[i + 2] = uint8_t(rel >> 8);
      i += 2;
    }
  }
  return p;
}

class NoHooks final : public pc::cpu::CoreHooks {
 public:
  uint32_t PortIn(uint16_t, int) override { return 0xFF; }
  void PortOut(uint16_t, int, uint32_t) override {}
};

double Seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs on the core; false if it did not end at the HLT.
bool RunCore(uint8_t* mem, uint16_t hlt, double* seconds) {
  NoHooks hooks;
  Core core({pc::cpu::Chip::I80286}, mem, kMemory, hooks);
  core.SetSegment(pc::cpu::kCS, kCodeSeg);
  core.SetSegment(pc::cpu::kDS, kDataSeg);
  core.SetSegment(pc::cpu::kES, kDataSeg);
  core.SetSegment(pc::cpu::kSS, kStackSeg);
  core.regs().W(pc::cpu::kSP) = kStackTop;
  core.regs().ip = 0;
  pc::cpu::CoreStop end{};
  *seconds = Seconds([&] { end = core.Run(UINT64_MAX); });
  return end == pc::cpu::CoreStop::Halted && core.regs().ip == uint32_t(hlt + 1);
}

bool RunUnicorn(uint8_t* mem, uint16_t hlt, double* seconds) {
  uc_engine* uc = nullptr;
  if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) return false;
  bool ok = uc_mem_map_ptr(uc, 0, kMemory, UC_PROT_ALL, mem) == UC_ERR_OK;
  int v;
  v = kCodeSeg, uc_reg_write(uc, UC_X86_REG_CS, &v);
  v = kDataSeg, uc_reg_write(uc, UC_X86_REG_DS, &v), uc_reg_write(uc, UC_X86_REG_ES, &v);
  v = kStackSeg, uc_reg_write(uc, UC_X86_REG_SS, &v);
  v = kStackTop, uc_reg_write(uc, UC_X86_REG_SP, &v);
  const uint64_t begin = uint64_t(kCodeSeg) << 4, until = begin + hlt;
  uc_err err = UC_ERR_OK;
  *seconds = Seconds([&] { err = uc_emu_start(uc, begin, until, 0, 0); });
  ok = ok && err == UC_ERR_OK;
  uc_close(uc);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  const bool check = argc > arg && std::strcmp(argv[arg], "--check") == 0;
  if (check) ++arg;
  const char* only = argc > arg ? argv[arg] : nullptr;
  std::unique_ptr<uint8_t[]> mem(new uint8_t[kMemory]());
  std::printf("%-12s %14s %14s   (M guest instructions/s, one host core)\n", "kernel", "core", "unicorn");
  int status = 0;
  for (const Kernel& k : Kernels()) {
    if (only && std::strcmp(only, k.name) != 0) continue;
    const uint16_t passes = check ? 3 : uint16_t(std::min<uint64_t>(0xFFFF, 60'000'000 / k.perPass));
    uint16_t hlt = 0;
    const std::vector<uint8_t> program = Program(k, passes, &hlt);
    const uint64_t count = 1 + uint64_t(passes) * k.perPass;
    double figures[2];
    for (int which = 0; which < 2; ++which) {
      std::memset(mem.get(), 0, kMemory);
      std::memcpy(mem.get() + (uint32_t(kCodeSeg) << 4), program.data(), program.size());
      double s = 0;
      bool ok = which == 0 ? RunCore(mem.get(), hlt, &s) : RunUnicorn(mem.get(), hlt, &s);
      if (!ok) {
        std::fprintf(stderr, "core-speed: %s did not end at its HLT on %s\n", k.name, which ? "unicorn" : "the core");
        status = 1;
      }
      figures[which] = count / s / 1e6;
    }
    std::printf("%-12s %14.0f %14.0f\n", k.name, figures[0], figures[1]);
  }
  return status;
}
