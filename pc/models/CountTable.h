// One processor model's clock counts, read from its tab-separated table
// (pc/models/<model>.tsv, format in pc/models/README.md).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pc/models/CountFormula.h"

namespace pc {

struct CountRow {
  CountFormula clocks;                   // taken, for a conditional transfer
  std::optional<CountFormula> notTaken;  // conditional transfers only
  std::optional<CountFormula> fpu;       // coprocessor busy time after issue
  std::string lacks;                     // processor whose count is borrowed
};

class CountTable {
 public:
  // Parses the text of a table; throws std::invalid_argument with `name` and
  // the line number on a malformed line or a form given twice.
  CountTable(std::string_view name, std::string_view text);

  const CountRow* Find(const std::string& form) const {
    auto it = rows_.find(form);
    return it == rows_.end() ? nullptr : &it->second;
  }
  size_t Size() const { return rows_.size(); }

 private:
  std::unordered_map<std::string, CountRow> rows_;
};

// Every form a form cell stands for: patterns split at ';', each pattern's
// words at spaces, operand lists at commas, and each part's alternatives at
// '|' ("add|sub r16,r16|m16; not r16" is five forms).
std::vector<std::string> ExpandForms(std::string_view cell);
std::vector<std::string> ExpandPattern(std::string_view pattern);

}  // namespace pc
