#include "pc/host/KeyScript.h"

#include "formats/Cp866.h"

namespace pc {
namespace {

// Scan codes of the US keyboard for the unshifted and shifted characters.
constexpr const char* kRows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
constexpr const char* kShiftedRows[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
constexpr uint8_t kRowScan[] = {0x02, 0x10, 0x1E, 0x2B};

uint8_t ScanFor(uint8_t ch) {
  switch (ch) {
    case 0x0D: return 0x1C;
    case 0x08: return 0x0E;
    case 0x1B: return 0x01;
    case 0x09: return 0x0F;
    case ' ': return 0x39;
    default: break;
  }
  if (ch >= 1 && ch <= 26) ch = uint8_t('a' + ch - 1);  // Ctrl+letter
  for (int row = 0; row < 4; ++row)
    for (int i = 0; kRows[row][i]; ++i)
      if (kRows[row][i] == ch || kShiftedRows[row][i] == ch) {
        // The bottom row starts with backslash at 2Bh, then Z at 2Ch.
        if (row == 3) return uint8_t(i == 0 ? 0x2B : 0x2C + i - 1);
        return uint8_t(kRowScan[row] + i);
      }
  return 0;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

uint16_t KeyWordFor(uint8_t ch) { return uint16_t(ScanFor(ch) << 8 | ch); }

size_t AppendTypedKey(const std::string& bytes, size_t at, std::vector<uint16_t>& keys, size_t& invalid) {
  const unsigned char c = static_cast<unsigned char>(bytes[at]);
  if (c < 0x80) {
    keys.push_back(KeyWordFor(c));
    return 1;
  }
  const Utf8Char u = ReadUtf8AsCp866(bytes, at);
  if (u.invalid) ++invalid;
  else if (u.length != 0 && u.cp866 >= 0) keys.push_back(KeyWordFor(uint8_t(u.cp866)));
  return u.length;
}

std::vector<KeyItem> ParseKeyScript(const std::string& text, size_t* invalid) {
  std::vector<KeyItem> items;
  auto key = [&](uint8_t ch) { items.push_back({false, KeyWordFor(ch)}); };
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      if (i + 1 >= text.size()) throw std::invalid_argument("--keys: lone backslash at the end");
      const char e = text[i + 1];
      i += 2;
      switch (e) {
        case 'r': key(0x0D); break;
        case 'z': key(0x1A); break;
        case 'b': key(0x08); break;
        case 'e': key(0x1B); break;
        case 't': key(0x09); break;
        case '\\': key('\\'); break;
        case 'B': items.push_back({true, 0}); break;
        case 'x': {
          const int h = i < text.size() ? HexDigit(text[i]) : -1;
          const int l = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
          if (h < 0 || l < 0) throw std::invalid_argument("--keys: \\x needs two hex digits");
          key(uint8_t(h * 16 + l));
          i += 2;
          break;
        }
        default: throw std::invalid_argument(std::string("--keys: unknown escape \\") + e);
      }
      continue;
    }
    if (c < 0x80) {
      key(c);
      ++i;
      continue;
    }
    // A UTF-8 sequence: its character in code page 866. The text is whole,
    // so a sequence cut off at its end is as invalid as any other.
    const Utf8Char u = ReadUtf8AsCp866(text, i);
    if (u.invalid || u.length == 0) {
      if (invalid) ++*invalid;
      ++i;
      continue;
    }
    if (u.cp866 < 0) throw std::invalid_argument("--keys: a character has no code page 866 form");
    items.push_back({false, uint16_t(u.cp866)});
    i += u.length;
  }
  return items;
}

}  // namespace pc
