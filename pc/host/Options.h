// takt-pc's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/models/CpuModel.h"

namespace pc {

// Which processor executes the guest: Unicorn (the default for now) or
// takt-pc's own core.
enum class Backend { Unicorn, Core };

struct Options {
  std::string program;
  std::vector<std::string> arguments;  // become the command tail
  std::optional<std::string> keys;
  std::optional<uint64_t> breakAfterMs;
  std::string transcript, screen, dosOutput, logPorts, logVectors, trace;
  bool traceRangeSet = false;
  uint32_t traceFirst = 0, traceLast = 0;  // linear, inclusive
  bool virtualClock = false;
  CpuModel cpu = CpuModel::Uniform;
  Backend backend = Backend::Unicorn;
  double mhz = 100.0;
  double timeLimit = 0;  // seconds of host time; 0 = none
  bool stats = false;
  bool noFpu = false;        // a PC without an x87
  bool strictPorts = false;  // an unmodelled port stops the run
  bool strictCpu = false;    // an instruction the processor lacks does what it does there
  bool boot = false;         // the program is a boot image
  std::string logServices;
  std::string banner;                   // on the status line until the first timed run
  unsigned progressLines = 0;           // report lines the program prints, for the status line
  std::vector<double> progressSeconds;  // each line's least duration, or empty
  std::string statsFile;                // --stats-file: the statistics into this file
  std::string progressRecord;           // --progress-record: each line's host time, read and written
  bool help = false;
  bool version = false;
};

class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Options ParseOptions(const std::vector<std::string>& args);
const char* HelpText();
const char* VersionText();

}  // namespace pc
