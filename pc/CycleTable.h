// Clock counts per instruction for the virtual clock: every translated block
// is decoded once (Capstone) and costed against the chosen CPU model.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pc {

enum class CpuModel { Uniform, I8086, I80286 };

struct BlockCost {
  uint64_t base = 0;          // every instruction but a final conditional branch
  bool conditionalEnd = false;
  uint32_t taken = 0, notTaken = 0;
  uint32_t fallthrough = 0;   // linear address after the block
  uint32_t instructions = 0;
  std::vector<uint16_t> unlisted;  // Capstone ids charged the default cost
};

class CycleTable {
 public:
  explicit CycleTable(CpuModel model);
  ~CycleTable();
  CycleTable(const CycleTable&) = delete;
  CycleTable& operator=(const CycleTable&) = delete;

  BlockCost Analyse(const uint8_t* code, uint32_t linear, uint32_t size) const;
  std::string Mnemonic(uint16_t id) const;
  // Cost charged for an instruction the table does not list.
  uint32_t DefaultCost() const;

 private:
  CpuModel model_;
  size_t handle_ = 0;
};

}  // namespace pc
