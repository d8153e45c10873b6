#include "runtime/ExitHook.h"

extern "C" {
ExitProc ExitHook;
}

void RunExitChain() {
  while (ExitProc hook = ExitHook) {
    ExitHook = nullptr;
    hook();
  }
}
