// Settles the steps of a block whose clocks depend on the machine's state.
// QEMU runs a block straight through, so from the general registers at its
// entry every later operand and address of the block follows: the steps are
// replayed on a copy of the registers (only the few instructions whose
// results feed a count are computed; a register written by any other
// becomes unknown, and a count that needs it is settled as if it were 0).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/models/BlockPlanner.h"

namespace pc {

struct StepState {
  uint32_t reg[8] = {};  // general registers, encoding order
  uint16_t known = 0xFF;
  uint64_t fpuFreeAt = 0;  // cycle at which a coprocessor finishes its work
  uint64_t unsettled = 0;  // counts that needed an unknown register
};

// max(ceil(log2 m), 3): the early-out multiply's steps for multiplier m
// (its absolute value when signed).
uint32_t EarlyOut(uint32_t multiplier);

// Extra bus cycles of a transfer of `size` bytes at `address` on a bus
// `width` bytes wide: the bus-width pieces it is made of that straddle a
// bus-width boundary.
uint32_t StraddlingPieces(uint32_t address, uint32_t size, uint32_t width);
// BusRules clocks of a stack access with SP (LEAVE: BP) at `sp`.
uint32_t StackClocks(const StackAccess& stack, uint32_t sp, const BusRules& bus);
// BusRules clocks of the transfers of a memory operand at `offset`.
uint32_t OperandClocks(const MemoryOperand& mem, uint32_t offset, const BusRules& bus);

// Clocks of the block's steps but its final transfer (BlockPlan::taken),
// the block starting at cycle `start`; of its first `count` steps only, for
// a block that stopped at a fault.
uint64_t SettleSteps(const BlockPlan& plan, bool masksShiftCount, const BusRules& bus, uint64_t start, StepState& state,
                     size_t count = SIZE_MAX);

}  // namespace pc
