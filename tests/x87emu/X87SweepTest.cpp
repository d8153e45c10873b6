// Every x87 instruction in the linked TAKT.elf, found by a Capstone sweep of
// each code segment, must be one the emulator executes: a form left out
// would end a run on a machine without an FPU with run-time error 207 at
// that instruction.
//
// The sweep restarts at every label, so padding between objects cannot
// throw it out of step. A label that code reads through CS (the kernels'
// loop constants in front of each kernel) names data and is skipped.
#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "link/ElfFile.h"
#include "x87emu/X87Forms.h"

namespace {

constexpr uint8_t Wait = 0x9B;
constexpr uint8_t CsOverride = 0x2E;

bool IsEscape(uint8_t opcode) { return opcode >= 0xD8 && opcode <= 0xDF; }

// The form of an x87 instruction as the emulator's list names it, from its
// escape byte and ModRM: "DD /3" with a memory operand, "D8 C8+i" with a
// stack register, "DF E0" where the ModRM byte is the whole operation.
std::string FormOf(uint8_t escape, uint8_t modrm) {
  const int reg = (modrm >> 3) & 7;
  char text[16];
  if (modrm < 0xC0) {
    std::snprintf(text, sizeof text, "%02X /%d", escape, reg);
    return text;
  }
  const bool whole = (escape == 0xD9 && (reg == 2 || reg >= 4)) || (escape == 0xDA && modrm == 0xE9) ||
                     (escape == 0xDB && reg == 4) || (escape == 0xDE && modrm == 0xD9) || (escape == 0xDF && reg == 4);
  if (whole) std::snprintf(text, sizeof text, "%02X %02X", escape, modrm);
  else std::snprintf(text, sizeof text, "%02X %02X+i", escape, modrm & 0xF8);
  return text;
}

struct Found {
  std::string mnemonic;  // Capstone's, for the reader
  std::vector<std::string> places;
};

struct Sweep {
  std::map<std::string, Found> forms;
  std::vector<std::string> faults;
};

std::string Place(const std::string& section, uint64_t address) {
  char text[64];
  std::snprintf(text, sizeof text, "%s:%04llX", section.c_str(), static_cast<unsigned long long>(address));
  return text;
}

class Sweeper {
 public:
  Sweeper() {
    ok_ = cs_open(CS_ARCH_X86, CS_MODE_16, &handle_) == CS_ERR_OK;
    if (!ok_) return;
    cs_option(handle_, CS_OPT_DETAIL, CS_OPT_ON);
    insn_ = cs_malloc(handle_);
  }
  ~Sweeper() {
    if (!ok_) return;
    cs_free(insn_, 1);
    cs_close(&handle_);
  }
  bool Ok() const { return ok_; }

  // Decodes [from, to) of a segment's code. A WAIT is an instruction of its
  // own (it runs natively under CR0.EM with MP clear), never fused with the
  // ESC that follows. Collects the x87 forms (when `sweep` is given) and the
  // offsets read through CS.
  void Range(const std::string& section, const std::vector<uint8_t>& code, uint32_t from, uint32_t to, Sweep* sweep,
             std::set<uint32_t>& csReads) {
    uint64_t address = from;
    while (address < to) {
      if (code[address] == Wait) {
        ++address;
        continue;
      }
      const uint8_t* at = code.data() + address;
      size_t left = to - address;
      const uint64_t here = address;
      if (!cs_disasm_iter(handle_, &at, &left, &address, insn_)) {
        // The linker's fill between objects (66 90 pairs) may leave a byte.
        const bool fill =
            std::all_of(code.begin() + here, code.begin() + to, [](uint8_t b) { return b == 0x66 || b == 0x90; });
        if (!fill && sweep) sweep->faults.push_back("no instruction decodes at " + Place(section, here));
        return;
      }
      const cs_x86& x86 = insn_->detail->x86;
      for (int i = 0; i < x86.op_count; ++i)
        if (x86.operands[i].type == X86_OP_MEM && x86.prefix[1] == CsOverride)
          csReads.insert(static_cast<uint32_t>(x86.operands[i].mem.disp & 0xFFFF));
      if (sweep && IsEscape(x86.opcode[0])) {
        Found& found = sweep->forms[FormOf(x86.opcode[0], x86.modrm)];
        if (found.mnemonic.empty()) found.mnemonic = std::string(insn_->mnemonic) + " " + insn_->op_str;
        found.places.push_back(Place(section, here));
      }
    }
  }

 private:
  bool ok_ = false;
  csh handle_{};
  cs_insn* insn_ = nullptr;
};

Sweep SweepImage(const ElfFile& elf) {
  Sweep sweep;
  Sweeper sweeper;
  if (!sweeper.Ok()) {
    sweep.faults.push_back("Capstone does not open");
    return sweep;
  }
  // MAIN holds read-only data after its code.
  const std::map<std::string, uint32_t> segments = {
      {".kernels", 0}, {".kernels2", 0}, {".fartarget", 0}, {".maintext", elf.Symbol("MainCodeEnd")}};
  for (const auto& [section, end] : segments) {
    const std::span<const uint8_t> bytes = elf.Bytes(elf.Section(section));
    const std::vector<uint8_t> code(bytes.begin(), bytes.end());
    if (code.empty()) {
      sweep.faults.push_back("no code in " + section);
      continue;
    }
    const uint32_t codeEnd = end ? end : static_cast<uint32_t>(code.size());
    std::vector<uint32_t> starts = elf.CodeLabels(section);
    starts.erase(std::remove_if(starts.begin(), starts.end(), [&](uint32_t a) { return a >= codeEnd; }), starts.end());
    starts.insert(starts.begin(), 0);
    starts.push_back(codeEnd);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    // First the offsets the code reads through CS, then the code without them.
    std::set<uint32_t> data;
    for (size_t i = 0; i + 1 < starts.size(); ++i)
      sweeper.Range(section, code, starts[i], starts[i + 1], nullptr, data);
    std::set<uint32_t> unused;
    for (size_t i = 0; i + 1 < starts.size(); ++i)
      if (!data.count(starts[i])) sweeper.Range(section, code, starts[i], starts[i + 1], &sweep, unused);
  }
  return sweep;
}

TEST(X87Sweep, EveryX87InstructionOfTheProgramIsEmulated) {
  const ElfFile elf = ElfFile::Load(TAKT_ELF);
  Sweep sweep = SweepImage(elf);
  for (const std::string& fault : sweep.faults) ADD_FAILURE() << fault;
  ASSERT_FALSE(sweep.forms.empty()) << "the sweep found no x87 instruction at all";

  const std::set<std::string> emulated(std::begin(X87EmulatedForms), std::end(X87EmulatedForms));
  std::string list;
  for (const auto& [form, found] : sweep.forms) {
    list += "  " + form + "  " + found.mnemonic + " (" + std::to_string(found.places.size()) + ")\n";
    EXPECT_TRUE(emulated.count(form)) << form << " (" << found.mnemonic << ") is not emulated; first at "
                                      << found.places.front();
  }
  std::printf("x87 forms in TAKT.EXE:\n%s", list.c_str());
}

}  // namespace
