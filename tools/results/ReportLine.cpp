#include "tools/results/ReportLine.h"

#include <cstdlib>

namespace results {
namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

// Moves `i` past a run of digits; false if there is none.
bool Digits(std::string_view s, size_t& i) {
  const size_t start = i;
  while (i < s.size() && Digit(s[i])) ++i;
  return i > start;
}

bool Take(std::string_view s, size_t& i, std::string_view what) {
  if (s.substr(i, what.size()) != what) return false;
  i += what.size();
  return true;
}

struct Figure {
  double value, step;
};

std::optional<Figure> ParseFigureAndStep(std::string_view s) {
  size_t i = 0;
  const bool negative = Take(s, i, "-");
  const bool blank = !negative && Take(s, i, " ");  // the exponent form's place of the sign
  std::string number = negative ? "-" : "";
  const size_t mantissa = i;
  if (!Digits(s, i)) return std::nullopt;
  int decimals = 0;
  if (Take(s, i, ".")) {
    const size_t point = i;
    if (!Digits(s, i)) return std::nullopt;
    decimals = int(i - point);
  }
  number += s.substr(mantissa, i - mantissa);
  int exponent = 0;
  if (Take(s, i, "E+")) {
    const size_t start = i;
    if (!Digits(s, i) || i - start != 4) return std::nullopt;
    exponent = std::atoi(std::string(s.substr(start, 4)).c_str());
  } else if (blank) {
    return std::nullopt;  // a leading blank belongs to the exponent form only
  }
  if (Take(s, i, " тыс")) exponent += 3;
  else if (Take(s, i, " млн")) exponent += 6;
  else if (Take(s, i, " млрд")) exponent += 9;
  if (i != s.size()) return std::nullopt;
  number += "e" + std::to_string(exponent);
  const std::string step = "1e" + std::to_string(exponent - decimals);
  return Figure{std::strtod(number.c_str(), nullptr), std::strtod(step.c_str(), nullptr)};
}

}  // namespace

std::optional<double> ParseFigure(std::string_view s) {
  const auto figure = ParseFigureAndStep(s);
  if (!figure) return std::nullopt;
  return figure->value;
}

std::optional<ReportLine> ParseReportLine(std::string_view text) {
  // The label may hold "=" itself (n:=n-1); the figures never do.
  const size_t equals = text.rfind('=');
  if (equals == std::string_view::npos || equals == 0) return std::nullopt;
  const std::string_view tail = text.substr(equals + 1);
  const size_t open = tail.find(" (+-");
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = tail.find(") (", open);
  if (close == std::string_view::npos) return std::nullopt;
  const size_t percent = tail.find("%) (", close);
  if (percent == std::string_view::npos || tail.size() < 2 || tail.substr(tail.size() - 2) != "%)") return std::nullopt;
  const auto rate = ParseFigureAndStep(tail.substr(0, open));
  const auto error = ParseFigure(tail.substr(open + 4, close - open - 4));
  const auto errorPercent = ParseFigure(tail.substr(close + 3, percent - close - 3));
  const size_t clocks = percent + 4;
  if (clocks > tail.size() - 2) return std::nullopt;
  const auto clocksPercent = ParseFigure(tail.substr(clocks, tail.size() - 2 - clocks));
  if (!rate || !error || !errorPercent || !clocksPercent) return std::nullopt;
  return ReportLine{std::string(text.substr(0, equals)),
                    {rate->value, *error, *errorPercent, *clocksPercent, rate->step}};
}

}  // namespace results
