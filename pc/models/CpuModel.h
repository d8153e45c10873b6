// The processor models of the virtual clock, by the names --cpu takes.
#pragma once

#include <string_view>

namespace pc {

enum class CpuModel { Uniform, I8086, I80186, I80286, I80386, I80486 };

// "uniform", "8086", ...; false for a name that is not a model.
bool ParseCpuModel(std::string_view name, CpuModel& model);
const char* CpuModelName(CpuModel model);

}  // namespace pc
