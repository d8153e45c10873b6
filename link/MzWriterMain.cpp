// takt-mz ELF EXE: writes the MZ image and prints the segment map.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "link/MzWriter.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: takt-mz INPUT.elf OUTPUT.EXE\n");
    return 2;
  }
  try {
    std::ifstream input(argv[1], std::ios::binary);
    if (!input) throw std::runtime_error(std::string("cannot open ") + argv[1]);
    std::vector<uint8_t> elf((std::istreambuf_iterator<char>(input)), {});
    MzImage image = BuildMzImage(elf);
    std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(image.File.data()), static_cast<std::streamsize>(image.File.size()));
    if (!output) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    std::printf("%s: %zu bytes, %u relocations\n", argv[2], image.File.size(), image.RelocationCount);
    for (const auto& s : image.Segments)
      std::printf("  %-10s %6u of 65536 bytes (%4.1f%%)\n", s.Name.c_str(), s.Bytes, 100.0 * s.Bytes / 65536);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "takt-mz: %s\n", e.what());
    return 1;
  }
}
