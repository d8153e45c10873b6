#include "driver/Catalogue.h"

#include "driver/CatalogueTable.h"
#include "driver/DriverState.h"
#include "driver/KernelCall.h"
#include "driver/MeasureAndReport.h"
#include "runtime/Console.h"

const char* const GroupHeadings[CatalogueGroupCount] = {
#define HEADING(number, heading, headingEn) heading,
    CATALOGUE_GROUPS(HEADING)
#undef HEADING
};

void WalkCatalogue(const CatalogueRow* rows, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    const CatalogueRow& row = rows[i];
    if (i == 0 || row.Group != rows[i - 1].Group) {
      if (row.Group == JumpGroup) MinDuration = Real48FromExtended(Real48ToExtended(MinDuration) * 3.0L);
      ConsoleSetColor(ColorRed);
      ConsoleWriteString(GroupHeadings[row.Group - 1]);
      ConsoleWriteLine();
      ConsoleSetColor(ColorLightGrey);
    }
    CurrentKernel = *row.Kernel;
    MeasureAndReport(CurrentKernel, row.Label, row.InstructionsPerPass);
  }
}
