#include "tests/support/X87Forms8087.h"

#include <capstone/capstone.h>

#include <cstdio>

namespace takttest {

namespace {
constexpr uint8_t Wait = 0x9B;
bool IsPrefix(uint8_t b) { return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E; }
bool IsEscape(uint8_t b) { return b >= 0xD8 && b <= 0xDF; }

std::string At(const cs_insn& insn, const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, "%04X %s%s%s: %s", static_cast<unsigned>(insn.address), insn.mnemonic,
                insn.op_str[0] ? " " : "", insn.op_str, what);
  return text;
}
}  // namespace

std::string Check8087Forms(const std::vector<uint8_t>& code, uint16_t origin) {
  csh handle;
  if (cs_open(CS_ARCH_X86, CS_MODE_16, &handle) != CS_ERR_OK) return "Capstone cannot be opened";
  std::string problem;
  bool afterWait = false;
  const uint8_t* bytes = code.data();
  size_t size = code.size();
  uint64_t address = origin;
  cs_insn* insn = cs_malloc(handle);
  while (size != 0 && problem.empty()) {
    if (!cs_disasm_iter(handle, &bytes, &size, &address, insn)) {
      // Data among the code: step over a byte and decode on.
      ++bytes;
      --size;
      ++address;
      afterWait = false;
      continue;
    }
    // Capstone may join a WAIT to the instruction after it.
    uint16_t i = 0;
    bool waited = afterWait;
    while (i < insn->size && (insn->bytes[i] == Wait || IsPrefix(insn->bytes[i]))) {
      if (insn->bytes[i] == Wait) waited = true;
      ++i;
    }
    if (i < insn->size && IsEscape(insn->bytes[i])) {
      if (!waited) problem = At(*insn, "no WAIT before it");
      else if (insn->bytes[i] == 0xDF && i + 1 < insn->size && insn->bytes[i + 1] == 0xE0)
        problem = At(*insn, "the status word into AX");
    }
    afterWait = insn->size == 1 && insn->bytes[0] == Wait;
  }
  cs_free(insn, 1);
  cs_close(&handle);
  return problem;
}

}  // namespace takttest
