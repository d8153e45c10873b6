#include "pc/models/CountFormula.h"

#include <stdexcept>

namespace pc {
namespace {

constexpr const char* kNames[kCountVars] = {"ea", "odd", "n", "m", "mc", "ones", "qones", "early", "bi", "ea3"};

bool AllDigits(std::string_view s) {
  if (s.empty() || s.size() > 6) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

uint32_t Number(std::string_view s) {
  uint32_t v = 0;
  for (char c : s) v = v * 10 + uint32_t(c - '0');
  return v;
}

int VarIndex(std::string_view s) {
  for (size_t i = 0; i < kCountVars; ++i)
    if (s == kNames[i]) return int(i);
  return -1;
}

}  // namespace

const char* CountVarName(CountVar var) { return kNames[size_t(var)]; }

CountFormula ParseCountFormula(std::string_view text) {
  CountFormula f;
  if (text.empty()) throw std::invalid_argument("empty clock count");
  size_t at = 0;
  while (at <= text.size()) {
    const size_t plus = text.find('+', at);
    const std::string_view term = text.substr(at, plus == std::string_view::npos ? std::string_view::npos : plus - at);
    const size_t star = term.find('*');
    const std::string_view left = star == std::string_view::npos ? term : term.substr(0, star);
    const std::string_view right = star == std::string_view::npos ? std::string_view() : term.substr(star + 1);
    if (star == std::string_view::npos && AllDigits(term)) {
      f.constant += Number(term);
    } else {
      const std::string_view var = star == std::string_view::npos ? term : right;
      const int v = VarIndex(var);
      if (v < 0 || (star != std::string_view::npos && !AllDigits(left)))
        throw std::invalid_argument("bad term '" + std::string(term) + "' in clock count '" + std::string(text) + "'");
      f.factor[size_t(v)] += star == std::string_view::npos ? 1 : Number(left);
    }
    if (plus == std::string_view::npos) break;
    at = plus + 1;
  }
  return f;
}

}  // namespace pc
