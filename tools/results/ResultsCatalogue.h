// The headings and labels TAKT.EXE prints, in the order of its run, with
// the English words the results files carry beside them: the catalogue's
// table, driver/Catalogue.tsv.
#pragma once

#include <span>
#include <string_view>

#include "driver/CatalogueTable.h"

namespace results {

struct CatalogueGroup {
  int number;
  const char* heading;  // as printed, UTF-8
  const char* headingEn;
};

struct CatalogueTest {
  int number;
  int group;
  const char* label;  // as printed, UTF-8
  const char* labelEn;
};

constexpr int kTestCount = CATALOGUE_TEST_COUNT;

std::span<const CatalogueGroup> CatalogueGroups();
std::span<const CatalogueTest> CatalogueTests();
// Null when the text is no heading or label of the program's.
const CatalogueGroup* FindHeading(std::string_view heading);
const CatalogueTest* FindLabel(std::string_view label);
const CatalogueGroup& GroupOf(const CatalogueTest& test);

// The prompt before the typed frequency.
constexpr std::string_view kFrequencyPrompt = "Введите частоту CPU в GHz(например, 3.066)=";

}  // namespace results
