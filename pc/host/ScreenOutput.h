// What the program puts on the screen, as a stream of events (the
// transcript and the plain stdout copy listen to it), and the final-screen
// dump.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "pc/GuestMemory.h"

namespace pc {

// The text screen's size as the BIOS data area gives it (0040:004A columns,
// 0040:0084 rows less one), brought into what the text modes show: 1 to 80
// columns, 1 to 50 rows. A guest may store anything there; the video
// service, the terminal picture and the screen dump all keep to this size,
// so nonsense gives an odd screen but never a loop without end.
struct TextScreenSize {
  unsigned columns, rows;
};
TextScreenSize ScreenSize(const GuestMemory& memory);

class ScreenListener {
 public:
  virtual ~ScreenListener() = default;
  virtual void OnChar(uint8_t ch, uint8_t attr) = 0;  // a glyph stored in a cell
  virtual void OnControl(uint8_t ch) = 0;             // teletype CR, LF, BS or BEL
  // The whole screen is about to scroll up by `lines` (fewer than its rows).
  virtual void OnScrollUp(unsigned lines) { (void)lines; }
};

// --transcript: every character in order as UTF-8, "{#XX}" before the first
// one and whenever the attribute changes, CR left out, LF as a newline, BS
// as "{BS}", BEL as "{BEL}", a literal "{" doubled.
class TranscriptWriter final : public ScreenListener {
 public:
  explicit TranscriptWriter(std::FILE* out) : out_(out) {}
  void OnChar(uint8_t ch, uint8_t attr) override;
  void OnControl(uint8_t ch) override;

 private:
  std::FILE* out_;
  int attr_ = -1;
};

// Plain UTF-8 text on stdout when there is neither a terminal nor a
// transcript: the same characters without attributes; CR and BEL left out.
// The program's own lines: a line feed without a carriage return right
// after a full row of the screen (a program that writes cell by cell wraps
// its line so) is the screen's wrap and left out, so that a line longer
// than the screen stays one line in a pipe or a file.
class PlainWriter final : public ScreenListener {
 public:
  PlainWriter(std::FILE* out, const GuestMemory& memory) : out_(out), m_(memory) {}
  void OnChar(uint8_t ch, uint8_t attr) override;
  void OnControl(uint8_t ch) override;

 private:
  std::FILE* out_;
  const GuestMemory& m_;
  unsigned column_ = 0;  // characters since the last CR or line end
};

// --screen: "size COLSxROWS cursor ROW,COL", then each text row as UTF-8
// (every cell, trailing blanks kept), then each attribute row as two
// upper-case hex digits per cell.
std::string DumpScreen(const GuestMemory& memory);

}  // namespace pc
