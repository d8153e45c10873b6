// The host terminal: raw mode that is always given back (exit, signals,
// crashes), the PC screen drawn with ANSI SGR colours and UTF-8, and typed
// bytes turned into PC key words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/GuestMemory.h"

namespace pc {

class Terminal {
 public:
  // Both stdin and stdout are terminals.
  static bool Available();

  // Raw mode (no echo, no line editing, no signals from keys: Ctrl-C comes
  // as byte 03h), screen cleared; restoring is armed for every way out.
  void Enter();
  // Puts the terminal back as it was; safe to call more than once.
  static void Restore();

  // Draws the cells that changed since the last call and places the
  // cursor; a screen taller than the terminal scrolls to keep the cursor.
  void Render(const GuestMemory& memory);
  // Last picture, cursor below it, terminal restored.
  void Finish(const GuestMemory& memory);

  // Turns typed bytes into key words; incomplete sequences stay in `bytes`.
  static void DecodeInput(std::string& bytes, std::vector<uint16_t>& keys);

  // SGR parameters for a PC text attribute, e.g. "0;37;40".
  static std::string SgrFor(uint8_t attr);

 private:
  std::vector<uint16_t> shown_;
  unsigned rows_ = 0, cols_ = 0;
  unsigned visible_ = 0, top_ = 0;  // the window of PC rows on the terminal
  int lastAttr_ = -1;
  bool entered_ = false;
};

}  // namespace pc
