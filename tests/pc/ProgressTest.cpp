// The status line's time left on a fake host clock: the current line's runs
// still to come from its last run, the lines to come at 2/ln 2 of their
// least duration, guest time turned into host time at the pace so far; and
// the end, where the program waits for Enter.
#include <gtest/gtest.h>

#include <cmath>

#include "pc/host/Progress.h"

namespace pc {
namespace {

constexpr uint64_t kS = 1'000'000'000;

struct Fixture {
  uint64_t host = 5 * kS;
  uint64_t guest = 0;
  Progress progress{3, {1, 1, 3}, "banner", [this] { return host; }};

  // One timed run of `guestS` guest seconds taking `hostS` host seconds.
  void Run(double guestS, double hostS) {
    progress.OnTimerCount(true, guest);
    guest += uint64_t(guestS * kS);
    host += uint64_t(hostS * kS);
    progress.OnTimerCount(false, guest);
  }
  void Line() {
    progress.OnControl(0x0D);
    progress.OnControl(0x0A);
  }
  // `n` characters of a report line, wrapped by the program at column 80
  // (a line feed without CR).
  void LongLine(unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      progress.OnChar('x', 0x07);
      if ((i + 1) % 80 == 0) progress.OnControl(0x0A);
    }
  }
};

TEST(Progress, TimeLeftFromTheMethod) {
  Fixture f;
  EXPECT_EQ(f.progress.Text(), "banner");
  const double later = 2 / std::log(2.0);  // a line to come, per second of its least duration
  // Half the host's pace: 0.25 s of guest time in 0.125 s. This line's
  // runs to come are 0.5 and 1 s; then lines of 1 and 3 s.
  f.Run(0.25, 0.125);
  EXPECT_NEAR(f.progress.SecondsLeft(), 0.5 * (1.5 + later * (1 + 3)), 1e-6);
  // The line's own pace once it has run a while: now twice the guest time.
  f.Run(0.5, 1.0);
  const double pace = 1.125 / 0.75;
  EXPECT_NEAR(f.progress.SecondsLeft(), pace * (1 + later * 4), 1e-6);
  // Host time since the last run comes off.
  f.host += kS / 2;
  EXPECT_NEAR(f.progress.SecondsLeft(), pace * (1 + later * 4) - 0.5, 1e-6);
  f.Run(1.0, 2.0);
  f.Line();
  EXPECT_NE(f.progress.Text().find("between timed runs"), std::string::npos);
  f.Run(2.0, 1.0);
  f.LongLine(80);  // the program's wrap, then nothing on the next row yet
  EXPECT_NE(f.progress.Text().find("timing test 2 of 3"), std::string::npos) << "a wrap ends no line";
  f.Line();
  f.Run(4.0, 1.0);
  f.LongLine(170);
  f.Line();
  EXPECT_EQ(f.progress.Text(), "takt-pc: all 3 tests done; the program waits for Enter");
}

TEST(Progress, TimeLeftFromARecordedRun) {
  // The recorded run took 1, 4 and 2 s; this one is twice as fast: the
  // first line's 0.5 s against its 1 s.
  Fixture f;
  f.progress.SetRecorded({1, 4, 2});
  f.Run(0.25, 0.25);
  f.Run(0.5, 0.25);
  f.Run(1.0, 0.0);
  f.Line();
  EXPECT_EQ(f.progress.LineHostSeconds(), (std::vector<double>{0.5}));
  // Lines 2 and 3 at half their recorded 4 and 2 s, less what line 2 has
  // taken so far.
  EXPECT_NEAR(f.progress.SecondsLeft(), 3.0, 1e-6);
  f.Run(0.5, 0.5);
  EXPECT_NEAR(f.progress.SecondsLeft(), 2.5, 1e-6);
  Fixture other;
  other.progress.SetRecorded({1, 4});
  other.Run(0.25, 0.25);
  other.Run(0.5, 0.25);
  other.Run(1.0, 0.0);
  other.Line();
  EXPECT_NEAR(other.progress.SecondsLeft(), (2 / std::log(2.0)) * (1 + 3) * (0.5 / 1.75), 1e-6)
      << "a record of another number of lines is left aside";
}

}  // namespace
}  // namespace pc
