#include "link/MzWriter.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "formats/MzHeader.h"
#include "link/ElfFile.h"

namespace {

// A computed header field, refused if it does not fit its word.
uint16_t Field(uint32_t value) {
  if (value > 0xFFFF) throw std::runtime_error("MZ header field out of range");
  return static_cast<uint16_t>(value);
}

}  // namespace

MzImage BuildMzImage(const std::vector<uint8_t>& elfBytes) {
  const ElfFile elf(elfBytes);
  // Symbols the linker script defines.
  const uint32_t imageSize = elf.Symbol("ImageSize"), memorySize = elf.Symbol("MemorySize");
  const uint32_t mainPara = elf.Symbol("MainPara"), entry = elf.Symbol("Start");
  const uint32_t stackTop = elf.Symbol("StackTop");

  // The load image: every loadable segment's file bytes at its load address.
  std::vector<uint8_t> image(imageSize, 0);
  for (const ElfLoadSegment& segment : elf.LoadSegments()) {
    if (segment.FileBytes == 0) continue;
    if (uint64_t{segment.LoadAddress} + segment.FileBytes > imageSize)
      throw std::runtime_error("loadable segment beyond the image size");
    const std::span<const uint8_t> from = elf.Bytes(segment);
    std::copy(from.begin(), from.end(), image.begin() + segment.LoadAddress);
  }

  // Relocation entries: the linker gathers them in the MZ table's own form.
  std::vector<uint8_t> table;
  uint32_t count = 0;
  if (const ElfSection* reloc = elf.FindSection(".mzreloc")) {
    const std::span<const uint8_t> bytes = elf.Bytes(*reloc);
    if (bytes.size() != reloc->Size || reloc->Size % kMzRelocationBytes)
      throw std::runtime_error(".mzreloc is not a list of word pairs");
    const uint8_t* entries = bytes.data();
    for (; count < reloc->Size / kMzRelocationBytes; ++count) {
      const MzRelocation r = ReadMzRelocation(entries, count);
      if (r.Segment * kParagraphBytes + r.Offset + 2 > imageSize)
        throw std::runtime_error("relocation entry " + std::to_string(count) + " patches a word outside the image");
    }
    table.assign(entries, entries + reloc->Size);
  }

  // Header: the fixed part, the relocation table, padded to a paragraph.
  const uint32_t headerBytes =
      (kMzHeaderBytes + count * kMzRelocationBytes + kParagraphBytes - 1) / kParagraphBytes * kParagraphBytes;
  const uint32_t fileBytes = headerBytes + imageSize;
  const uint32_t extraParagraphs = (memorySize - imageSize + kParagraphBytes - 1) / kParagraphBytes;
  MzHeader header{};
  header.Signature = kMzSignature;
  header.LastPageBytes = Field(fileBytes % kMzPageBytes);
  header.Pages = Field((fileBytes + kMzPageBytes - 1) / kMzPageBytes);
  header.RelocationCount = Field(count);
  header.HeaderParagraphs = Field(headerBytes / kParagraphBytes);
  header.MinAllocParagraphs = Field(extraParagraphs);
  header.MaxAllocParagraphs = Field(extraParagraphs);  // the program needs no more
  header.Ss = Field(mainPara);
  header.Sp = Field(stackTop);
  header.Ip = Field(entry);
  header.Cs = Field(mainPara);
  header.RelocationTable = kMzHeaderBytes;
  std::vector<uint8_t> out(headerBytes, 0);
  WriteMzHeader(header, out.data());
  std::memcpy(out.data() + kMzHeaderBytes, table.data(), table.size());
  out.insert(out.end(), image.begin(), image.end());

  MzImage result;
  result.File = std::move(out);
  result.RelocationCount = count;
  auto sizeOf = [&](const char* name) {
    const ElfSection* s = elf.FindSection(name);
    return s ? s->Size : 0u;
  };
  result.Segments = {{"KERNELS", sizeOf(".kernels")},
                     {"KERNELS2", sizeOf(".kernels2")},
                     {"FARTARGET", sizeOf(".fartarget")},
                     {"MAIN", stackTop}};
  return result;
}
