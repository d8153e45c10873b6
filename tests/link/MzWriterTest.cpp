// The MZ writer on small linked programs: the header it writes, the
// relocation table it copies, and its refusal of an entry outside the image.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "formats/MzHeader.h"
#include "link/MzWriter.h"

namespace {

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), {}};
}

uint16_t Word(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

TEST(MzWriter, HeaderAndRelocationOfALinkedProgram) {
  const MzImage image = BuildMzImage(ReadFile(TAKT_MZ_GOOD_ELF));
  const std::vector<uint8_t>& f = image.File;
  ASSERT_GE(f.size(), 64u);
  const MzHeader h = ReadMzHeader(f.data());
  EXPECT_EQ(f[0], 'M');
  EXPECT_EQ(f[1], 'Z');
  EXPECT_EQ(h.LastPageBytes, f.size() % 512);
  EXPECT_EQ(h.Pages, (f.size() + 511) / 512);
  ASSERT_EQ(h.RelocationCount, 1);
  EXPECT_EQ(image.RelocationCount, 1u);
  const uint32_t header = h.HeaderParagraphs * 16u;
  EXPECT_EQ(h.RelocationTable, 28);  // the table right after the fixed header

  // KERNELS comes first at paragraph 0, MAIN after it; CS = SS = MAIN.
  const uint16_t mainPara = h.Cs;
  EXPECT_GT(mainPara, 0);
  EXPECT_EQ(h.Ss, mainPara);
  EXPECT_EQ(h.Ip, 0);                           // Start is MAIN's first byte
  EXPECT_EQ(f[header + mainPara * 16u], 0xEB);  // JMP SHORT Start
  // Stack and BSS are in the extra allocation, not in the file: the
  // minimum allocation covers MAIN from the end of its file bytes up to SP.
  const uint32_t mainFileBytes = static_cast<uint32_t>(f.size() - header - mainPara * 16u);
  EXPECT_GE(h.Sp, 16384 + 100);
  EXPECT_EQ(h.MinAllocParagraphs, h.MaxAllocParagraphs);
  EXPECT_GE(h.MinAllocParagraphs * 16u, h.Sp - mainFileBytes);

  // The relocation entry names the segment word of the far pointer, which
  // holds KERNELS' paragraph (0) until the loader adds the load segment.
  const MzRelocation r = ReadMzRelocation(f.data() + h.RelocationTable, 0);
  EXPECT_EQ(r.Segment, mainPara);
  const size_t word = header + r.Segment * 16u + r.Offset;
  ASSERT_LT(word + 1, f.size());
  EXPECT_EQ(Word(f, word), 0);
  EXPECT_EQ(Word(f, word - 2), 0);  // Target's offset in KERNELS
}

TEST(MzWriter, RefusesARelocationOutsideTheImage) {
  try {
    BuildMzImage(ReadFile(TAKT_MZ_BAD_ELF));
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("outside the image"), std::string::npos) << e.what();
  }
}

TEST(MzWriter, RefusesWhatIsNotAnElfFile) {
  const std::vector<std::vector<uint8_t>> inputs = {
      {}, {'M', 'Z', 0, 0}, std::vector<uint8_t>(64, 0), {0x7f, 'E', 'L', 'F', 1, 1, 1}};
  for (const auto& input : inputs) EXPECT_THROW(BuildMzImage(input), std::runtime_error);
}

}  // namespace
