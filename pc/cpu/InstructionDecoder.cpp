#include "pc/cpu/InstructionDecoder.h"

#include <capstone/capstone.h>

#include <stdexcept>

namespace pc {

InstructionDecoder::InstructionDecoder() {
  csh h = 0;
  if (cs_open(CS_ARCH_X86, CS_MODE_16, &h) != CS_ERR_OK) throw std::runtime_error("capstone: cannot open");
  handle_ = h;
}

InstructionDecoder::~InstructionDecoder() {
  csh h = handle_;
  cs_close(&h);
}

std::vector<DecodedInstruction> InstructionDecoder::Decode(const uint8_t* code, uint32_t linear, uint32_t size) const {
  std::vector<DecodedInstruction> out;
  cs_insn* insns = nullptr;
  const size_t count = cs_disasm(handle_, code, size, linear, 0, &insns);
  for (size_t i = 0; i < count; ++i) {
    const unsigned id = insns[i].id;
    const bool io = id == X86_INS_IN || id == X86_INS_OUT || id == X86_INS_INSB || id == X86_INS_INSW ||
                    id == X86_INS_INSD || id == X86_INS_OUTSB || id == X86_INS_OUTSW || id == X86_INS_OUTSD;
    const bool far = id == X86_INS_LJMP || id == X86_INS_LCALL || id == X86_INS_RETF || id == X86_INS_IRET ||
                     id == X86_INS_IRETD || id == X86_INS_INT || id == X86_INS_INT1 || id == X86_INS_INT3 ||
                     id == X86_INS_INTO;
    out.push_back({uint32_t(insns[i].address), insns[i].size, io, far});
  }
  if (insns) cs_free(insns, count);
  return out;
}

uint32_t InstructionDecoder::Length(const uint8_t* code, uint32_t size) const {
  cs_insn* insn = nullptr;
  const size_t count = cs_disasm(handle_, code, size, 0, 1, &insn);
  const uint32_t length = count ? insn->size : 0;
  if (insn) cs_free(insn, count);
  return length;
}

}  // namespace pc
