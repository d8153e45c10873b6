#include "tools/results/Results.h"

#include <cmath>
#include <cstdlib>

#include "tools/results/ResultsCatalogue.h"

namespace results {
namespace {

constexpr int kScreenWidth = 80;
constexpr int kMostRowsOfOneLine = 4;

size_t CodePoints(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

std::string Trim(std::string s) {
  s = TrimRight(std::move(s));
  size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) ++start;
  return s.substr(start);
}

std::string Where(const TextRow& row) { return "line " + std::to_string(row.number); }

// A report line that the console wrapped goes on in the following rows; a
// row that lost its trailing blanks (typed in, or saved by an editor) gets
// them back first.
std::optional<ReportLine> ParseWrapped(const std::vector<TextRow>& rows, size_t first, size_t& used) {
  std::string joined = TrimRight(rows[first].text);
  // The label and its "=" stand in the first row; the figures go on.
  const size_t labelEnd = joined.rfind('=');
  if (labelEnd == std::string::npos) return std::nullopt;
  for (size_t k = 1; k < kMostRowsOfOneLine && first + k < rows.size(); ++k) {
    const std::string next = TrimRight(rows[first + k].text);
    if (next.empty()) break;
    const size_t width = CodePoints(joined) % kScreenWidth;
    if (width != 0) joined.append(kScreenWidth - width, ' ');
    joined += next;
    if (auto line = ParseReportLine(joined); line && line->label.size() == labelEnd) {
      used = k + 1;
      return line;
    }
  }
  return std::nullopt;
}

// The typed frequency as a number, where it is one; one too large for a
// number is refused.
std::optional<double> TypedNumber(const std::string& typed, const TextRow& row) {
  if (typed.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(typed.c_str(), &end);
  if (end != typed.c_str() + typed.size()) return std::nullopt;
  if (!std::isfinite(value))
    throw ResultsError(Where(row) + ": the frequency typed, " + typed + ", is too large for a number");
  return value;
}

bool Finite(const Figures& f) {
  return std::isfinite(f.rate) && std::isfinite(f.error) && std::isfinite(f.errorPercent) &&
         std::isfinite(f.clocksPercent);
}

std::optional<bool> CalibrationHolds(const std::vector<TestResult>& tests) {
  if (tests.size() < 2 || tests[0].number != 1 || tests[1].number != 2) return std::nullopt;
  const Figures &empty = tests[0].figures, &twice = tests[1].figures;
  return std::fabs(twice.rate - empty.rate) <= twice.error + (empty.rateStep + twice.rateStep) / 2;
}

// True if the row starts like one of the program's report lines.
bool LooksLikeReport(const std::string& text) {
  for (const CatalogueTest& t : CatalogueTests()) {
    const std::string_view label = t.label;
    if (text.size() > label.size() && text.compare(0, label.size(), label) == 0 && text[label.size()] == '=')
      return true;
  }
  return false;
}

}  // namespace

Results ReadResults(const ScreenText& screen, bool allowPartial) {
  Results results;
  const CatalogueGroup* group = nullptr;
  const std::vector<TextRow>& rows = screen.rows;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string text = TrimRight(rows[i].text);
    if (const size_t at = text.find(kFrequencyPrompt); at != std::string::npos) {
      std::string typed = Trim(text.substr(at + kFrequencyPrompt.size()));
      typed = typed.substr(0, typed.find_first_of(" \t"));
      results.frequencyTyped = typed;
      results.frequencyGhz = TypedNumber(typed, rows[i]);
      continue;
    }
    if (const CatalogueGroup* heading = FindHeading(Trim(text))) {
      group = heading;
      continue;
    }
    size_t used = 1;
    std::optional<ReportLine> line = ParseReportLine(text);
    if (!line && screen.wrapped) line = ParseWrapped(rows, i, used);
    if (!line) {
      if (LooksLikeReport(text)) throw ResultsError(Where(rows[i]) + ": a report line that cannot be read: " + text);
      continue;  // the prompt's echo, a run-time error message, anything else
    }
    if (!Finite(line->figures)) throw ResultsError(Where(rows[i]) + ": a figure too large for a number: " + text);
    const CatalogueTest* known = FindLabel(line->label);
    // A partial screen may begin in the middle of the run.
    const bool resuming = allowPartial && results.tests.empty() && known;
    const int number = resuming ? known->number : results.tests.empty() ? 1 : results.tests.back().number + 1;
    if (number > kTestCount)
      throw ResultsError(Where(rows[i]) + ": more than " + std::to_string(kTestCount) +
                         " report lines (more than one run?)");
    if (known) {
      if (known->number != number)
        throw ResultsError(Where(rows[i]) + ": \"" + line->label + "\" is test " + std::to_string(known->number) +
                           " but comes as report line " + std::to_string(number) + " (a line is missing?)");
      const CatalogueGroup& own = GroupOf(*known);
      if (group != &own && !(resuming && !group))
        throw ResultsError(Where(rows[i]) + ": \"" + line->label + "\" without its heading \"" + own.heading + "\"");
      group = &own;
    }
    TestResult test{number,      group ? group->heading : "",          group ? group->headingEn : "",
                    line->label, known ? known->labelEn : line->label, line->figures};
    results.tests.push_back(std::move(test));
    i += used - 1;
  }
  if (results.tests.empty()) throw ResultsError("no report line found");
  results.complete = results.tests.size() == size_t(kTestCount) && results.tests.front().number == 1;
  results.calibrationHolds = CalibrationHolds(results.tests);
  if (!results.complete && !allowPartial)
    throw ResultsError("only " + std::to_string(results.tests.size()) + " of " + std::to_string(kTestCount) +
                       " report lines: the run did not finish (--partial writes them anyway)");
  return results;
}

}  // namespace results
