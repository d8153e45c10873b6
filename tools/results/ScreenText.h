// What TAKT.EXE showed, as rows of UTF-8 text, whatever form it was kept
// in: a takt-pc transcript, a takt-pc screen dump, or plain text (a saved or
// typed-in DOS screen in UTF-8 or code page 866, the text of a DOSBox screen
// dump, takt-pc's plain output, the characters as written to the screen that
// the boot image and the DOS recorder keep).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace results {

struct TextRow {
  int number;        // 1-based row of the input
  std::string text;  // UTF-8 with attribute markers and escapes resolved
};

struct ScreenText {
  std::vector<TextRow> rows;
  // Rows as a screen shows them: a line longer than the screen is wide goes
  // on in the next row. A transcript keeps each line whole.
  bool wrapped = false;
};

// Throws std::runtime_error on a screen dump whose rows are missing.
ScreenText ReadScreenText(std::string_view input);

// Code page 866 bytes as UTF-8 (the glyphs the PC shows).
std::string Cp866ToUtf8(std::string_view input);
bool IsUtf8(std::string_view input);

}  // namespace results
