#include "tools/results/ResultsCatalogue.h"

#include <array>

namespace results {
namespace {

// The rows of driver/Catalogue.tsv, through the generated header.
#define RESULTS_GROUP(number, heading, headingEn) {number, heading, headingEn},
constexpr std::array<CatalogueGroup, CATALOGUE_GROUP_COUNT> kGroups = {{CATALOGUE_GROUPS(RESULTS_GROUP)}};
#undef RESULTS_GROUP

#define RESULTS_TEST(number, group, kernel, perPass, label, labelEn) {number, group, label, labelEn},
constexpr std::array<CatalogueTest, kTestCount> kTests = {{CATALOGUE_TESTS(RESULTS_TEST)}};
#undef RESULTS_TEST

}  // namespace

std::span<const CatalogueGroup> CatalogueGroups() { return kGroups; }
std::span<const CatalogueTest> CatalogueTests() { return kTests; }

const CatalogueGroup* FindHeading(std::string_view heading) {
  for (const CatalogueGroup& g : kGroups)
    if (heading == g.heading) return &g;
  return nullptr;
}

const CatalogueTest* FindLabel(std::string_view label) {
  for (const CatalogueTest& t : kTests)
    if (label == t.label) return &t;
  return nullptr;
}

const CatalogueGroup& GroupOf(const CatalogueTest& test) { return kGroups[test.group - 1]; }

}  // namespace results
