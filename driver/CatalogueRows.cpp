// The rows of the test catalogue, one line per test in ascending test
// number, each beside the far pointer that its kernel module exports:
//
//   extern "C" const FarPtr KernelMovAxBxPointer;
//   ...
//   {3, 2, "mov ax, bx", &KernelMovAxBxPointer, Real48FromInt32(2000)},
#include "driver/Catalogue.h"
#include "kernels2/Kernels2.h"

namespace {
// Keeps the array non-empty; it is not a test and is never walked.
constexpr CatalogueRow EndOfCatalogue = {0, 0, nullptr, nullptr, {{0, 0, 0}}};
}  // namespace

constexpr CatalogueRow CatalogueRows[] = {
    {17, 5, "cmp ax, bx", &KernelCmpAxBxPointer, Real48FromInt32(1200)},
    {18, 5, "cmp ax, 0", &KernelCmpAxZeroPointer, Real48FromInt32(1200)},
    {20, 5, "mul bx {ax=5431 bx=2471}", &KernelMulBxPointer, Real48FromInt32(40)},
    {21, 5, "div bx {dx:ax=156:6784 bx=6547}", &KernelDivBxPointer, Real48FromInt32(40)},
    {22, 6, "mov es, ax", &KernelMovEsAxPointer, Real48FromInt32(1000)},
    {23, 6, "mov ax, es", &KernelMovAxEsPointer, Real48FromInt32(1000)},
    {24, 6, "mov es, Global", &KernelMovEsGlobalPointer, Real48FromInt32(1000)},
    {25, 6, "mov Global, es", &KernelMovGlobalEsPointer, Real48FromInt32(1000)},
    {26, 7, "JMP вперёд", &KernelJmpForwardPointer, Real48FromInt32(100)},
    {27, 7, "JMP назад", &KernelJmpBackwardPointer, Real48FromInt32(100)},
    {28, 7, "Удачный переход назад", &KernelTakenBackwardPointer, Real48FromInt32(100)},
    {29, 7, "Неудачный переход назад", &KernelNotTakenBackwardPointer, Real48FromInt32(100)},
    {30, 7, "Удачный переход вперёд", &KernelTakenForwardPointer, Real48FromInt32(100)},
    {31, 7, "Неудачный переход вперёд", &KernelNotTakenForwardPointer, Real48FromInt32(120)},
    EndOfCatalogue,
};

constexpr uint16_t CatalogueRowCount = sizeof(CatalogueRows) / sizeof(CatalogueRows[0]) - 1;

static_assert(CatalogueIsWellFormed(CatalogueRows, CatalogueRowCount));
