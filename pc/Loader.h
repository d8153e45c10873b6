// Loads a DOS program into guest memory as DOS does: environment, PSP with
// the command tail, the image (MZ with its relocations applied, or .COM),
// and the memory blocks around them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/GuestMemory.h"

namespace pc {

// A file that cannot be loaded: bad signature, header or relocations outside
// the file, an image that does not fit in memory. what() is one line.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ProgramKind { Mz, Com };

struct LoadRequest {
  ProgramKind kind = ProgramKind::Mz;
  std::vector<uint8_t> file;
  std::string dosPath;      // program path as DOS shows it, e.g. C:\TAKT.EXE
  std::string commandTail;  // as typed after the name, without the leading space
};

struct LoadedProgram {
  uint16_t psp = 0;
  uint16_t cs = 0, ip = 0, ss = 0, sp = 0;
  uint16_t memoryEnd = 0;  // first segment after the program's memory block
};

// Puts the program into `memory`; throws LoadError on a malformed file.
// Touches nothing outside the environment, PSP and program areas.
LoadedProgram LoadProgram(GuestMemory& memory, const LoadRequest& request);

}  // namespace pc
