#include "pc/models/CpuModel.h"

namespace pc {
namespace {

struct Named {
  CpuModel model;
  const char* name;
};

constexpr Named kNames[] = {{CpuModel::Uniform, "uniform"}, {CpuModel::I8086, "8086"},   {CpuModel::I80186, "80186"},
                            {CpuModel::I80286, "80286"},    {CpuModel::I80386, "80386"}, {CpuModel::I80486, "80486"}};

}  // namespace

bool ParseCpuModel(std::string_view name, CpuModel& model) {
  for (const Named& n : kNames)
    if (name == n.name) {
      model = n.model;
      return true;
    }
  return false;
}

const char* CpuModelName(CpuModel model) {
  for (const Named& n : kNames)
    if (n.model == model) return n.name;
  return "?";
}

}  // namespace pc
