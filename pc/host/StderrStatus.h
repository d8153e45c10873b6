// The status line on stderr, when stderr is a terminal and stdout is not.
// Whatever shows stdout may share that terminal (`takt-pc | tee log`), so
// the status never stands on the row the output is written on: it is drawn
// on the row below the cursor, the cursor put back where it was, and it is
// erased before any output of the program goes out, so that the row it
// held is clean when a line end of the output moves onto it. It comes back
// once the output has been quiet for a moment (another process may still
// be copying the last line onto the terminal).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pc/host/ScreenOutput.h"

namespace pc {

class StderrStatus final : public ScreenListener {
 public:
  // `write` puts bytes on the terminal; `now` gives host time in ns;
  // `columns` is the terminal's width (0: not known).
  StderrStatus(std::function<void(const std::string&)> write, std::function<uint64_t()> now, unsigned columns)
      : write_(std::move(write)), now_(std::move(now)), columns_(columns) {}

  // Shows `text` (empty: none) unless output came too recently.
  void Show(const std::string& text);
  // Takes the status away for good.
  void Clear();

  // The program writes to the screen, and so to stdout: erase first.
  void OnChar(uint8_t, uint8_t) override { BeforeOutput(); }
  void OnControl(uint8_t) override { BeforeOutput(); }

  // How long output must have been quiet before the status is drawn.
  static constexpr uint64_t kQuietNs = 100'000'000;

 private:
  void BeforeOutput();
  void Erase();

  std::function<void(const std::string&)> write_;
  std::function<uint64_t()> now_;
  unsigned columns_;
  std::string shown_;  // what the terminal shows; empty: nothing
  uint64_t lastOutputNs_ = 0;
  bool output_ = false;  // the program has written something
};

}  // namespace pc
