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
// (UTF-8 is taken to code page 866); a byte that starts no valid UTF-8
// character is dropped alone and counted in `invalid`. Throws
// std::invalid_argument.
std::vector<KeyItem> ParseKeyScript(const std::string& text, size_t* invalid = nullptr);

// The key word a PC keyboard gives for a character byte (US layout scan
// codes; 0 for characters without a key of their own).
uint16_t KeyWordFor(uint8_t ch);

// Appends the key of the character typed at bytes[at] (ASCII as it is,
// UTF-8 as its code page 866 character, nothing for one that has none) and
// returns the bytes it took; 0 when a UTF-8 character is not complete yet.
// A byte that starts no valid UTF-8 character is taken alone, types
// nothing and adds one to `invalid`.
size_t AppendTypedKey(const std::string& bytes, size_t at, std::vector<uint16_t>& keys, size_t& invalid);

}  // namespace pc
