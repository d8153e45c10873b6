// BIOS video and DOS services, and the transcript, screen and plain-output
// formats they produce.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "tests/pc/PcRun.h"

namespace pctest {
namespace {

std::vector<std::string> SplitLines(const std::string& s) {
  std::vector<std::string> lines;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class GuestServices : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ScratchDir();
    result_ = RunPc({"--transcript", dir_ + "/transcript", "--screen", dir_ + "/screen", "--dos-output", dir_ + "/dos",
                     Guest("SERVICES.COM")});
  }
  std::string dir_;
  PcResult result_;
};

TEST_F(GuestServices, EveryCheckPasses) { EXPECT_EQ(result_.status, 0) << "failed check " << result_.status; }

TEST_F(GuestServices, TranscriptHasCharactersAttributesAndControls) {
  // 09h writes AAA in 1Eh; teletype keeps the cells' attributes (xy over
  // the A's, then grey text); CR is left out, BEL and BS are named, "{"
  // doubled, TAB expanded by DOS, E0h is CP866 "р".
  EXPECT_EQ(ReadFile(dir_ + "/transcript"),
            "{#1E}AAAxy\n"
            "{#07}bell{BEL}back{BS}K\n"
            "{{Hi Z!one\n"
            "two\n"
            "a       b\xD1\x80\n");
}

TEST_F(GuestServices, ScreenDumpHasSizeCursorTextAndAttributes) {
  const std::vector<std::string> lines = SplitLines(ReadFile(dir_ + "/screen"));
  ASSERT_EQ(lines.size(), 1u + 50 + 50);
  EXPECT_EQ(lines[0], "size 80x50 cursor 41,0");
  auto text = [&](int row) { return lines[1 + row]; };
  auto attrs = [&](int row) { return lines[51 + row]; };
  // Rows 0-3, columns 0-9 scrolled up by one with 4Fh.
  EXPECT_EQ(text(0), std::string(80, ' '));
  EXPECT_EQ(text(1), "     xyA" + std::string(72, ' '));
  EXPECT_EQ(text(2), "bellbacK" + std::string(72, ' '));
  EXPECT_EQ(attrs(1).substr(0, 20), "07070707071E1E1E0707");
  std::string row3;
  for (int c = 0; c < 80; ++c) row3 += c < 10 ? "4F" : "07";
  EXPECT_EQ(attrs(3), row3);
  EXPECT_EQ(text(4), "{Hi Z!one" + std::string(71, ' '));
  EXPECT_EQ(text(40), "a       b\xD1\x80" + std::string(70, ' '));
  EXPECT_EQ(attrs(49).size(), 160u);
}

TEST_F(GuestServices, DosOutputIsRawBytes) { EXPECT_EQ(ReadFile(dir_ + "/dos"), "Hi Z!one\r\ntwo\r\na\tb\xE0\r\n"); }

// What stdout gets when no terminal shows the screen.
const char kPlainText[] = "AAAxy\nbellback\bK\n{Hi Z!one\ntwo\na       b\xD1\x80\n";

TEST(GuestServicesPlain, WithoutTranscriptStdoutGetsPlainText) {
  const PcResult r = RunPc({Guest("SERVICES.COM")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kPlainText);
}

// A file option adds an output and takes none away.
TEST_F(GuestServices, StdoutGetsPlainTextBesideTheFiles) { EXPECT_EQ(result_.out, kPlainText); }

}  // namespace
}  // namespace pctest
