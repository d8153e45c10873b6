// takt-results: what TAKT.EXE showed, as a JSON or CSV results file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tools/results/ResultsFile.h"

namespace {

constexpr int kBadInput = 1, kUsage = 2, kIoError = 3;

constexpr const char* kUsageText =
    "usage: takt-results [options] INPUT OUTPUT\n"
    "\n"
    "Reads what TAKT.EXE showed and writes its report lines as a results file.\n"
    "\n"
    "  INPUT   a takt-pc transcript (--transcript), a takt-pc screen dump\n"
    "          (--screen), or plain screen text: takt-pc's piped output, a\n"
    "          DOSBox or real DOS screen saved or typed in, UTF-8 or code\n"
    "          page 866, rows wrapped at 80 columns are joined back; - reads\n"
    "          standard input\n"
    "  OUTPUT  NAME.json (an object with \"machine\" and \"tests\") or NAME.csv\n"
    "          (a header row, then one row per test); - writes standard output,\n"
    "          JSON unless --format names CSV\n"
    "\n"
    "options (--name VALUE or --name=VALUE):\n"
    "  --machine TEXT   what the machine is, e.g. \"486DX2-66, MS-DOS 6.22\"\n"
    "  --clock C        takt-pc's clock (real or virtual)\n"
    "  --cpu MODEL      takt-pc's processor model\n"
    "  --mhz F          takt-pc's clock rate\n"
    "  --lost-ticks N   the timer ticks takt-pc reported lost in the run (its\n"
    "                   --stats, irq0 lost); null for any other machine\n"
    "  --format F       json or csv, instead of OUTPUT's extension\n"
    "  --partial        write the lines of a run that did not finish\n"
    "  -h, --help       this text\n"
    "  --version        the version\n"
    "\n"
    "Each test has number (1 up), group (the heading), group_en, label (as\n"
    "printed), label_en, and the printed figures as numbers: rate and error\n"
    "(instructions per second), error_percent and clocks_percent. The file\n"
    "also says whether the calibration check holds (calibration_holds: the\n"
    "second line's rate within its printed +- of the first line's; null without\n"
    "both lines). Where it does not, or ticks were lost, the figures are\n"
    "disturbed or too low.\n"
    "\n"
    "exit status: 0 written; 1 the input is no run's report, or holds a figure\n"
    "too large for a number (the message names the line; nothing is written);\n"
    "2 bad command line; 3 a file cannot be read or written, or OUTPUT is the\n"
    "INPUT file (nothing is written).\n";

struct Arguments {
  std::string input, output, format;
  results::Machine machine;
  bool partial = false;
};

[[noreturn]] void Usage(const std::string& message) {
  std::cerr << "takt-results: " << message << "\n"
            << "try takt-results --help\n";
  std::exit(kUsage);
}

Arguments Parse(int argc, char** argv) {
  Arguments a;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    bool hasValue = false;
    if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
      hasValue = true;
    }
    auto next = [&]() -> std::string {
      if (hasValue) return value;
      if (i + 1 >= argc) Usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsageText;
      std::exit(0);
    } else if (arg == "--version") {
      std::cout << "takt-results 1.0\n";
      std::exit(0);
    } else if (arg == "--machine") {
      a.machine.description = next();
    } else if (arg == "--clock") {
      a.machine.clock = next();
    } else if (arg == "--cpu") {
      a.machine.cpu = next();
    } else if (arg == "--mhz") {
      const std::string text = next();
      char* end = nullptr;
      const double mhz = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !(mhz > 0) || !std::isfinite(mhz))
        Usage("--mhz takes a positive number, not " + text);
      a.machine.mhz = mhz;
    } else if (arg == "--lost-ticks") {
      const std::string text = next();
      errno = 0;
      const unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
      if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || errno)
        Usage("--lost-ticks takes a whole number, not " + text);
      a.machine.lostTicks = n;
    } else if (arg == "--format") {
      a.format = next();
      if (a.format != "json" && a.format != "csv") Usage("--format is json or csv, not " + a.format);
    } else if (arg == "--partial") {
      a.partial = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      Usage("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) Usage("give INPUT and OUTPUT");
  a.input = positional[0];
  a.output = positional[1];
  if (a.format.empty()) {
    auto endsWith = [&](const char* ext) {
      const std::string e = ext;
      return a.output.size() > e.size() && a.output.compare(a.output.size() - e.size(), e.size(), e) == 0;
    };
    if (endsWith(".json") || a.output == "-") a.format = "json";
    else if (endsWith(".csv")) a.format = "csv";
    else Usage("OUTPUT must end in .json or .csv (or give --format): " + a.output);
  }
  return a;
}

[[noreturn]] void CannotRead(const std::string& path, const char* why) {
  std::cerr << "takt-results: cannot read " << path << ": " << why << "\n";
  std::exit(kIoError);
}

// The input, read whole; refused before anything is written where OUTPUT is
// the same file (the results would replace the run's text) or it is a
// directory.
std::string ReadInput(const std::string& path, const std::string& output) {
  const int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat in {};
  if (fd < 0 || fstat(fd, &in) != 0) CannotRead(path, std::strerror(errno));
  if (S_ISDIR(in.st_mode)) CannotRead(path, "it is a directory");
  struct stat out {};
  if (output != "-" && stat(output.c_str(), &out) == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino) {
    std::cerr << "takt-results: " << output << " is the input file" << (path == "-" ? " (standard input)" : "")
              << ": the results would replace it\n";
    std::exit(kIoError);
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) CannotRead(path, std::strerror(errno));
    if (n == 0) break;
    text.append(buffer, size_t(n));
  }
  if (fd != STDIN_FILENO) close(fd);
  return text;
}

// Writes the whole file or nothing: a temporary beside it, renamed at the end.
void WriteOutput(const std::string& path, const std::string& text) {
  if (path == "-") {
    std::cout << text << std::flush;
    if (!std::cout) {
      std::cerr << "takt-results: cannot write standard output\n";
      std::exit(kIoError);
    }
    return;
  }
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  auto fail = [&](const char* what) {
    std::cerr << "takt-results: cannot " << what << " " << path << ": " << std::strerror(errno) << "\n";
    if (fd >= 0) unlink(temporary.c_str());
    std::exit(kIoError);
  };
  if (fd < 0) fail("write");
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write");
    }
    done += size_t(n);
  }
  if (fchmod(fd, 0644) != 0 || close(fd) != 0) fail("write");
  if (rename(temporary.c_str(), path.c_str()) != 0) fail("write");
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments a = Parse(argc, argv);
  const std::string input = ReadInput(a.input, a.output);
  results::Results found;
  try {
    found = results::ReadResults(results::ReadScreenText(input), a.partial);
  } catch (const std::runtime_error& e) {
    std::cerr << "takt-results: " << a.input << ": " << e.what() << "\n";
    return kBadInput;
  }
  WriteOutput(a.output, a.format == "json" ? results::ToJson(found, a.machine) : results::ToCsv(found, a.machine));
  if (found.calibrationHolds == false)
    std::cerr << "takt-results: " << a.input
              << ": the calibration check fails (the second line's rate is not the first's within its +-): the "
                 "run was disturbed and its figures are suspect\n";
  return 0;
}
