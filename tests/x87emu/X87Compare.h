// One x87 instruction run twice from the same state: on the host's own FPU
// and through X87Emulate, so that a test can demand identical outcomes.
#pragma once
#include <stdint.h>

#include <string>

#include "tests/support/FpuImage.h"

struct X87Case {
  uint8_t Opcode;       // D8-DF
  uint8_t Modrm;        // a register form's byte, or a memory form's reg field << 3
  FpuImage State;       // control, status (TOP included), tag and registers
  uint8_t Operand[16];  // the memory operand, if any
};

struct X87Outcome {
  FpuImage State;
  uint8_t Operand[16];
  uint16_t Ax;  // FNSTSW AX's result
};

X87Outcome RunOnHost(const X87Case& c);
X87Outcome RunEmulated(const X87Case& c);

// Empty if the two agree in control, status and tag words, every register,
// the operand bytes and AX; otherwise what differs, for the failure message.
std::string CompareOutcomes(const X87Outcome& host, const X87Outcome& emulated);

// The case in words, for the failure message.
std::string DescribeCase(const X87Case& c);
