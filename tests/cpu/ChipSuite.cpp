#include "tests/cpu/ChipSuite.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "pc/cpu/Core.h"

namespace cpu_tests {

using nlohmann::json;
using pc::cpu::Chip;
using pc::cpu::Core;
using pc::cpu::CoreStop;

std::string ReadGzip(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open " + path);
  std::string out;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  bool bad = n < 0;
  gzclose(f);
  if (bad) throw std::runtime_error("cannot read " + path);
  return out;
}

namespace {

// 16 MiB as the suites assume; the core addresses 1 MiB + HMA of it.
constexpr uint32_t kSuiteMemory = 16u << 20;

// The suites' harness: IN reads FFh, OUT goes nowhere. Records where the
// last exception put FLAGS, to compare that word under the flag mask.
class SuiteHooks final : public pc::cpu::CoreHooks {
 public:
  uint32_t PortIn(uint16_t, int size) override { return size == 1 ? 0xFF : 0xFFFF; }
  void PortOut(uint16_t, int, uint32_t) override {}
  bool Interrupt(uint8_t, pc::cpu::InterruptSource source) override {
    if (source == pc::cpu::InterruptSource::Exception && core) {
      auto& r = core->regs();
      flagsAddress = (r.base[pc::cpu::kSS] + uint16_t(r.W(pc::cpu::kSP) - 2)) & (core->A20() ? 0x1FFFFF : 0xFFFFF);
    }
    return false;
  }
  Core* core = nullptr;
  int64_t flagsAddress = -1;
};

struct RegName {
  const char* name;
  int gpr;  // -1: not a general register
  int seg;
};
constexpr RegName kRegs[] = {
    {"ax", pc::cpu::kAX, -1}, {"bx", pc::cpu::kBX, -1}, {"cx", pc::cpu::kCX, -1}, {"dx", pc::cpu::kDX, -1},
    {"sp", pc::cpu::kSP, -1}, {"bp", pc::cpu::kBP, -1}, {"si", pc::cpu::kSI, -1}, {"di", pc::cpu::kDI, -1},
    {"cs", -1, pc::cpu::kCS}, {"ds", -1, pc::cpu::kDS}, {"es", -1, pc::cpu::kES}, {"ss", -1, pc::cpu::kSS},
};

uint16_t ReadReg(const Core& core, const RegName& r) {
  if (r.gpr >= 0) return core.regs().W(r.gpr);
  return core.regs().sel[r.seg];
}

std::string Hex(uint32_t v, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "%0*X", digits, v);
  return b;
}

}  // namespace

ChipSuite::ChipSuite(Chip chip, const std::string& dir) : chip_(chip), dir_(dir) {
  std::ifstream meta(dir + "/metadata.json");
  if (!meta) throw std::runtime_error("no metadata.json in " + dir);
  json m = json::parse(meta);
  for (auto& [op, entry] : m["opcodes"].items()) {
    if (entry.contains("flags-mask")) masks_[op] = uint16_t(entry["flags-mask"].get<int>());
    if (entry.contains("reg")) {
      for (auto& [reg, sub] : entry["reg"].items()) {
        if (sub.contains("flags-mask")) masks_[op + "." + reg] = uint16_t(sub["flags-mask"].get<int>());
      }
    }
  }
  std::ifstream revoked(dir + "/revocation_list.txt");
  for (std::string line; std::getline(revoked, line);) {
    if (!line.empty() && line[0] != '#') revoked_.insert(line.substr(0, line.find_first_of(" \r\t")));
  }
}

std::vector<std::string> ChipSuite::Files() const {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::directory_iterator(dir_)) {
    std::string n = e.path().filename().string();
    for (const std::string ext : {".json.gz", ".json"}) {
      if (n != "metadata.json" && n.size() > ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0) {
        out.push_back(n.substr(0, n.size() - ext.size()));
        break;
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

uint16_t ChipSuite::FlagsMask(const std::string& stem) const {
  auto it = masks_.find(stem);
  return it == masks_.end() ? 0xFFFF : it->second;
}

FileResult ChipSuite::Run(const std::string& stem, int maxCases) const {
  // gzread reads a plain file as it is.
  std::string path = dir_ + "/" + stem + ".json.gz";
  if (!std::filesystem::exists(path)) path = dir_ + "/" + stem + ".json";
  json cases = json::parse(ReadGzip(path));
  const uint16_t mask = FlagsMask(stem);
  const bool is8086 = chip_ == Chip::I8086 || chip_ == Chip::I80186;
  std::unique_ptr<uint8_t[]> memory(new uint8_t[kSuiteMemory]);
  FileResult result;
  int count = 0;
  for (const json& c : cases) {
    if (maxCases && count >= maxCases) break;
    ++count;
    std::string hash = c.contains("hash") ? c["hash"].get<std::string>() : "";
    if (!hash.empty() && revoked_.count(hash)) {
      ++result.skipped;
      continue;
    }
    std::fill(memory.get(), memory.get() + Core::kMinMemory, 0);
    SuiteHooks hooks;
    Core core({chip_, Core::Coprocessor::None}, memory.get(), kSuiteMemory, hooks);
    hooks.core = &core;
    core.SetA20(!is8086);
    const json& init = c["initial"];
    for (const RegName& r : kRegs) {
      uint16_t v = uint16_t(init["regs"][r.name].get<int>());
      if (r.gpr >= 0) {
        core.regs().W(r.gpr) = v;
      } else {
        core.SetSegment(pc::cpu::Seg(r.seg), v);
      }
    }
    core.regs().ip = uint16_t(init["regs"]["ip"].get<int>());
    // The 80286 cases start from LOADALL values: NT and IOPL cannot be set
    // in real mode.
    uint16_t flags = uint16_t(init["regs"]["flags"].get<int>());
    core.SetFlags(is8086 ? flags : flags & 0x0FFF);
    for (const json& cell : init["ram"]) {
      uint32_t a = cell[0].get<uint32_t>();
      if (a < kSuiteMemory) memory[a] = uint8_t(cell[1].get<int>());
    }

    // The 8086 cases are one instruction; the 80286 ones end at a HLT.
    CoreStop stop = is8086 ? core.Run(1) : core.Run(10000);
    std::ostringstream why;
    if (!is8086 && stop != CoreStop::Halted) why << " did not halt (" << core.UnhandledText() << ")";
    if (is8086 && stop == CoreStop::Unhandled) why << " unhandled (" << core.UnhandledText() << ")";

    const json& fin = c["final"];
    for (const RegName& r : kRegs) {
      const json& src = fin["regs"].contains(r.name) ? fin["regs"] : init["regs"];
      uint16_t want = uint16_t(src[r.name].get<int>());
      uint16_t got = ReadReg(core, r);
      if (want != got) why << " " << r.name << "=" << Hex(got, 4) << " want " << Hex(want, 4);
    }
    {
      const json& src = fin["regs"].contains("ip") ? fin["regs"] : init["regs"];
      uint16_t want = uint16_t(src["ip"].get<int>());
      if (want != uint16_t(core.regs().ip)) why << " ip=" << Hex(core.regs().ip, 4) << " want " << Hex(want, 4);
    }
    {
      uint16_t want = fin["regs"].contains("flags") ? uint16_t(fin["regs"]["flags"].get<int>()) : flags;
      if (!is8086 && !fin["regs"].contains("flags")) want &= 0x0FFF;
      uint16_t got = uint16_t(core.regs().flags);
      if ((want & mask) != (got & mask)) {
        why << " flags=" << Hex(got, 4) << " want " << Hex(want, 4) << " (mask " << Hex(mask, 4) << ")";
      }
    }
    // Where this core pushed FLAGS for an exception (the 80286 cases name
    // an address too, but one byte low when SP is odd).
    const int64_t flagsAt = hooks.flagsAddress;
    for (const json& cell : fin["ram"]) {
      uint32_t a = cell[0].get<uint32_t>();
      uint8_t want = uint8_t(cell[1].get<int>());
      uint8_t got = a < kSuiteMemory ? memory[a] : 0;
      uint8_t m = 0xFF;
      if (flagsAt >= 0 && a == flagsAt) m = uint8_t(mask);
      if (flagsAt >= 0 && a == flagsAt + 1) m = uint8_t(mask >> 8);
      if ((want & m) != (got & m)) why << " [" << Hex(a, 5) << "]=" << Hex(got, 2) << " want " << Hex(want, 2);
    }
    if (why.str().empty()) {
      ++result.passed;
    } else {
      ++result.failed;
      if (result.failures.size() < 5) {
        std::ostringstream bytes;
        for (const json& b : c["bytes"]) bytes << Hex(b.get<int>(), 2) << " ";
        result.failures.push_back("#" + std::to_string(count - 1) + " " + c["name"].get<std::string>() + " [" +
                                  bytes.str() + "]:" + why.str());
      }
    }
  }
  return result;
}

}  // namespace cpu_tests
