// A linked ELF file of the DOS link (32-bit, little-endian, i386), as the
// MZ writer, takt-elf and the tests read it: its sections with their bytes,
// its loadable segments and its symbols.
//
// The linker script gives every segment of the program a section whose
// addresses start at 0, so a section's address is an offset in its segment
// and a symbol's value is its offset in the segment that holds it; the
// paragraph symbols (MainPara, KernelsPara...) are absolute.
//
// Every field is read with a bounds check: the input is a file, and a
// truncated or foreign one is refused with a message naming what is wrong.
#pragma once
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

struct ElfSection {
  std::string Name;
  uint32_t Type;     // SHT_PROGBITS, SHT_NOBITS, SHT_SYMTAB...
  uint32_t Address;  // offset in its segment
  uint32_t Offset;   // in the file
  uint32_t Size;
  uint32_t Link;
};

// A loadable program header: FileBytes bytes from Offset in the file, to be
// placed at LoadAddress in the image (its physical address).
struct ElfLoadSegment {
  uint32_t Offset;
  uint32_t LoadAddress;
  uint32_t FileBytes;
};

struct ElfSymbol {
  uint32_t Value;
  std::string Section;  // "" for an absolute or undefined symbol
  bool Global;
};

class ElfFile {
 public:
  // Throws std::runtime_error if the bytes are not such an ELF file or any
  // header, table or string lies outside them.
  explicit ElfFile(std::vector<uint8_t> bytes);
  // The same from a file; also throws if it cannot be read.
  static ElfFile Load(const std::string& path);

  const std::vector<ElfSection>& Sections() const { return sections_; }
  // nullptr if there is no section of that name.
  const ElfSection* FindSection(const std::string& name) const;
  // The same, but throws if there is none.
  const ElfSection& Section(const std::string& name) const;
  // A section's bytes in the file (none for SHT_NOBITS).
  std::span<const uint8_t> Bytes(const ElfSection& section) const;
  // `count` bytes of a section from `address`, an offset in its segment;
  // throws if the section is missing or they lie outside it.
  std::vector<uint8_t> Read(const std::string& section, uint32_t address, size_t count) const;

  const std::vector<ElfLoadSegment>& LoadSegments() const { return loadSegments_; }
  // A loadable segment's bytes in the file.
  std::span<const uint8_t> Bytes(const ElfLoadSegment& segment) const;

  // By name; where a global and a local symbol share a name, the global.
  const std::map<std::string, ElfSymbol>& Symbols() const { return symbols_; }
  bool HasSymbol(const std::string& name) const { return symbols_.count(name) != 0; }
  // A symbol's value; throws if the symbol is missing.
  uint32_t Symbol(const std::string& name) const;
  // The name of the section that holds a symbol ("" if none, or no symbol).
  std::string SectionOf(const std::string& name) const;
  // Sorted addresses of the labels in a section, local ones included: every
  // function and untyped symbol (NASM labels, which may also name data in
  // code), NASM's macro-local labels (..@N.name, which may mark a word
  // inside an instruction, such as a far call's segment word) left out.
  std::vector<uint32_t> CodeLabels(const std::string& section) const;

 private:
  std::vector<uint8_t> file_;
  std::vector<ElfSection> sections_;
  std::vector<ElfLoadSegment> loadSegments_;
  std::map<std::string, ElfSymbol> symbols_;
  std::map<std::string, std::vector<uint32_t>> codeLabels_;
};
