// The code of the second kernel module in the linked TAKT.elf, checked with
// Capstone as a whole: 80186 code without the floating-point unit. (The
// golden bytes of every kernel are tests/kernels2/test_kernels2_bytes.py.)
#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <span>

#include "link/ElfFile.h"

namespace kernels2test {
namespace {

// The whole segment is code from end to end, so a linear sweep meets every
// instruction: each must decode, be 80186 code (no operand- or address-size
// prefix, no 0F opcode) and not touch the floating-point unit.
TEST(ModuleCode, EveryInstructionIs80186WithoutX87) {
  const ElfFile elf = ElfFile::Load(TAKT_ELF);
  const std::span<const uint8_t> code = elf.Bytes(elf.Section(".kernels2"));
  ASSERT_FALSE(code.empty());
  csh handle;
  ASSERT_EQ(cs_open(CS_ARCH_X86, CS_MODE_16, &handle), CS_ERR_OK);
  cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON);
  cs_insn* insn = cs_malloc(handle);
  const uint8_t* at = code.data();
  size_t left = code.size();
  uint64_t address = 0;
  int faults = 0;
  while (left > 0 && faults < 10) {
    uint64_t here = address;
    if (!cs_disasm_iter(handle, &at, &left, &address, insn)) {
      ADD_FAILURE() << "no instruction decodes at " << std::hex << here;
      break;
    }
    const cs_x86& x86 = insn->detail->x86;
    bool x87 = (x86.opcode[0] >= 0xD8 && x86.opcode[0] <= 0xDF) || insn->id == X86_INS_WAIT;
    bool beyond186 = x86.prefix[2] != 0 || x86.prefix[3] != 0 || x86.opcode[0] == 0x0F;
    if (x87 || beyond186) {
      ++faults;
      ADD_FAILURE() << std::hex << here << ": " << insn->mnemonic << " " << insn->op_str
                    << (x87 ? " is an x87 instruction" : " is not 80186 code");
    }
  }
  cs_free(insn, 1);
  cs_close(&handle);
}

}  // namespace
}  // namespace kernels2test
