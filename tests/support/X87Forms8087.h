// Whether a piece of 16-bit code keeps its x87 instructions in forms the
// 8087 executes too: every one right after a WAIT (on the 8087 the processor
// does not wait for the coprocessor by itself), and the status word stored
// to memory only (FSTSW AX came with the 80287).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace takttest {

// Disassembles `code` (loaded at offset `origin`) from start to end, a byte
// at a time over what cannot be decoded; empty if every x87 instruction
// keeps to those forms, else the first that does not. Data decoded as code
// can hide what follows it until the decoding falls into step again, so
// callers start at each routine's entry.
std::string Check8087Forms(const std::vector<uint8_t>& code, uint16_t origin);

}  // namespace takttest
