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

// Reads what DOS would load of the program file at `path` into
// request.file and tells EXE from COM as DOS does, by the signature ("MZ" or
// "ZM"), whatever the name. Reads no more than a program can occupy: a COM
// file over its limit, or an EXE whose image cannot fit in memory, is refused
// before it is read whole (so /dev/zero is refused too); what follows an
// EXE's image (overlay data) is left unread. Throws LoadError, also when the
// file cannot be opened or read or is empty, or is a directory. A program
// that comes through a FIFO, a socket or a device is waited for at most
// `waitLimitS` seconds of host time in all (0: as long as it takes), then
// LoadTimedOut; opening never waits for a FIFO's writer.
void ReadProgramFile(const std::string& path, LoadRequest& request, double waitLimitS = 0);

// The program's bytes did not come within the wait ReadProgramFile allows.
class LoadTimedOut : public LoadError {
 public:
  using LoadError::LoadError;
};

// Puts the program into `memory`; throws LoadError on a malformed file.
// Touches nothing outside the environment, PSP and program areas.
LoadedProgram LoadProgram(GuestMemory& memory, const LoadRequest& request);

}  // namespace pc
