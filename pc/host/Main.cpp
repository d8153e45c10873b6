// takt-pc: runs a DOS program on the emulated PC.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pc/Machine.h"
#include "pc/PcError.h"
#include "pc/host/Options.h"
#include "pc/host/OutputFiles.h"
#include "pc/services/BootDisk.h"
#include "pc/services/Loader.h"

namespace {

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pc;
  // A reader that goes away (`takt-pc X | head -1`) is a failed write like
  // any other: reported with 125, every other file still written. SIGPIPE
  // would end the process silently in the middle of a line.
  signal(SIGPIPE, SIG_IGN);
  Options options;
  try {
    options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const OptionError& e) {
    std::fprintf(stderr, "takt-pc: %s\n", e.what());
    return status::kOwnError;
  }
  if (options.help) {
    std::fputs(HelpText(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "takt-pc: cannot write standard output: %s\n", std::strerror(errno));
      return status::kOwnError;
    }
    return 0;
  }
  if (options.version) {
    std::fputs(VersionText(), stdout);
    return 0;
  }
  LoadRequest request;
  std::unique_ptr<BootDisk> disk;
  if (options.boot) {
    try {
      disk = std::make_unique<BootDisk>(options.program);
    } catch (const LoadError& e) {
      std::fprintf(stderr, "takt-pc: %s: %s\n", options.program.c_str(), e.what());
      return status::kOwnError;
    }
  } else {
    try {
      ReadProgramFile(options.program, request, options.timeLimit);
    } catch (const LoadTimedOut& e) {
      std::fprintf(stderr, "takt-pc: %s: %s\n", options.program.c_str(), e.what());
      return status::kTimeLimit;
    } catch (const LoadError& e) {
      std::fprintf(stderr, "takt-pc: %s: %s\n", options.program.c_str(), e.what());
      return status::kOwnError;
    }
    const std::string name = Upper(BaseName(options.program));
    request.dosPath = "C:\\" + name;
    for (size_t i = 0; i < options.arguments.size(); ++i) {
      if (i) request.commandTail += ' ';
      request.commandTail += options.arguments[i];
    }
  }
  try {
    OutputFiles files(options);
    Machine machine(options, files);
    try {
      if (disk) machine.Boot(*disk);
      else machine.Load(request);
    } catch (const LoadError& e) {
      std::fprintf(stderr, "takt-pc: %s: %s\n", options.program.c_str(), e.what());
      return status::kOwnError;
    }
    return machine.Run();
  } catch (const PcError& e) {
    std::fprintf(stderr, "takt-pc: %s\n", e.what());
    return e.Status();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "takt-pc: %s\n", e.what());
    return status::kOwnError;
  }
}
