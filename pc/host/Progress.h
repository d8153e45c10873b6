// What a run is doing, for a status line while it measures, as takt-pc
// sees it: the timer set faster than the BIOS's 18.2 Hz starts a timed run
// and setting it back ends it; a line the program finishes after timed runs
// is one of its report lines. With the number of report lines the program
// prints (--progress), it also says which one is being measured and about
// how long the rest will take.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pc/host/ScreenOutput.h"

namespace pc {

class Progress final : public ScreenListener {
 public:
  // `now` gives host time in ns; `expectedLines` 0: not known.
  // `banner` is the text before the first timed run.
  Progress(unsigned expectedLines, std::string banner, std::function<uint64_t()> now)
      : expected_(expectedLines), banner_(std::move(banner)), now_(std::move(now)) {}

  // Channel 0 of the timer was given a new count: `fast` if it now runs
  // faster than the BIOS rate.
  void OnTimerCount(bool fast);

  void OnChar(uint8_t, uint8_t) override {}
  void OnControl(uint8_t ch) override;

  // The status text; the banner before the first timed run, empty once
  // every expected report line is out.
  std::string Text() const;

 private:
  unsigned expected_;
  std::string banner_;
  std::function<uint64_t()> now_;
  unsigned reports_ = 0;
  bool timing_ = false;          // a timed run is going on
  bool timedSinceLine_ = false;  // the line being written follows timed runs
  uint64_t firstNs_ = 0;         // start of the first timed run
  uint64_t lineStartNs_ = 0;     // start of the first timed run of this line
  uint64_t lastReportNs_ = 0;
};

// "1 min 05 s", "42 s", "3.2 s".
std::string FormatSeconds(double seconds);

}  // namespace pc
