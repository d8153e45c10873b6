// The command line, built with AddressSanitizer: good and bad options.
#include <gtest/gtest.h>

#include "pc/host/Options.h"

namespace pc {
namespace {

TEST(Options, AllValuesTaken) {
  const Options o = ParseOptions({"--keys",
                                  "3\\r",
                                  "--break-after-ms",
                                  "20",
                                  "--transcript",
                                  "t",
                                  "--screen",
                                  "s",
                                  "--dos-output",
                                  "d",
                                  "--log-ports",
                                  "p",
                                  "--log-vectors",
                                  "v",
                                  "--clock",
                                  "virtual",
                                  "--cpu",
                                  "80286",
                                  "--backend",
                                  "core",
                                  "--strict-cpu",
                                  "--mhz",
                                  "12.5",
                                  "--time-limit",
                                  "3",
                                  "--stats",
                                  "--trace",
                                  "tr",
                                  "--trace-range",
                                  "0120:0100-F000:FFFF",
                                  "PROG.EXE",
                                  "a",
                                  "--b"});
  EXPECT_EQ(*o.keys, "3\\r");
  EXPECT_EQ(*o.breakAfterMs, 20u);
  EXPECT_EQ(o.transcript, "t");
  EXPECT_EQ(o.screen, "s");
  EXPECT_EQ(o.dosOutput, "d");
  EXPECT_EQ(o.logPorts, "p");
  EXPECT_EQ(o.logVectors, "v");
  EXPECT_TRUE(o.virtualClock);
  EXPECT_EQ(o.cpu, CpuModel::I80286);
  EXPECT_EQ(o.backend, Backend::Core);
  EXPECT_TRUE(o.strictCpu);
  EXPECT_DOUBLE_EQ(o.mhz, 12.5);
  EXPECT_DOUBLE_EQ(o.timeLimit, 3);
  EXPECT_TRUE(o.stats);
  EXPECT_EQ(o.trace, "tr");
  EXPECT_TRUE(o.traceRangeSet);
  EXPECT_EQ(o.traceFirst, 0x1300u);
  EXPECT_EQ(o.traceLast, 0xFFFFFu);
  EXPECT_EQ(o.program, "PROG.EXE");
  EXPECT_EQ(o.arguments, (std::vector<std::string>{"a", "--b"})) << "options end at the program";
}

TEST(Options, DoubleDashEndsOptions) {
  const Options o = ParseOptions({"--", "--odd-name.com"});
  EXPECT_EQ(o.program, "--odd-name.com");
}

TEST(Options, BadOnesThrow) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--keys"},
      {"--clock", "wall", "P"},
      {"--cpu", "8088", "P"},
      {"--backend", "kvm", "P"},
      {"--strict-cpu", "P"},
      {"--strict-cpu", "--backend", "unicorn", "--cpu", "8086", "P"},
      {"--mhz", "0", "P"},
      {"--mhz", "fast", "P"},
      {"--time-limit", "-1", "P"},
      {"--break-after-ms", "x", "P"},
      {"--trace-range", "0120:0100", "P"},
      {"--trace-range", "0120-0130", "P"},
      {"--trace-range", "10000:0-0:0", "P"},
      {"--trace-range", "0:10000-0:0", "P"},
      {"--trace-range", ":0-0:0", "P"},
      {"--trace-range", "0:1-0:0", "P"},
      {"--progress", "2.5", "P"},
      {"--progress", "many", "P"},
      {"--progress", "3x", "P"},
      {"--progress", "x1", "P"},
      {"--progress", "1x2,", "P"},
      {"--progress", "1x0", "P"},
      {"--progress", "2x1,5", "P"},
      {"--progress", "10001x1", "P"},
      {"--stats-file", "P"},
      {"--frobnicate", "P"},
  };
  for (const auto& args : bad) EXPECT_THROW(ParseOptions(args), OptionError) << ::testing::PrintToString(args);
}

TEST(Options, ValueAttachedWithEquals) {
  const Options o = ParseOptions({"--keys=a=b", "--time-limit=2.5", "--break-after-ms=7", "--transcript=", "P"});
  EXPECT_EQ(*o.keys, "a=b") << "only the first = splits";
  EXPECT_DOUBLE_EQ(o.timeLimit, 2.5);
  EXPECT_EQ(*o.breakAfterMs, 7u);
  EXPECT_EQ(o.transcript, "");
  EXPECT_EQ(o.program, "P");
}

// Values the run could not keep: a limit that overflows the nanosecond
// count stopped the run at once, a break time wrapped to a fraction of a ms.
TEST(Options, TimesOutsideWhatARunCanKeep) {
  struct Case {
    std::vector<std::string> Args;
    const char* Message;  // part of the error
  };
  const Case cases[] = {
      {{"--time-limit", "2e10", "P"}, "--time-limit: out of range (seconds above 0, at most 1000000): 2e10"},
      {{"--time-limit", "inf", "P"}, "out of range"},
      {{"--time-limit", "nan", "P"}, "not a number"},
      {{"--time-limit", "0", "P"}, "out of range"},
      {{"--time-limit", "-3", "P"}, "out of range"},
      {{"--mhz", "-5", "P"}, "--mhz: out of range (MHz above 0, at most 1000000): -5"},
      {{"--mhz", "0", "P"}, "out of range"},
      {{"--mhz=2e6", "P"}, "out of range"},
      {{"--mhz", "-inf", "P"}, "out of range"},
      {{"--mhz", "fast", "P"}, "--mhz: not a number: fast"},
      {{"--progress", "-1", "P"}, "expected a whole number up to 10000"},
      {{"--time-limit=1000001", "P"}, "out of range"},
      {{"--break-after-ms", "18446744073710", "P"},
       "--break-after-ms: out of range (a whole number from 0 to 1000000000): 18446744073710"},
      {{"--break-after-ms", "99999999999999999999999", "P"}, "out of range"},
      {{"--break-after-ms", "-1", "P"}, "expected a whole number"},
      {{"--break-after-ms", "2.5", "P"}, "expected a whole number"},
      {{"--break-after-ms", "", "P"}, "expected a whole number"},
      {{"--stats=yes", "P"}, "--stats takes no value"},
      {{"--help=1"}, "--help takes no value"},
      {{"--frobnicate=1", "P"}, "unknown option --frobnicate"},
  };
  for (const Case& c : cases) {
    try {
      ParseOptions(c.Args);
      ADD_FAILURE() << ::testing::PrintToString(c.Args) << " accepted";
    } catch (const OptionError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos)
          << ::testing::PrintToString(c.Args) << ": " << e.what();
    }
  }
  // The ends of the ranges are kept.
  EXPECT_DOUBLE_EQ(ParseOptions({"--time-limit", "1000000", "P"}).timeLimit, 1e6);
  EXPECT_EQ(*ParseOptions({"--break-after-ms", "1000000000", "P"}).breakAfterMs, 1000000000u);
  EXPECT_EQ(*ParseOptions({"--break-after-ms", "0", "P"}).breakAfterMs, 0u);
}

TEST(Options, Help) {
  EXPECT_TRUE(ParseOptions({"--help"}).help);
  EXPECT_TRUE(ParseOptions({"-h"}).help);
  EXPECT_TRUE(ParseOptions({"--version"}).version) << "no program needed";
  EXPECT_EQ(ParseOptions({"--progress", "31", "P"}).progressLines, 31u);
  const Options plan = ParseOptions({"--progress", "1x2,2x1,1x0.5", "P"});
  EXPECT_EQ(plan.progressLines, 4u);
  EXPECT_EQ(plan.progressSeconds, (std::vector<double>{2, 1, 1, 0.5}));
  EXPECT_EQ(ParseOptions({"--stats-file", "S", "P"}).statsFile, "S");
  // The usage and its examples come first, the details after.
  const std::string help = HelpText();
  EXPECT_EQ(help.rfind("usage: takt-pc", 0), 0u);
  EXPECT_LT(help.find("takt-pc build/TAKT.EXE"), help.find("Options:"));
  EXPECT_NE(help.find("from 0 to 1000000000"), std::string::npos) << "the ranges are stated";
  EXPECT_NE(help.find("at most 1000000."), std::string::npos);
}

}  // namespace
}  // namespace pc
