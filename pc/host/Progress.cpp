#include "pc/host/Progress.h"

#include <cmath>
#include <cstdio>

namespace pc {

void Progress::OnTimerCount(bool fast) {
  if (fast == timing_) return;
  timing_ = fast;
  if (!fast) return;
  const uint64_t now = now_();
  if (!firstNs_) firstNs_ = now;
  if (!timedSinceLine_) lineStartNs_ = now;
  timedSinceLine_ = true;
}

void Progress::OnControl(uint8_t ch) {
  if (ch != 0x0A || !timedSinceLine_ || timing_) return;
  timedSinceLine_ = false;
  ++reports_;
  lastReportNs_ = now_();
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

std::string Progress::Text() const {
  if (!firstNs_) return banner_;
  if (expected_ && reports_ >= expected_) return "";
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
  if (expected_ && reports_ > 0) {
    // The lines so far at their mean pace, less what this one has used.
    const double perLine = double(lastReportNs_ - firstNs_) * 1e-9 / reports_;
    double left = perLine * (expected_ - reports_) - double(now - lastReportNs_) * 1e-9;
    if (left < 0) left = 0;
    s += ", about " + FormatSeconds(left) + " left";
  }
  return s;
}

}  // namespace pc
