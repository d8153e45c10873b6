// The committed cases of the real-chip suites, one test per opcode file
// and chip (`ctest -R 8086_F6.7` picks one).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/cpu/ChipSuite.h"

namespace {

using pc::cpu::Chip;

struct Param {
  Chip chip;
  std::string stem;
};

void PrintTo(const Param& p, std::ostream* os) { *os << pc::cpu::ChipName(p.chip) << " " << p.stem; }

std::string Dir(Chip chip) { return std::string(TAKT_CHIP_SUITES_DIR) + "/" + std::string(pc::cpu::ChipName(chip)); }

std::vector<Param> AllFiles() {
  std::vector<Param> out;
  for (Chip chip : {Chip::I8086, Chip::I80286}) {
    for (const std::string& stem : cpu_tests::ChipSuite(chip, Dir(chip)).Files()) out.push_back({chip, stem});
  }
  return out;
}

class ChipSuiteTest : public testing::TestWithParam<Param> {};

TEST_P(ChipSuiteTest, FinalStateAsOnTheChip) {
  const Param& p = GetParam();
  cpu_tests::ChipSuite suite(p.chip, Dir(p.chip));
  cpu_tests::FileResult r = suite.Run(p.stem);
  for (const std::string& f : r.failures) ADD_FAILURE() << f;
  EXPECT_EQ(r.failed, 0) << r.passed << " passed";
  EXPECT_GT(r.passed, 0);
}

INSTANTIATE_TEST_SUITE_P(Opcode, ChipSuiteTest, testing::ValuesIn(AllFiles()),
                         [](const testing::TestParamInfo<Param>& info) {
                           std::string name = std::string(pc::cpu::ChipName(info.param.chip)) + "_" + info.param.stem;
                           for (char& ch : name) {
                             if (ch == '.') ch = '_';
                           }
                           return name;
                         });

}  // namespace
