#include "pc/models/CountTable.h"

#include <stdexcept>
#include <vector>

namespace pc {
namespace {

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t at = 0;
  for (;;) {
    const size_t next = s.find(sep, at);
    out.push_back(s.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return out;
    at = next + 1;
  }
}

// Cross product of the alternatives of each part, joined by `sep`.
std::vector<std::string> Cross(const std::vector<std::vector<std::string>>& parts, char sep) {
  std::vector<std::string> out{""};
  for (size_t p = 0; p < parts.size(); ++p) {
    std::vector<std::string> next;
    for (const std::string& head : out)
      for (const std::string& alt : parts[p]) next.push_back(p ? head + sep + alt : alt);
    out = std::move(next);
  }
  return out;
}

std::optional<CountFormula> Optional(std::string_view cell) {
  if (cell == "-") return std::nullopt;
  return ParseCountFormula(cell);
}

constexpr std::string_view kHeader = "form\tclocks\tnottaken\tfpu\tlacks\tsource";

}  // namespace

std::vector<std::string> ExpandForms(std::string_view cell) {
  std::vector<std::string> all;
  for (std::string_view pattern : Split(cell, ';')) {
    for (std::string& form : ExpandPattern(pattern)) all.push_back(std::move(form));
  }
  return all;
}

std::vector<std::string> ExpandPattern(std::string_view pattern) {
  std::vector<std::vector<std::string>> words;
  for (std::string_view word : Split(pattern, ' ')) {
    if (word.empty()) continue;
    std::vector<std::vector<std::string>> positions;
    for (std::string_view pos : Split(word, ',')) {
      std::vector<std::string> alts;
      for (std::string_view alt : Split(pos, '|')) alts.emplace_back(alt);
      positions.push_back(std::move(alts));
    }
    words.push_back(Cross(positions, ','));
  }
  return Cross(words, ' ');
}

CountTable::CountTable(std::string_view name, std::string_view text) {
  bool header = false;
  int lineNo = 0;
  for (std::string_view line : Split(text, '\n')) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    auto fail = [&](const std::string& why) {
      throw std::invalid_argument(std::string(name) + " line " + std::to_string(lineNo) + ": " + why);
    };
    if (!header) {
      if (line != kHeader) fail("expected the header line '" + std::string(kHeader) + "'");
      header = true;
      continue;
    }
    const std::vector<std::string_view> cells = Split(line, '\t');
    if (cells.size() != 6) fail("expected 6 tab-separated cells, found " + std::to_string(cells.size()));
    if (cells[5].empty()) fail("no source");
    CountRow row;
    try {
      row.clocks = ParseCountFormula(cells[1]);
      row.notTaken = Optional(cells[2]);
      row.fpu = Optional(cells[3]);
    } catch (const std::invalid_argument& e) {
      fail(e.what());
    }
    if (cells[4] != "-") row.lacks = std::string(cells[4]);
    for (std::string& form : ExpandForms(cells[0]))
      if (!rows_.emplace(form, row).second) fail("form '" + form + "' given twice");
  }
  if (!header) throw std::invalid_argument(std::string(name) + ": no header line");
}

}  // namespace pc
