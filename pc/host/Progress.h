// What a run is doing, for a status line while it measures, as takt-pc
// sees it: the timer set faster than the BIOS's 18.2 Hz starts a timed run
// and setting it back ends it; a line the program finishes after timed runs
// is one of its report lines. With the number of report lines the program
// prints (--progress), it also says which one is being measured and about
// how long the rest will take, and once they are all out that the program
// waits for Enter.
//
// The time left: where --progress gives each line's least duration (the
// program doubles a line's timed runs until one lasts that long), the guest
// time of the line being measured follows from its last run (the next runs
// are twice as long each, up to the least duration), and a line still to
// come takes 2/ln 2 of its least duration (its last run lies anywhere from
// one to two least durations, and the runs before it add up to as much
// again); guest time becomes host time at the pace measured so far, the
// current line's own once it has run a while. Without durations, the lines
// so far at their mean pace.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/host/ScreenOutput.h"

namespace pc {

class Progress final : public ScreenListener {
 public:
  // `now` gives host time in ns; `expectedLines` 0: not known.
  // `lineSeconds`: each line's least duration in guest seconds, or empty.
  // `banner` is the text before the first timed run. `columns` gives the
  // screen's width: a line feed right after a full row without a CR is
  // the program's wrap of a long line, not its end (as for PlainWriter).
  Progress(
      unsigned expectedLines, std::vector<double> lineSeconds, std::string banner, std::function<uint64_t()> now,
      std::function<unsigned()> columns = [] { return 80u; })
      : expected_(expectedLines),
        lineSeconds_(std::move(lineSeconds)),
        banner_(std::move(banner)),
        now_(std::move(now)),
        columns_(std::move(columns)) {}

  // Channel 0 of the timer was given a new count at guest time `guestNs`:
  // `fast` if it now runs faster than the BIOS rate.
  void OnTimerCount(bool fast, uint64_t guestNs);

  void OnChar(uint8_t, uint8_t) override { ++column_; }
  void OnControl(uint8_t ch) override;

  // The status text; the banner before the first timed run, the end once
  // every expected report line is out.
  std::string Text() const;

  // Host seconds left, or a negative number where there is no estimate yet.
  double SecondsLeft() const;

  // Each line's host seconds in an earlier run of the same program and
  // options (--progress-record): the current line and those to come then
  // take their share of that run, scaled by this run's pace on the lines so
  // far. Ignored unless it holds every expected line.
  void SetRecorded(std::vector<double> hostSeconds);
  // This run's host seconds per line so far; all of them once Complete().
  const std::vector<double>& LineHostSeconds() const { return lineHost_; }
  bool Complete() const { return expected_ && reports_ >= expected_; }

 private:
  double GuestSecondsOfLine(unsigned line) const;

  unsigned expected_;
  std::vector<double> lineSeconds_;
  std::string banner_;
  std::function<uint64_t()> now_;
  std::function<unsigned()> columns_;
  unsigned column_ = 0;  // characters since the last CR or line end
  unsigned reports_ = 0;
  bool timing_ = false;          // a timed run is going on
  bool timedSinceLine_ = false;  // the line being written follows timed runs
  uint64_t firstNs_ = 0;         // host time at the start of the first timed run
  uint64_t firstGuestNs_ = 0;
  uint64_t lineStartNs_ = 0;  // start of the first timed run of this line
  uint64_t lineStartGuestNs_ = 0;
  uint64_t runStartGuestNs_ = 0;
  uint64_t lastRunGuestNs_ = 0;              // the line's last finished run; 0: none yet
  uint64_t eventNs_ = 0, eventGuestNs_ = 0;  // the last timer event
  uint64_t lastReportNs_ = 0;
  std::vector<double> recorded_, lineHost_;
};

// "1 min 05 s", "42 s", "3.2 s".
std::string FormatSeconds(double seconds);

}  // namespace pc
