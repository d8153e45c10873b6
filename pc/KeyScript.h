// The --keys text: characters typed in order, with escapes for the keys a
// command line cannot carry, and Ctrl-Break at a chosen point.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pc {

struct KeyItem {
  bool isBreak = false;
  uint16_t key = 0;  // scan code high, character low
};

// Escapes: \r Enter, \z Ctrl-Z, \b Backspace, \e Esc, \t Tab, \xHH any
// byte, \\ backslash, \B Ctrl-Break. Other characters stand for themselves
// (UTF-8 is taken to code page 866). Throws std::invalid_argument.
std::vector<KeyItem> ParseKeyScript(const std::string& text);

// The key word a PC keyboard gives for a character byte (US layout scan
// codes; 0 for characters without a key of their own).
uint16_t KeyWordFor(uint8_t ch);

}  // namespace pc
