// The ELF reader on the MZ writer's small linked program: what it reads,
// and its refusal of every truncated copy of the file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "link/ElfFile.h"

namespace {

TEST(ElfFile, SectionsSymbolsAndLoadSegmentsOfALinkedProgram) {
  const ElfFile elf = ElfFile::Load(TAKT_MZ_GOOD_ELF);
  // Target is a local label, the first byte of KERNELS: a RETF.
  EXPECT_EQ(elf.SectionOf("Target"), ".kernels");
  EXPECT_EQ(elf.Read(".kernels", elf.Symbol("Target"), 1), std::vector<uint8_t>{0xCB});
  EXPECT_TRUE(elf.Symbols().at("Start").Global);
  EXPECT_EQ(elf.SectionOf("MainPara"), "");  // absolute
  EXPECT_GT(elf.Symbol("MainPara"), 0u);
  EXPECT_FALSE(elf.HasSymbol("NoSuchSymbol"));
  EXPECT_THROW(elf.Symbol("NoSuchSymbol"), std::runtime_error);
  // The far pointer's relocation entry, as the linker gathered it.
  EXPECT_EQ(elf.Section(".mzreloc").Size, 4u);
  EXPECT_THROW(elf.Section(".nosuchsection"), std::runtime_error);
  EXPECT_THROW(elf.Read(".kernels", elf.Section(".kernels").Size, 1), std::runtime_error);
  ASSERT_FALSE(elf.LoadSegments().empty());
  for (const ElfLoadSegment& s : elf.LoadSegments()) EXPECT_EQ(elf.Bytes(s).size(), s.FileBytes);
}

// ld writes the section headers last, so every cut of the file loses some
// of them (and, the shorter, more of what they point to): each must be
// refused, never read past the end.
TEST(ElfFile, RefusesEveryTruncatedCopy) {
  std::ifstream in(TAKT_MZ_GOOD_ELF, std::ios::binary);
  const std::vector<uint8_t> whole{std::istreambuf_iterator<char>(in), {}};
  ASSERT_FALSE(whole.empty());
  for (size_t length = 0; length < whole.size(); length += 7) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    bool refused = false;
    try {
      ElfFile elf(std::move(cut));
    } catch (const std::runtime_error&) {
      refused = true;
    }
    EXPECT_TRUE(refused) << "a copy cut to " << length << " bytes was accepted";
  }
}

}  // namespace
