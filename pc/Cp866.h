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

}  // namespace pc
