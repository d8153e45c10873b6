#include "link/ElfFile.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

void Need(const std::vector<uint8_t>& file, uint64_t offset, uint64_t size, const std::string& what) {
  if (offset > file.size() || size > file.size() - offset) throw std::runtime_error("ELF file truncated in " + what);
}

template <typename T>
T At(const std::vector<uint8_t>& file, uint64_t offset, const char* what) {
  Need(file, offset, sizeof(T), what);
  T value;
  std::memcpy(&value, file.data() + offset, sizeof(T));
  return value;
}

}  // namespace

ElfFile::ElfFile(std::vector<uint8_t> bytes) : file_(std::move(bytes)) {
  const auto header = At<Elf32_Ehdr>(file_, 0, "the ELF header");
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS32 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_machine != EM_386)
    throw std::runtime_error("not a 32-bit little-endian i386 ELF file");
  if (header.e_shnum && header.e_shentsize < sizeof(Elf32_Shdr))
    throw std::runtime_error("ELF section headers too small");
  if (header.e_phnum && header.e_phentsize < sizeof(Elf32_Phdr))
    throw std::runtime_error("ELF program headers too small");

  std::vector<Elf32_Shdr> headers;
  for (unsigned i = 0; i < header.e_shnum; ++i)
    headers.push_back(At<Elf32_Shdr>(file_, header.e_shoff + uint64_t{i} * header.e_shentsize, "the section headers"));
  auto string = [&](uint32_t table, uint32_t at) {
    if (table >= headers.size()) throw std::runtime_error("ELF string table missing");
    const Elf32_Shdr& strings = headers[table];
    Need(file_, strings.sh_offset, strings.sh_size, "a string table");
    if (at >= strings.sh_size) throw std::runtime_error("ELF string outside its table");
    const char* s = reinterpret_cast<const char*>(file_.data() + strings.sh_offset + at);
    return std::string(s, strnlen(s, strings.sh_size - at));
  };
  for (const Elf32_Shdr& h : headers) {
    if (h.sh_type != SHT_NOBITS) Need(file_, h.sh_offset, h.sh_size, "a section");
    sections_.push_back(
        {string(header.e_shstrndx, h.sh_name), h.sh_type, h.sh_addr, h.sh_offset, h.sh_size, h.sh_link});
  }

  for (unsigned i = 0; i < header.e_phnum; ++i) {
    const auto p = At<Elf32_Phdr>(file_, header.e_phoff + uint64_t{i} * header.e_phentsize, "the program headers");
    if (p.p_type != PT_LOAD) continue;
    Need(file_, p.p_offset, p.p_filesz, "a loadable segment");
    loadSegments_.push_back({p.p_offset, p.p_paddr, p.p_filesz});
  }

  for (const ElfSection& table : sections_) {
    if (table.Type != SHT_SYMTAB) continue;
    for (uint32_t at = 0; at + sizeof(Elf32_Sym) <= table.Size; at += sizeof(Elf32_Sym)) {
      const auto s = At<Elf32_Sym>(file_, uint64_t{table.Offset} + at, "the symbol table");
      std::string name = string(table.Link, s.st_name);
      if (name.empty()) continue;
      const bool global = ELF32_ST_BIND(s.st_info) == STB_GLOBAL;
      const std::string where =
          s.st_shndx != SHN_UNDEF && s.st_shndx < sections_.size() ? sections_[s.st_shndx].Name : "";
      const int type = ELF32_ST_TYPE(s.st_info);
      if (name.rfind("..@", 0) != 0 && !where.empty() && (type == STT_FUNC || type == STT_NOTYPE))
        codeLabels_[where].push_back(s.st_value);
      auto it = symbols_.find(name);
      if (it == symbols_.end()) symbols_.emplace(std::move(name), ElfSymbol{s.st_value, where, global});
      else if (global && !it->second.Global) it->second = {s.st_value, where, global};
    }
  }
  for (auto& [section, labels] : codeLabels_) {
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  }
}

ElfFile ElfFile::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    return ElfFile(std::move(bytes));
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
}

const ElfSection* ElfFile::FindSection(const std::string& name) const {
  for (const ElfSection& s : sections_)
    if (s.Name == name) return &s;
  return nullptr;
}

const ElfSection& ElfFile::Section(const std::string& name) const {
  const ElfSection* s = FindSection(name);
  if (!s) throw std::runtime_error("no section " + name + " in the ELF file");
  return *s;
}

std::span<const uint8_t> ElfFile::Bytes(const ElfSection& section) const {
  if (section.Type == SHT_NOBITS) return {};
  return {file_.data() + section.Offset, section.Size};
}

std::span<const uint8_t> ElfFile::Bytes(const ElfLoadSegment& segment) const {
  return {file_.data() + segment.Offset, segment.FileBytes};
}

std::vector<uint8_t> ElfFile::Read(const std::string& section, uint32_t address, size_t count) const {
  const ElfSection* s = &Section(section);
  const std::span<const uint8_t> bytes = Bytes(*s);
  if (address < s->Address || address - s->Address > bytes.size() || count > bytes.size() - (address - s->Address))
    throw std::runtime_error("bytes outside section " + section);
  const auto first = bytes.begin() + (address - s->Address);
  return {first, first + static_cast<std::ptrdiff_t>(count)};
}

uint32_t ElfFile::Symbol(const std::string& name) const {
  auto it = symbols_.find(name);
  if (it == symbols_.end()) throw std::runtime_error("symbol " + name + " missing");
  return it->second.Value;
}

std::string ElfFile::SectionOf(const std::string& name) const {
  auto it = symbols_.find(name);
  return it == symbols_.end() ? "" : it->second.Section;
}

std::vector<uint32_t> ElfFile::CodeLabels(const std::string& section) const {
  auto it = codeLabels_.find(section);
  return it == codeLabels_.end() ? std::vector<uint32_t>{} : it->second;
}
