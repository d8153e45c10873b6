// The virtual clock's planner: every translated block is decoded once
// (Capstone) and planned against the chosen model's count table. What the
// bytes fix is summed once; what depends on the machine's state (operands,
// addresses, the next instruction, a busy coprocessor) is kept as steps that
// BlockCharge settles each time the block runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/models/CountTable.h"
#include "pc/models/CpuModel.h"
#include "pc/models/InstructionForm.h"

namespace pc {

// The model's table as embedded at build time.
std::string_view CpuModelTable(CpuModel model);

// Clocks a model adds for how an access meets its bus, each from a row of
// its table (0 where the table has none): an effective address with a base
// and an index register; a stack word at an odd address on a 16-bit bus
// (the tables' `odd` term charges the other operands there); any transfer
// that straddles a doubleword on a 32-bit bus.
struct BusRules {
  uint32_t baseIndex = 0;
  uint32_t oddStack = 0;
  uint32_t misaligned = 0;
  bool Any() const { return baseIndex || oddStack || misaligned; }
};

// How one instruction of a block is settled when its charge depends on state.
struct PlannedStep {
  InstructionForm form;
  const CountRow* row = nullptr;
  CountValues fixed{};       // the variables the bytes decide (ea, bi, ea3, n...)
  uint32_t fixedClocks = 0;  // when the step needs no state
  uint32_t busClocks = 0;    // the BusRules' share its bytes fix (base+index, a direct address)
  bool needsState = false;
  uint16_t writes = 0;  // general registers (bit per encoding index) it may change
};

struct BlockPlan {
  uint64_t base = 0;     // clocks of all but the final transfer, if fixed
  bool dynamic = false;  // else `steps` are settled at every run instead
                         // (they are kept either way)
  // Of a block that is not dynamic: the stack's BusRules clocks by SP
  // modulo 4 at entry (SP moves by amounts the bytes fix).
  uint32_t stackClocks[4] = {};
  std::vector<PlannedStep> steps;
  uint16_t reads = 0;  // general registers the steps need at entry
  // The block's final transfer, settled when the next block is entered:
  // taken or not, and the length of the instruction it reaches.
  bool transferEnd = false, conditionalEnd = false;
  CountFormula taken, notTaken;
  uint32_t fallthrough = 0;
  // Of the block's first instruction, for the transfer that enters it.
  uint8_t firstLength = 1, firstComponents = 1;
  uint32_t instructions = 0;
  std::vector<std::string> lacking;   // forms charged another processor's count
  std::vector<std::string> unlisted;  // forms the table does not have
};

class BlockPlanner {
 public:
  explicit BlockPlanner(CpuModel model);
  ~BlockPlanner();
  BlockPlanner(const BlockPlanner&) = delete;
  BlockPlanner& operator=(const BlockPlanner&) = delete;

  BlockPlan Analyse(const uint8_t* code, uint32_t linear, uint32_t size) const;
  CpuModel Model() const { return model_; }
  // Clocks of taking an external interrupt (acknowledge and vectoring).
  // May depend on the handler's first instruction (m, mc).
  const CountFormula& Acknowledge() const { return ack_; }
  // Clocks of an instruction the table does not list.
  uint32_t DefaultCost() const { return default_->clocks.constant; }
  // Shift counts taken modulo 32 (80186 on) rather than whole.
  bool MasksShiftCount() const { return model_ != CpuModel::I8086; }
  const BusRules& Bus() const { return bus_; }

 private:
  CpuModel model_;
  std::unique_ptr<CountTable> table_;
  const CountRow* default_ = nullptr;
  CountFormula ack_;
  BusRules bus_;
  size_t handle_ = 0;
};

}  // namespace pc
