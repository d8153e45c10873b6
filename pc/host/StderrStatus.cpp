#include "pc/host/StderrStatus.h"

#include <algorithm>

namespace pc {
namespace {

// IND then RI: a row exists below the cursor (at the bottom the screen
// scrolls up one), the cursor on its own row and column again.
const char kRowBelow[] = "\033D\033M";
// Save the cursor, go to the start of the row below and clear it; the text
// follows, then the cursor is put back.
const char kToRowBelow[] = "\0337\033[B\r\033[K";
const char kBack[] = "\0338";

}  // namespace

void StderrStatus::Show(const std::string& text) {
  if (text == shown_) return;
  if (output_ && now_() - lastOutputNs_ < kQuietNs) return;
  if (text.empty()) {
    Erase();
    return;
  }
  // One column short of the width: a full row would wrap onto the next.
  const size_t width = columns_ > 1 ? std::min<size_t>(columns_ - 1, 79) : 79;
  write_(std::string(kRowBelow) + kToRowBelow + text.substr(0, width) + kBack);
  shown_ = text;
}

void StderrStatus::Clear() { Erase(); }

void StderrStatus::BeforeOutput() {
  Erase();
  output_ = true;
  lastOutputNs_ = now_();
}

void StderrStatus::Erase() {
  if (shown_.empty()) return;
  write_(std::string(kToRowBelow) + kBack);
  shown_.clear();
}

}  // namespace pc
