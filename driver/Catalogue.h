// The test catalogue: its groups in the order of the run, and one row per
// test in ascending test number. driver/Catalogue.tsv writes both; the
// headings stand in Catalogue.cpp, the rows in CatalogueRows.cpp.
#pragma once
#include <stdint.h>

#include "driver/CatalogueTable.h"
#include "real48/Real48.h"
#include "runtime/FarPtr.h"

constexpr uint8_t CatalogueGroupCount = CATALOGUE_GROUP_COUNT;
// The jump group runs with MinDuration tripled.
constexpr uint8_t JumpGroup = 7;

struct CatalogueRow {
  uint8_t TestNumber;  // 1 up, its place in the run
  uint8_t Group;       // 1 to CatalogueGroupCount; the tests of a group are consecutive
  const char* Label;   // at most 255 characters, written as it stands
  // The kernel's far address, which the DOS loader relocates in the kernel
  // module's data; C++ holds where it lies.
  const FarPtr* Kernel;
  Real48 InstructionsPerPass;  // timed instructions in one pass, a whole number
};

// Heading of group g (1 to CatalogueGroupCount) at index g - 1.
extern const char* const GroupHeadings[CatalogueGroupCount];

extern const CatalogueRow CatalogueRows[];
extern const uint16_t CatalogueRowCount;

// For each row: before the first test of a group its heading in red (for the
// jump group MinDuration is tripled first), then the kernel is stored into
// CurrentKernel and measured.
void WalkCatalogue(const CatalogueRow* rows, uint16_t count);

// True if test numbers ascend, groups are 1 to CatalogueGroupCount and never
// go back, and every row has a label and a kernel. Usable at compile time.
constexpr bool CatalogueIsWellFormed(const CatalogueRow* rows, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    const CatalogueRow& row = rows[i];
    if (row.Group < 1 || row.Group > CatalogueGroupCount) return false;
    if (row.Label == nullptr || row.Kernel == nullptr) return false;
    if (i != 0 && (row.TestNumber <= rows[i - 1].TestNumber || row.Group < rows[i - 1].Group)) return false;
    if (i == 0 && row.TestNumber < 1) return false;
  }
  return true;
}
