// Runs cases of the SingleStepTests real-chip suites (JSON, gzipped) on the
// processor core and compares the final state: registers, FLAGS under the
// suite's mask of undefined flags, and every RAM byte the case lists.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pc/cpu/Chip.h"

namespace cpu_tests {

struct FileResult {
  int passed = 0;
  int failed = 0;
  int skipped = 0;                    // revoked by the suite
  std::vector<std::string> failures;  // the first few, described
};

// A suite's folder: its metadata.json (flag masks) and revocation list.
class ChipSuite {
 public:
  ChipSuite(pc::cpu::Chip chip, const std::string& dir);

  // The opcode files in the folder, by stem ("00", "80.3", "0F01").
  std::vector<std::string> Files() const;
  // Runs one opcode file; `maxCases` 0 for all.
  FileResult Run(const std::string& stem, int maxCases = 0) const;
  // The FLAGS bits the suite leaves undefined for this opcode file cleared.
  uint16_t FlagsMask(const std::string& stem) const;

 private:
  pc::cpu::Chip chip_;
  std::string dir_;
  std::map<std::string, uint16_t> masks_;
  std::set<std::string> revoked_;
};

// Reads a gzipped file whole.
std::string ReadGzip(const std::string& path);

}  // namespace cpu_tests
