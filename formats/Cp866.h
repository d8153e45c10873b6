// Code page 866 (Cyrillic DOS) to and from Unicode. Bytes below 20h and 7Fh
// map to the glyphs that the PC's character generator shows for them.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

char32_t Cp866ToUnicode(uint8_t byte);
// Appends the UTF-8 form of the glyph of `byte`.
void AppendUtf8(std::string& out, uint8_t byte);
void AppendUtf8Codepoint(std::string& out, char32_t cp);
// The CP866 byte of a Unicode character, or -1 if it has none.
int UnicodeToCp866(char32_t cp);

// The UTF-8 sequence that starts at bytes[at]: the bytes it takes (0: cut
// off at the end of `bytes`, where the bytes so far can still become a
// character) and its CP866 byte, or -1 if it has none. A byte that starts
// no valid sequence (a lone continuation byte, a lead byte without all its
// continuation bytes, C0h, C1h, F5h-FFh, an overlong form, a surrogate,
// beyond U+10FFFF) is taken alone and `invalid`, so that what follows it is
// read as it is.
struct Utf8Char {
  size_t length;
  int cp866;
  bool invalid = false;
};
Utf8Char ReadUtf8AsCp866(const std::string& bytes, size_t at);

}  // namespace pc
