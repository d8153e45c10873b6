// The report of one TAKT.EXE run, read back from what it showed.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/results/ReportLine.h"
#include "tools/results/ScreenText.h"

namespace results {

struct TestResult {
  int number;
  std::string group, groupEn, label, labelEn;
  Figures figures;
};

struct Results {
  std::optional<std::string> frequencyTyped;  // as typed at the prompt
  std::optional<double> frequencyGhz;         // the same, where it is a number
  std::vector<TestResult> tests;
  bool complete = false;  // a line of every test of the catalogue
  // The calibration check: the second line's rate within its printed
  // uncertainty (and the rounding of the printed digits) of the first
  // line's; unknown without both lines.
  std::optional<bool> calibrationHolds;
};

// The input cannot be read as a run; the message names the line.
class ResultsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Finds the headings and report lines in order and checks them against the
// program's catalogue. An unfinished run is an error unless `allowPartial`;
// so is a figure or a typed frequency too large for a number.
Results ReadResults(const ScreenText& screen, bool allowPartial);

}  // namespace results
