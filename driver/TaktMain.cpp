// The whole run: dialogue, catalogue, final Enter. The runtime calls
// TaktMain once its start-up is done and ends with status 0 when it returns.
#include "driver/Catalogue.h"
#include "driver/DriverState.h"
#include "driver/FrequencyReader.h"
#include "runtime/Console.h"
#include "timer/Timer.h"

namespace {
constexpr long double HzPerGHz = 1000000000.0L;
}  // namespace

extern "C" void TaktMain() {
  ConsoleInit();
  InitTimer();
  ConsoleWriteLine();
  ConsoleWriteLine();
  // In the colour found on the screen: nothing sets one before the first heading.
  ConsoleWriteString("Введите частоту CPU в GHz(например, 3.066)=");
  CpuHz = ReadFrequency();
  CpuHz = Real48FromExtended(Real48ToExtended(CpuHz) * HzPerGHz);
  CalibrationPending = true;
  WalkCatalogue(CatalogueRows, CatalogueRowCount);
  // Wait for Enter, without a prompt.
  ConsoleLine line;
  ConsoleReadLine(line);
}
