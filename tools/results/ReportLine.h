// One report line as TAKT.EXE writes it:
//   LABEL=RATE (+-ERROR) (ERROR_PERCENT%) (CLOCKS_PERCENT%)
// each figure in the program's short form ("1.96 млрд", "-335330259.6",
// "601", " 1.23456789012345678E+0040 млрд").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace results {

struct Figures {
  double rate = 0, error = 0, errorPercent = 0, clocksPercent = 0;
  // The unit of the rate's last printed digit ("209 тыс": 1000), so that a
  // comparison of two rates allows for their rounding.
  double rateStep = 0;
};

struct ReportLine {
  std::string label;
  Figures figures;
};

std::optional<ReportLine> ParseReportLine(std::string_view text);
// One figure, its scale word (тыс, млн, млрд) multiplied out exactly; a
// figure too large for a double is infinite (the caller refuses it).
std::optional<double> ParseFigure(std::string_view text);

}  // namespace results
