// Runs takt-pc as a child process for the guest tests: stdin from a file
// holding `input` (empty: /dev/null), stdout and stderr captured, output
// files in a fresh folder.
#pragma once

#include <string>
#include <vector>

namespace pctest {

struct PcResult {
  int status = -1;
  std::string out, err;
  bool timedOut = false;  // killed by the harness: the run would not end
  long maxRssKiB = 0;     // the child's peak resident memory (wait4)
};

// Where the child's stdin comes from.
enum class Stdin {
  Input,    // RunSettings::input in a file ("" for /dev/null)
  Zero,     // /dev/zero: NUL bytes without end
  Endless,  // a pipe fed "x\n" without end, as by `yes x |`
};

// How the child is run, beyond its arguments.
struct RunSettings {
  std::string input;       // stdin's bytes ("" for /dev/null)
  std::string exe;         // "" for TaktPc()
  std::string stdoutPath;  // "" to capture stdout into PcResult::out
  int signal = 0;          // sent once, signalAfterMs after the start
  int signalAfterMs = 0;
  bool ignoreHangup = false;  // started with SIGHUP ignored, as by nohup
  Stdin stdinKind = Stdin::Input;
  bool stdoutReaderGone = false;  // stdout a pipe nobody reads (`| head -1` after it ended)
  bool unprivileged = false;      // run as nobody when the tests run as root, so that modes count
  int giveUpMs = 120000;          // then the child is killed and timedOut set
};

// Folder of the assembled guests and path of takt-pc, from the build.
std::string Guest(const std::string& name);
std::string TaktPc();

// A fresh scratch folder for one test's files.
std::string ScratchDir();
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);

PcResult RunPc(const std::vector<std::string>& args, const std::string& input = {});
PcResult RunPc(const std::vector<std::string>& args, const RunSettings& settings);

}  // namespace pctest
