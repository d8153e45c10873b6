// The files named on the command line (--transcript, --screen, --dos-output,
// --log-ports, --log-vectors, --trace, --log-services, --stats-file) and
// standard output, opened before the machine is built and handed to it.
// Each keeps its name and the error of the first write that failed on it,
// so that takt-pc can say which file could not be written and why.
#pragma once

#include <array>
#include <cstdio>
#include <string>

#include "pc/host/Options.h"

namespace pc {

class OutputFiles {
 public:
  enum Kind { kTranscript, kScreen, kDosOutput, kPorts, kVectors, kTrace, kServices, kStats, kKinds };

  // Opens (and truncates) every file the options name; throws PcError (125).
  explicit OutputFiles(const Options& options);
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // Null when the file was not asked for.
  std::FILE* Get(Kind kind) const { return files_[kind].stream; }
  // Standard output, for what the program shows when there is no terminal.
  std::FILE* Stdout() const { return stdout_.stream; }

  // The first file (standard output included) that a write has failed on,
  // as a message naming it ("cannot write transcript F: No space left on
  // device"), or "" if none. `flush` pushes buffered data out first, so
  // that a failure still held in a buffer shows too.
  std::string WriteError(bool flush);

 private:
  struct File {
    std::FILE* stream = nullptr;
    int fd = -1;
    bool ownFd = true;  // closed with the stream (not standard output's)
    std::string path;
    const char* what = "";
    int error = 0;  // errno of the first write that failed
  };
  static bool Wrap(File& f);
  static std::string Check(File& f, bool flush);
  void CloseAll();

  std::array<File, kKinds> files_;
  File stdout_;
};

}  // namespace pc
