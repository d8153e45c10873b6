// takt-elf FILE.elf: what the ELF reader reads from a linked DOS program,
// as one JSON object on standard output, so that the Python tests read the
// file through the same code as the MZ writer:
//
//   {"sections": [{"name": ".kernels", "type": 1, "address": 0,
//                  "size": 55627, "bytes": "5589e5..."}, ...],
//    "symbols": {"KernelMovAxBx": [1234, ".kernels", true], ...}}
//
// "bytes" is the section's contents in hex (empty for a section without
// file bytes); a symbol is [value, section or "", global].
#include <cstdio>
#include <stdexcept>
#include <string>

#include "link/ElfFile.h"

namespace {

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: takt-elf FILE.elf\n");
    return 2;
  }
  try {
    const ElfFile elf = ElfFile::Load(argv[1]);
    std::string out = "{\"sections\": [";
    const char* separator = "";
    for (const ElfSection& s : elf.Sections()) {
      out += separator;
      separator = ",\n ";
      out += "{\"name\": " + Quoted(s.Name) + ", \"type\": " + std::to_string(s.Type) +
             ", \"address\": " + std::to_string(s.Address) + ", \"size\": " + std::to_string(s.Size) +
             ", \"bytes\": \"";
      static const char hex[] = "0123456789abcdef";
      for (uint8_t b : elf.Bytes(s)) {
        out += hex[b >> 4];
        out += hex[b & 15];
      }
      out += "\"}";
    }
    out += "],\n\"symbols\": {";
    separator = "";
    for (const auto& [name, symbol] : elf.Symbols()) {
      out += separator;
      separator = ",\n ";
      out += Quoted(name) + ": [" + std::to_string(symbol.Value) + ", " + Quoted(symbol.Section) + ", " +
             (symbol.Global ? "true" : "false") + "]";
    }
    out += "}}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "takt-elf: %s\n", e.what());
    return 1;
  }
}
