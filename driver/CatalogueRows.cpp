// The rows of the test catalogue in ascending test number, made from
// driver/Catalogue.tsv (through the generated driver/CatalogueTable.h), and
// the far pointers to their kernels, which each kernel's macro emits in
// MAIN's data (the DOS loader relocates them). A kernel's pointer is
// <Kernel>Pointer.
#include "driver/Catalogue.h"
#include "driver/CatalogueTable.h"

extern "C" {
#define KERNEL_POINTER(number, group, kernel, perPass, label, labelEn) extern const FarPtr kernel##Pointer;
CATALOGUE_TESTS(KERNEL_POINTER)
#undef KERNEL_POINTER
}

namespace {
// Keeps the array non-empty; it is not a test and is never walked.
constexpr CatalogueRow EndOfCatalogue = {0, 0, nullptr, nullptr, {{0, 0, 0}}};
}  // namespace

#define ROW(number, group, kernel, perPass, label, labelEn) \
  {number, group, label, &kernel##Pointer, Real48FromInt32(perPass)},
constexpr CatalogueRow CatalogueRows[] = {CATALOGUE_TESTS(ROW) EndOfCatalogue};
#undef ROW

constexpr uint16_t CatalogueRowCount = sizeof(CatalogueRows) / sizeof(CatalogueRows[0]) - 1;

static_assert(CatalogueIsWellFormed(CatalogueRows, CatalogueRowCount));
static_assert(CatalogueRowCount == CATALOGUE_TEST_COUNT);
