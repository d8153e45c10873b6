#include "formats/Cp866.h"

namespace pc {
namespace {

constexpr char16_t kLow[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
                               0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
                               0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

constexpr char16_t kBox[48] = {0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563,
                               0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C,
                               0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
                               0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
                               0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580};

constexpr char16_t kHigh[16] = {0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
                                0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

}  // namespace

char32_t Cp866ToUnicode(uint8_t b) {
  if (b < 0x20) return kLow[b];
  if (b < 0x7F) return b;
  if (b == 0x7F) return 0x2302;
  if (b < 0xB0) return 0x0410 + (b - 0x80);  // А..Я, а..п
  if (b < 0xE0) return kBox[b - 0xB0];
  if (b < 0xF0) return 0x0440 + (b - 0xE0);  // р..я
  return kHigh[b - 0xF0];
}

void AppendUtf8Codepoint(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

void AppendUtf8(std::string& out, uint8_t byte) { AppendUtf8Codepoint(out, Cp866ToUnicode(byte)); }

int UnicodeToCp866(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return int(cp);
  if (cp < 0x20) return int(cp);  // control characters pass as they are
  for (int b = 0x80; b < 0x100; ++b)
    if (Cp866ToUnicode(uint8_t(b)) == cp) return b;
  return -1;
}

Utf8Char ReadUtf8AsCp866(const std::string& bytes, size_t at) {
  const unsigned char c = static_cast<unsigned char>(bytes[at]);
  if (c < 0x80) return {1, UnicodeToCp866(c)};
  const Utf8Char bad{1, -1, true};
  const size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (len == 0) return bad;
  // The second byte's range also rules out overlong forms, surrogates and
  // what lies beyond U+10FFFF.
  const unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  char32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if (at + k >= bytes.size()) return {0, -1};
    const unsigned char b = static_cast<unsigned char>(bytes[at + k]);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return bad;
    cp = cp << 6 | (b & 0x3F);
  }
  return {len, UnicodeToCp866(cp)};
}

}  // namespace pc
