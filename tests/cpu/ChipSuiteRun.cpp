// Runs whole suites from a folder of gzipped JSON opcode files (a fetched
// copy of a suite, converted where it is not JSON) and prints the pass
// count per opcode file and the total.
//
//   chip-suite-run 8086|80286 DIR [STEM...]
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tests/cpu/ChipSuite.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s 8086|80286 DIR [STEM...]\n", argv[0]);
    return 2;
  }
  pc::cpu::Chip chip;
  if (std::strcmp(argv[1], "8086") == 0) {
    chip = pc::cpu::Chip::I8086;
  } else if (std::strcmp(argv[1], "80286") == 0) {
    chip = pc::cpu::Chip::I80286;
  } else {
    std::fprintf(stderr, "%s: unknown chip %s (8086 or 80286)\n", argv[0], argv[1]);
    return 2;
  }
  try {
    cpu_tests::ChipSuite suite(chip, argv[2]);
    std::vector<std::string> stems(argv + 3, argv + argc);
    if (stems.empty()) stems = suite.Files();
    long passed = 0, total = 0;
    for (const std::string& stem : stems) {
      cpu_tests::FileResult r = suite.Run(stem);
      std::printf("%-6s %6d / %6d%s\n", stem.c_str(), r.passed, r.passed + r.failed,
                  r.skipped ? (" (" + std::to_string(r.skipped) + " revoked)").c_str() : "");
      for (const std::string& f : r.failures) std::printf("    %s\n", f.c_str());
      passed += r.passed;
      total += r.passed + r.failed;
    }
    std::printf("total  %ld / %ld\n", passed, total);
    return passed == total ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 2;
  }
}
