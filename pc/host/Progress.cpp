#include "pc/host/Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pc {
namespace {

// A line still to come: its runs add up to twice its last run, which lies
// between one and two least durations, evenly on a log scale as far as
// takt-pc can know: 2 / ln 2 least durations on average.
constexpr double kLineOfLeast = 2.0 / 0.69314718055994531;
// The current line's own pace once its runs have lasted this long.
constexpr double kLinePaceAfterS = 0.05;

}  // namespace

void Progress::OnTimerCount(bool fast, uint64_t guestNs) {
  if (fast == timing_) return;
  timing_ = fast;
  const uint64_t now = now_();
  eventNs_ = now;
  eventGuestNs_ = guestNs;
  if (!fast) {
    lastRunGuestNs_ = guestNs - runStartGuestNs_;
    return;
  }
  runStartGuestNs_ = guestNs;
  if (!firstNs_) {
    firstNs_ = now;
    firstGuestNs_ = guestNs;
  }
  if (!timedSinceLine_) {
    lineStartNs_ = now;
    lineStartGuestNs_ = guestNs;
    lastRunGuestNs_ = 0;
  }
  timedSinceLine_ = true;
}

void Progress::OnControl(uint8_t ch) {
  if (ch == 0x0D) column_ = 0;
  if (ch == 0x08 && column_ > 0) --column_;
  if (ch != 0x0A) return;
  if (column_ > 0 && column_ % std::max(1u, columns_()) == 0) return;  // the program's wrap
  column_ = 0;
  if (!timedSinceLine_ || timing_) return;
  timedSinceLine_ = false;
  lastRunGuestNs_ = 0;
  ++reports_;
  const uint64_t now = now_();
  lineHost_.push_back(double(now - (lastReportNs_ ? lastReportNs_ : firstNs_)) * 1e-9);
  lastReportNs_ = now;
}

void Progress::SetRecorded(std::vector<double> hostSeconds) {
  if (hostSeconds.size() == expected_) recorded_ = std::move(hostSeconds);
}

std::string FormatSeconds(double s) {
  char b[32];
  if (s < 10) std::snprintf(b, sizeof b, "%.1f s", s);
  else if (s < 60) std::snprintf(b, sizeof b, "%.0f s", s);
  else {
    const long whole = std::lround(s);
    std::snprintf(b, sizeof b, "%ld min %02ld s", whole / 60, whole % 60);
  }
  return b;
}

double Progress::GuestSecondsOfLine(unsigned line) const {
  return line < lineSeconds_.size() ? lineSeconds_[line] * kLineOfLeast : 0;
}

double Progress::SecondsLeft() const {
  const uint64_t now = now_();
  if (lineSeconds_.empty()) {
    if (!expected_ || reports_ == 0) return -1;
    // The lines so far at their mean pace, less what this one has used.
    const double perLine = double(lastReportNs_ - firstNs_) * 1e-9 / reports_;
    return std::max(0.0, perLine * (expected_ - reports_) - double(now - lastReportNs_) * 1e-9);
  }
  const double guestSoFar = double(eventGuestNs_ - firstGuestNs_) * 1e-9;
  if (!firstNs_ || guestSoFar <= 0) return -1;
  const double pace = double(eventNs_ - firstNs_) * 1e-9 / guestSoFar;
  // The line being measured: the runs still to come after its last one.
  double current = GuestSecondsOfLine(reports_);
  double linePace = pace;
  if (timedSinceLine_ && lastRunGuestNs_) {
    const double least = reports_ < lineSeconds_.size() ? lineSeconds_[reports_] : 0;
    current = 0;
    for (double run = double(lastRunGuestNs_) * 1e-9; run > 0 && run < least;) {
      run *= 2;
      current += run;
    }
    const double lineGuest = double(eventGuestNs_ - lineStartGuestNs_) * 1e-9;
    if (lineGuest >= kLinePaceAfterS) linePace = double(eventNs_ - lineStartNs_) * 1e-9 / lineGuest;
  }
  double later = 0;
  for (unsigned line = reports_ + 1; line < lineSeconds_.size(); ++line) later += GuestSecondsOfLine(line);
  double left = current * linePace + later * pace - double(now - eventNs_) * 1e-9;
  if (!recorded_.empty()) {
    // The lines as long as in the recorded run, at this run's pace.
    double then = 0, sinceThen = 0, rest = 0;
    for (unsigned line = 0; line < reports_; ++line) {
      then += recorded_[line];
      sinceThen += lineHost_[line];
    }
    for (unsigned line = reports_ + 1; line < recorded_.size(); ++line) rest += recorded_[line];
    const double scale = then > 0 && sinceThen > 0 ? sinceThen / then : 1.0;
    // This line too: its pace can change from run to run within it.
    const uint64_t lineBegan = lastReportNs_ ? lastReportNs_ : firstNs_;
    const double thisLine = std::max(0.0, recorded_[reports_] * scale - double(now - lineBegan) * 1e-9);
    left = thisLine + rest * scale;
  }
  return std::max(0.0, left);
}

std::string Progress::Text() const {
  if (!firstNs_) return banner_;
  if (expected_ && reports_ >= expected_)
    return "takt-pc: all " + std::to_string(expected_) + " tests done; the program waits for Enter";
  const uint64_t now = now_();
  std::string s;
  if (timedSinceLine_) {
    s = "takt-pc: timing";
    if (expected_) s += " test " + std::to_string(reports_ + 1) + " of " + std::to_string(expected_);
    else s += " line " + std::to_string(reports_ + 1);
    s += " for " + FormatSeconds(double(now - lineStartNs_) * 1e-9);
  } else {
    s = "takt-pc: between timed runs";
  }
  if (const double left = SecondsLeft(); left >= 0) s += ", about " + FormatSeconds(left) + " left";
  return s;
}

}  // namespace pc
