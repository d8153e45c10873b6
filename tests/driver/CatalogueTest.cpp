#include "driver/Catalogue.h"

#include <string>

#include "DriverTestSupport.h"
#include "driver/KernelCall.h"

namespace {

const FarPtr KernelA = {0x0010, 0x1000};
const FarPtr KernelB = {0x0020, 0x1000};
const FarPtr KernelC = {0x0030, 0x2000};

class CatalogueTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    CalibrationPending = true;
    fake_console::Console.Color = 7;
    // Every run is long enough at once: one kernel call per test, each
    // taking longer than the empty loop.
    fake_kernel::Kernel.Seconds = [](long double) { return CalibrationPending ? 4.0L : 8.0L; };
  }
};

// Group g's heading as the catalogue's table writes it: UTF-8 in this file,
// as the fake console gives the program's code page 866 back.
std::string Heading(int g) {
  const char* const headings[] = {
#define HEADING(number, heading, headingEn) heading,
      CATALOGUE_GROUPS(HEADING)
#undef HEADING
  };
  return headings[g - 1];
}

// Only the headings and labels of each line matter here.
std::string Headings() {
  std::string headings;
  const std::string text = fake_console::ColoredText();
  size_t at = 0;
  while ((at = text.find("[4]", at)) != std::string::npos) {
    const size_t end = text.find("\r\n", at);
    headings += text.substr(at + 3, end - at - 3) + "|";
    at = end;
  }
  return headings;
}

TEST_F(CatalogueTest, HeadingsBeforeFirstTestOfEachGroup) {
  const CatalogueRow rows[] = {
      {1, 1, "one", &KernelA, Real48FromInt32(1)},
      {2, 1, "two", &KernelB, Real48FromInt32(1)},
      {3, 2, "three", &KernelC, Real48FromInt32(2000)},
      {26, JumpGroup, "jump", &KernelA, Real48FromInt32(100)},
      {27, JumpGroup, "jump2", &KernelB, Real48FromInt32(100)},
  };
  ASSERT_TRUE(CatalogueIsWellFormed(rows, 5));
  WalkCatalogue(rows, 5);

  const std::string first = Heading(1), second = Heading(2), jumps = Heading(JumpGroup);
  const std::string text = fake_console::ColoredText();
  EXPECT_EQ(text.substr(0, text.find("one=")), "[4]" + first + "\r\n[7]");
  EXPECT_NE(text.find("\r\n[4]" + second + "\r\n[7]three="), std::string::npos);
  EXPECT_NE(text.find("\r\n[4]" + jumps + "\r\n[7]jump="), std::string::npos);
  EXPECT_EQ(Headings(), first + "|" + second + "|" + jumps + "|");
  EXPECT_EQ(fake_console::Console.Color, 7);

  // Each kernel stored into CurrentKernel and measured through it, in order;
  // MinDuration 2.0 for the calibration, 1.0 after, 3.0 from the jump group on.
  const auto& runs = fake_kernel::Kernel.Runs;
  ASSERT_EQ(runs.size(), 5u);
  const FarPtr kernels[] = {KernelA, KernelB, KernelC, KernelA, KernelB};
  const long double minDurations[] = {2, 1, 1, 3, 3};
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].Variable, &CurrentKernel);
    EXPECT_EQ(runs[i].Kernel, kernels[i]) << "test " << i;
    EXPECT_EQ(Ext(runs[i].MinDuration), minDurations[i]) << "test " << i;
  }
  EXPECT_TRUE(Real48SameBits(MinDuration, R48(3)));
}

TEST_F(CatalogueTest, EveryHeadingInOrder) {
  CatalogueRow rows[CatalogueGroupCount];
  for (uint8_t g = 1; g <= CatalogueGroupCount; ++g) rows[g - 1] = {g, g, "t", &KernelA, Real48FromInt32(1)};
  WalkCatalogue(rows, CatalogueGroupCount);
  std::string headings;
  for (int g = 1; g <= CatalogueGroupCount; ++g) headings += Heading(g) + "|";
  EXPECT_EQ(Headings(), headings);
}

TEST_F(CatalogueTest, HeadingBytesAreCodePage866) {
  EXPECT_EQ(std::string(GroupHeadings[1]), "\x8F\xE0\xAE\xE6\xA5\xE1\xE1\xAE\xE0:");  // Процессор:
}

TEST_F(CatalogueTest, EmptyCatalogueWritesNothing) {
  WalkCatalogue(nullptr, 0);
  EXPECT_EQ(fake_console::Bytes(), "");
  EXPECT_TRUE(fake_kernel::Kernel.Runs.empty());
  EXPECT_TRUE(Real48SameBits(MinDuration, R48(1)));
}

TEST(CatalogueWellFormed, RejectsRowsOutOfOrder) {
  const FarPtr k{};
  const CatalogueRow backwards[] = {{2, 1, "a", &k, {}}, {1, 1, "b", &k, {}}};
  const CatalogueRow groupBack[] = {{1, 2, "a", &k, {}}, {2, 1, "b", &k, {}}};
  const CatalogueRow noGroup[] = {{1, 8, "a", &k, {}}};
  const CatalogueRow noKernel[] = {{1, 1, "a", nullptr, {}}};
  EXPECT_FALSE(CatalogueIsWellFormed(backwards, 2));
  EXPECT_FALSE(CatalogueIsWellFormed(groupBack, 2));
  EXPECT_FALSE(CatalogueIsWellFormed(noGroup, 1));
  EXPECT_FALSE(CatalogueIsWellFormed(noKernel, 1));
}

}  // namespace
