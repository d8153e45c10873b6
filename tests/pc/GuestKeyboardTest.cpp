// INT 16h with scripted keys, keys from stdin, Ctrl-Break in the key
// stream and after a time, and a wait for a key that can never come.
#include <gtest/gtest.h>

#include "tests/pc/PcRun.h"

namespace pctest {
namespace {

struct KeyCase {
  const char* name;
  const char* keys;
  const char* tail;
  int status;
  const char* output;   // Keys.com: shift flags, then poll mark and key word per read
  bool warned = false;  // the one warning of invalid UTF-8 on stderr
};

constexpr const char* kInvalidUtf8Warning = "is not valid UTF-8: each byte that starts no character was dropped";

class ScriptedKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ScriptedKeys, ReadPollStoreAndBreak) {
  const KeyCase& c = GetParam();
  const std::string dir = ScratchDir();
  std::vector<std::string> args = {"--dos-output", dir + "/dos", "--keys", c.keys, Guest("KEYS.COM")};
  if (*c.tail) args.push_back(c.tail);
  const PcResult r = RunPc(args);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(ReadFile(dir + "/dos"), c.output);
  EXPECT_EQ(r.err.find(kInvalidUtf8Warning) != std::string::npos, c.warned) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptedKeys,
                         ::testing::Values(
                             // 05h stored 1234h first; AH=02h leaves AH as it was.
                             KeyCase{"Plain", "aq", "", 0, "S0200 p1234 p1E61 p1071 "},
                             KeyCase{"Escapes", "\\r\\z\\b\\e\\t\\\\\\x41q", "", 0,
                                     "S0200 p1234 p1C0D p2C1A p0E08 p011B p0F09 p2B5C p1E41 p1071 "},
                             // Ctrl-Break met by the poll: INT 1Bh, then the key 0000h.
                             KeyCase{"BreakInStream", "a\\B\\rq", "", 0, "S0200 p1234 p1E61 <B>p0000 p1C0D p1071 "},
                             KeyCase{"ExtendedFunctions", "\xD0\xAFq", "x", 0, "S0000 p1234 p009F p1071 "},
                             KeyCase{"KeysUsedUp", "a", "", 126, "S0200 p1234 p1E61 ."},
                             // Bytes that start no UTF-8 character (FFh, a lead byte cut off
                             // by the next key) are dropped one by one, the keys after them
                             // typed.
                             KeyCase{"InvalidUtf8",
                                     "a\xff\xd0"
                                     "b\xe2\x82q",
                                     "", 0, "S0200 p1234 p1E61 p3062 p1071 ", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The key words Keys.com printed, without its poll marks (whether a key
// from stdin was there yet when it polled depends on the host).
std::string KeyWords(const std::string& output) {
  std::string words;
  for (size_t i = 0; i + 5 <= output.size(); ++i)
    if ((output[i] == 'p' || output[i] == '.') && output[i + 5] == ' ') {
      words += output.substr(i + 1, 4) + " ";
      i += 5;
    }
  return words;
}

struct StdinCase {
  const char* name;
  const char* input;
  const char* keys;  // key words read, after the 1234h stored first
  bool warned = false;
};

class KeysFromStdin : public ::testing::TestWithParam<StdinCase> {};

TEST_P(KeysFromStdin, ReadAsTyped) {
  const StdinCase& c = GetParam();
  const std::string dir = ScratchDir();
  const PcResult r = RunPc({"--dos-output", dir + "/dos", Guest("KEYS.COM")}, c.input);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(KeyWords(ReadFile(dir + "/dos")), std::string("1234 ") + c.keys);
  const size_t warning = r.err.find(kInvalidUtf8Warning);
  EXPECT_EQ(warning != std::string::npos, c.warned) << r.err;
  if (c.warned) EXPECT_EQ(r.err.find(kInvalidUtf8Warning, warning + 1), std::string::npos) << "said twice: " << r.err;
}

INSTANTIATE_TEST_SUITE_P(Table, KeysFromStdin,
                         ::testing::Values(
                             // CR, LF and CR LF are each one Enter; LF CR is two.
                             StdinCase{"LineEnds", "a\r\nb\nc\rd\n\rq",
                                       "1E61 1C0D 3062 1C0D 2E63 1C0D 2064 1C0D 1C0D 1071 "},
                             // UTF-8 typed as code page 866 (Я is 9Fh); a sign without a CP866
                             // byte is dropped; Esc and Ctrl-C are keys like any other.
                             StdinCase{"Utf8AndControls", "\xD0\xAF\xE2\x82\xAC\x1b\x03q", "009F 011B 2E03 1071 "},
                             // An invalid byte is dropped alone: the figure after FFh and the
                             // Enter after it arrive whole; a lead byte whose next byte is no
                             // continuation, a lone continuation byte and an overlong form
                             // alike. One warning for them all.
                             StdinCase{"InvalidLeadByte",
                                       "\xff"
                                       "0.033\rq",
                                       "0B30 342E 0B30 0433 0433 1C0D 1071 ", true},
                             StdinCase{"InvalidInALine",
                                       "a\xff"
                                       "b\r\xd0"
                                       "c\x80\xc0\xafq",
                                       "1E61 3062 1C0D 2E63 1071 ", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeysFromStdinEnd, WaitingAfterTheLastKeyIs126) {
  const PcResult r = RunPc({Guest("KEYS.COM")}, "a");
  EXPECT_EQ(r.status, 126);
  EXPECT_NE(r.err.find("stdin at its end"), std::string::npos) << r.err;
}

TEST(KeysFromStdinEnd, KeysOptionLeavesStdinUnread) {
  const std::string dir = ScratchDir();
  const PcResult r = RunPc({"--dos-output", dir + "/dos", "--keys", "q", Guest("KEYS.COM")}, "ab");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(KeyWords(ReadFile(dir + "/dos")), "1234 1071 ");
}

TEST(ScriptedKeysErrors, WaitingForAKeyThatCannotCome) {
  const PcResult r = RunPc({"--keys", "a", Guest("KEYS.COM")});
  EXPECT_EQ(r.status, 126);
  EXPECT_NE(r.err.find("waits for a key (interrupt 16h AH=00h at 0120:"), std::string::npos) << r.err;
}

TEST(ScriptedKeysErrors, BadEscapeIsOwnError) {
  for (const char* keys : {"\\q", "\\x4", "abc\\"}) {
    const PcResult r = RunPc({"--keys", keys, Guest("KEYS.COM")});
    EXPECT_EQ(r.status, 125) << keys;
    EXPECT_NE(r.err.find("--keys"), std::string::npos) << r.err;
  }
}

TEST(CtrlBreak, AfterMillisecondsThroughTheKeyboardInterrupt) {
  // Break.com waits with interrupts on for INT 1Bh, then expects the key
  // 0000h and the BIOS break flag: status 55.
  for (const char* clock : {"virtual", "real"}) {
    const PcResult r = RunPc({"--clock", clock, "--break-after-ms", "20", "--time-limit", "20", Guest("BREAK.COM")});
    EXPECT_EQ(r.status, 55) << clock << ": " << r.err;
  }
}

TEST(CtrlBreak, VirtualTimeOfTheBreakIsExact) {
  // The break comes at 20 ms of guest time: at 100 MHz uniform, the run
  // ends a little after 2000000 cycles.
  const PcResult r = RunPc({"--clock", "virtual", "--stats", "--break-after-ms", "20", Guest("BREAK.COM")});
  ASSERT_EQ(r.status, 55);
  const size_t at = r.err.find("cycles ");
  ASSERT_NE(at, std::string::npos);
  const double cycles = std::stod(r.err.substr(at + 7));
  EXPECT_GE(cycles, 2000000);
  EXPECT_LT(cycles, 2001000);
}

}  // namespace
}  // namespace pctest
