// The rows of the test catalogue, one line per test in ascending test
// number, each beside the far pointer that its kernel module exports:
//
//   extern "C" const FarPtr KernelMovAxBxPointer;
//   ...
//   {3, 2, "mov ax, bx", &KernelMovAxBxPointer, Real48FromInt32(2000)},
#include "driver/Catalogue.h"

namespace {
// Keeps the array non-empty; it is not a test and is never walked.
constexpr CatalogueRow EndOfCatalogue = {0, 0, nullptr, nullptr, {{0, 0, 0}}};
}  // namespace

constexpr CatalogueRow CatalogueRows[] = {
    EndOfCatalogue,
};

constexpr uint16_t CatalogueRowCount = sizeof(CatalogueRows) / sizeof(CatalogueRows[0]) - 1;

static_assert(CatalogueIsWellFormed(CatalogueRows, CatalogueRowCount));
