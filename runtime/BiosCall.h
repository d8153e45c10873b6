// The one routine through which every BIOS and DOS call goes (BiosCall.asm):
// it loads the registers from `r`, issues INT `vector`, and stores the
// registers and flags back. BiosRegisters and BiosVector are
// runtime/BiosCall.layout's. Nothing privileged of its own, so the console
// is also built for the host, where a test supplies BiosCall.
#pragma once
#include <stdint.h>

#include "runtime/BiosCall.layout.h"

extern "C" void BiosCall(BiosVector vector, BiosRegisters* r);
