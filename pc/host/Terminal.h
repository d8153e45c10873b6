// The host terminal: raw mode that is always given back (exit, signals,
// crashes), the PC screen drawn with ANSI SGR colours and UTF-8, lines
// that scroll off the PC screen passed on into the terminal's scrollback,
// a status line below the picture, repainted after a resize or a stop, and
// typed bytes turned into PC key words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/GuestMemory.h"
#include "pc/host/ScreenOutput.h"

namespace pc {

class Terminal final : public ScreenListener {
 public:
  explicit Terminal(const GuestMemory& memory) : m_(memory) {}

  // Both stdin and stdout are terminals.
  static bool Available();

  // Raw mode (no echo, no line editing, no signals from keys: Ctrl-C comes
  // as byte 03h), screen cleared; restoring is armed for every way out.
  void Enter();
  // Raw mode on stdin alone, for keys typed while stdout goes elsewhere (a
  // pipe, a file); restoring is armed as for Enter. False if stdin is no
  // terminal.
  static bool EnterRawInput();
  // Puts the terminal back as it was; safe to call more than once.
  static void Restore();

  // Draws the cells that changed since the last call and places the
  // cursor; a screen taller than the terminal scrolls to keep the cursor.
  void Render();
  // Last picture, rows above the window put into the scrollback, cursor
  // below it, terminal restored.
  void Finish();
  // A line of its own below the picture (the terminal gives one row of the
  // PC screen's to it when it has no row to spare); empty: none.
  void SetStatus(const std::string& text);

  // ScreenListener: before the whole PC screen scrolls up, its top lines
  // are written on the terminal's first row and scrolled off it, into the
  // scrollback; the picture moves up with them.
  void OnChar(uint8_t, uint8_t) override {}
  void OnControl(uint8_t) override {}
  void OnScrollUp(unsigned lines) override;

  // SGR parameters for a PC text attribute, e.g. "0;37;40".
  static std::string SgrFor(uint8_t attr);

 private:
  void AppendRow(std::string& out, unsigned row);
  // Writes PC rows [first, first + n) into the scrollback.
  void PushRows(std::string& out, unsigned first, unsigned n);

  const GuestMemory& m_;
  std::vector<uint16_t> shown_;
  unsigned rows_ = 0, cols_ = 0;
  unsigned visible_ = 0, top_ = 0;  // the window of PC rows on the terminal
  int lastAttr_ = -1;
  bool entered_ = false;
  std::string status_, statusShown_;
  bool statusRow_ = false;  // a row is kept for the status line
};

// Bytes typed on the terminal to PC key words: characters as they are,
// the terminal's sequences for the arrows, Home, End, Insert and Delete as
// those keys. A terminal sends a sequence in one write, so an incomplete one
// waits only a short while for the rest: an ESC [ (Alt-[) that nothing
// follows within kSequenceWaitNs was typed, and its bytes are keys.
class TerminalKeys {
 public:
  static constexpr uint64_t kSequenceWaitNs = 50000000;

  // Decodes what it can at host time `nowNs`; what waits stays in `bytes`,
  // to which the next call's bytes are appended.
  void Decode(std::string& bytes, std::vector<uint16_t>& keys, uint64_t nowNs);
  // Bytes dropped so far as invalid UTF-8.
  size_t InvalidBytes() const { return invalid_; }

 private:
  size_t invalid_ = 0;
  size_t waiting_ = 0;  // bytes the last call left
  uint64_t waitingSince_ = 0;
};

}  // namespace pc
