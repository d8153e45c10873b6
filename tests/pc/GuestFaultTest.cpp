// Guests that cannot go on, the time limit, the x87 and 386 code, and the
// instruction trace.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "tests/pc/PcRun.h"

namespace pctest {
namespace {

struct FaultCase {
  const char* letter;
  int status;
  const char* message;  // expected in the one line on stderr; "" for none
};

class GuestFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(GuestFaults, StatusAndOneClearLine) {
  const FaultCase& c = GetParam();
  const PcResult r = RunPc({"--time-limit", "0.5", Guest("FAULTS.COM"), c.letter});
  EXPECT_EQ(r.status, c.status) << r.err;
  if (*c.message) {
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  } else {
    EXPECT_EQ(r.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, GuestFaults,
                         ::testing::Values(FaultCase{"d", 126, "interrupt 00h AH=04h at 0120:"},
                                           FaultCase{"d", 126, "divide error, no handler"}, FaultCase{"h", 77, ""},
                                           FaultCase{"r", 5, ""},  // no double fault from a handled one
                                           FaultCase{"t", 4, ""},  // HLT waits for the next tick
                                           FaultCase{"u", 126, "invalid opcode at 0120:"},
                                           FaultCase{"s", 126, "unhandled interrupt 21h AH=4Ah at 0120:"},
                                           FaultCase{"b", 126, "unhandled interrupt 13h AH=00h at 0120:"},
                                           FaultCase{"k", 126, "no input can come"},
                                           FaultCase{"w", 126, "HLT with interrupts disabled"},
                                           FaultCase{"m", 126, "mode 0 is not modelled"},
                                           // The limit may fall in the ROM's tick handler as well as in the loop.
                                           FaultCase{"l", 124, "time limit of 0.5 s reached at "},
                                           FaultCase{"f", 42, ""}, FaultCase{"3", 0xA5, ""}));

TEST(GuestFaultsWhere, UnhandledServiceNamesTheIntInstruction) {
  // The address given is that of the INT instruction itself (CD 21).
  const PcResult r = RunPc({Guest("FAULTS.COM"), "s"});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, std::regex("at 0120:([0-9A-F]{4})"))) << r.err;
  const std::string com = ReadFile(Guest("FAULTS.COM"));
  const size_t off = std::stoul(m[1], nullptr, 16) - 0x100;
  ASSERT_LT(off + 1, com.size());
  EXPECT_EQ(uint8_t(com[off]), 0xCD);
  EXPECT_EQ(uint8_t(com[off + 1]), 0x21);
  EXPECT_EQ(uint8_t(com[off - 1]), 0x4A) << "MOV AH,4Ah before it";
}

TEST(Trace, EveryInstructionWithItsBytes) {
  const std::string dir = ScratchDir();
  PcResult r = RunPc({"--trace", dir + "/all", Guest("FAULTS.COM"), "x"});
  ASSERT_EQ(r.status, 200);
  std::istringstream all(ReadFile(dir + "/all"));
  std::string first;
  std::getline(all, first);
  EXPECT_EQ(
      first, "0120:0100 " + [] {  // a near call, three bytes
        const std::string com = ReadFile(Guest("FAULTS.COM"));
        EXPECT_EQ(uint8_t(com[0]), 0xE8);
        char b[12];
        std::snprintf(b, sizeof b, "%02X %02X %02X", uint8_t(com[0]), uint8_t(com[1]), uint8_t(com[2]));
        return std::string(b);
      }());
  const std::regex line(R"([0-9A-F]{4}:[0-9A-F]{4}( [0-9A-F]{2})+)");
  int lines = 1, rom = 0;
  for (std::string l; std::getline(all, l); ++lines) {
    ASSERT_TRUE(std::regex_match(l, line)) << l;
    rom += l.compare(0, 4, "F000") == 0;
  }
  EXPECT_GT(lines, 20);
  EXPECT_GT(rom, 0) << "the ROM's entry and trap slot run too";

  // Only the range asked for: the program, not the ROM.
  r = RunPc({"--trace", dir + "/range", "--trace-range", "0120:0100-0120:FFFF", Guest("FAULTS.COM"), "x"});
  ASSERT_EQ(r.status, 200);
  std::istringstream range(ReadFile(dir + "/range"));
  int inRange = 0;
  for (std::string l; std::getline(range, l); ++inRange) EXPECT_EQ(l.compare(0, 5, "0120:"), 0) << l;
  EXPECT_EQ(inRange, lines - rom);
}

}  // namespace
}  // namespace pctest
