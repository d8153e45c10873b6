// A run's results as a JSON or CSV file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/results/Results.h"

namespace results {

// What is known of the machine that ran the program.
struct Machine {
  std::string description;  // --machine TEXT
  std::string clock, cpu;   // takt-pc's clock and model
  std::optional<double> mhz;
  // The timer ticks takt-pc reported lost in the run; unknown on any other
  // machine.
  std::optional<uint64_t> lostTicks;
};

// {"machine": {...}, "complete": true, "lost_ticks": 0 or null,
//  "calibration_holds": true, false or null, "tests": [{"number": 1, ...}, ...]}
std::string ToJson(const Results& results, const Machine& machine);
// A header row, then one row per test; the machine's fields, the frequency
// typed and the run's completeness, lost ticks and calibration check
// repeated on each.
std::string ToCsv(const Results& results, const Machine& machine);

}  // namespace results
