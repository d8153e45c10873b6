// A clock count as the model tables write it: a sum of terms, each a whole
// number, a state variable, or a number times a variable ("8+4*n",
// "9+ea+4*odd"). The variables are those the machine knows when the
// instruction runs; pc/models/README.md defines each.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

enum class CountVar : uint8_t { Ea, Odd, N, M, Mc, Ones, Qones, Early, Bi, Ea3, kCount };
constexpr size_t kCountVars = size_t(CountVar::kCount);

using CountValues = std::array<uint32_t, kCountVars>;

struct CountFormula {
  uint32_t constant = 0;
  std::array<uint32_t, kCountVars> factor{};

  uint32_t Evaluate(const CountValues& v) const {
    uint32_t sum = constant;
    for (size_t i = 0; i < kCountVars; ++i) sum += factor[i] * v[i];
    return sum;
  }
  bool Uses(CountVar var) const { return factor[size_t(var)] != 0; }
  bool Fixed() const {
    for (uint32_t f : factor)
      if (f) return false;
    return true;
  }
};

// Parses `text`; throws std::invalid_argument naming what is wrong.
CountFormula ParseCountFormula(std::string_view text);
const char* CountVarName(CountVar var);

}  // namespace pc
