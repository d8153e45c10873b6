// The status line on stderr: drawn on the row below the cursor with the
// cursor put back, erased before any output, back only once the output has
// been quiet.
#include <gtest/gtest.h>

#include <string>

#include "pc/host/StderrStatus.h"

namespace pc {
namespace {

const std::string kDraw = "\033D\033M\0337\033[B\r\033[K";
const std::string kErase = "\0337\033[B\r\033[K\0338";

struct Fixture {
  std::string written;
  uint64_t now = 1'000'000'000;
  StderrStatus status{[this](const std::string& s) { written += s; }, [this] { return now; }, 100};
};

TEST(StderrStatus, DrawnBelowTheCursorAndErasedBeforeOutput) {
  Fixture f;
  f.status.Show("timing test 1 of 31");
  EXPECT_EQ(f.written, kDraw + "timing test 1 of 31\0338");
  f.written.clear();
  f.status.Show("timing test 1 of 31");
  EXPECT_EQ(f.written, "") << "the same text is not drawn again";

  // A line of output: one erase before its first character, none after.
  f.status.OnChar('m', 7);
  f.status.OnChar('o', 7);
  f.status.OnControl(0x0A);
  EXPECT_EQ(f.written, kErase);
  f.written.clear();

  // Back only after the output has been quiet for a while.
  f.now += StderrStatus::kQuietNs - 1;
  f.status.Show("timing test 2 of 31");
  EXPECT_EQ(f.written, "");
  f.now += 1;
  f.status.Show("timing test 2 of 31");
  EXPECT_EQ(f.written, kDraw + "timing test 2 of 31\0338");
  f.written.clear();

  f.status.Clear();
  f.status.Clear();
  EXPECT_EQ(f.written, kErase) << "erased once";
  f.written.clear();
  f.status.OnChar('x', 7);
  EXPECT_EQ(f.written, "") << "nothing shown, nothing to erase";
}

TEST(StderrStatus, EmptyTextErasesAndLongTextStaysOnOneRow) {
  Fixture f;
  f.status.Show(std::string(150, 'a'));
  EXPECT_EQ(f.written, kDraw + std::string(79, 'a') + "\0338");
  f.written.clear();
  f.status.Show("");
  EXPECT_EQ(f.written, kErase);

  std::string narrow;
  StderrStatus status([&](const std::string& s) { narrow += s; }, [] { return uint64_t(0); }, 40);
  status.Show(std::string(50, 'b'));
  EXPECT_EQ(narrow, kDraw + std::string(39, 'b') + "\0338");
}

}  // namespace
}  // namespace pc
