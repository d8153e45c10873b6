// Instruction boundaries of guest code, through Capstone (16-bit x86): for
// what the CPU backend does not say, such as which instruction of a block
// made a port access, or how long an instruction is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

struct DecodedInstruction {
  uint32_t linear = 0;
  uint32_t size = 0;
  bool portIo = false;     // IN, OUT, INS or OUTS
  bool changesCs = false;  // a far jump, call or return, IRET, or INT
};

class InstructionDecoder {
 public:
  InstructionDecoder();  // throws std::runtime_error
  ~InstructionDecoder();
  InstructionDecoder(const InstructionDecoder&) = delete;
  InstructionDecoder& operator=(const InstructionDecoder&) = delete;

  // The instructions in `size` bytes at `code` (guest address `linear`), up
  // to the first that does not decode.
  std::vector<DecodedInstruction> Decode(const uint8_t* code, uint32_t linear, uint32_t size) const;
  // Length of the first instruction in `size` bytes at `code`; 0 if none
  // decodes.
  uint32_t Length(const uint8_t* code, uint32_t size) const;

 private:
  size_t handle_ = 0;
};

}  // namespace pc
