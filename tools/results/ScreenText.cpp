#include "tools/results/ScreenText.h"

#include <cstdio>
#include <stdexcept>

#include "formats/Cp866.h"

namespace results {
namespace {

constexpr char kEndOfText = 0x1A;

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  if (!lines.empty() && lines.back().empty()) lines.pop_back();  // the final newline
  return lines;
}

// Removes the last UTF-8 character of `s`, as a Backspace takes it back.
void EraseLastChar(std::string& s) {
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s.back());
    s.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// A transcript marks attributes as {#XX}; nothing else starts that way.
bool IsTranscript(std::string_view text) {
  for (size_t i = text.find("{#"); i != std::string_view::npos; i = text.find("{#", i + 1)) {
    if (i + 4 < text.size() && IsHex(text[i + 2]) && IsHex(text[i + 3]) && text[i + 4] == '}') return true;
  }
  return false;
}

std::string ResolveTranscriptLine(std::string_view line) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    if (line[i] != '{') {
      out += line[i++];
    } else if (line.substr(i, 2) == "{{") {
      out += '{';
      i += 2;
    } else if (line.substr(i, 4) == "{BS}") {
      EraseLastChar(out);
      i += 4;
    } else if (line.substr(i, 5) == "{BEL}") {
      i += 5;
    } else if (i + 4 < line.size() && line[i + 1] == '#' && line[i + 4] == '}') {
      i += 5;
    } else {
      out += line[i++];
    }
  }
  return out;
}

// A line of plain text as the characters were written to the screen, as
// the boot image and the DOS recorder keep them: a Backspace takes the last
// character back (a typing error put right at the prompt), the bell shows
// nothing.
std::string ResolveWrittenLine(std::string_view line) {
  std::string out;
  for (char c : line) {
    if (c == '\b') EraseLastChar(out);
    else if (c != '\a') out += c;
  }
  return out;
}

// "size COLSxROWS cursor ROW,COL", as takt-pc's --screen writes it.
bool ScreenDumpRows(std::string_view firstLine, unsigned& rows) {
  unsigned cols = 0, row = 0, col = 0;
  const std::string line(firstLine);
  char end = 0;
  return std::sscanf(line.c_str(), "size %ux%u cursor %u,%u%c", &cols, &rows, &row, &col, &end) == 4;
}

}  // namespace

bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra;
    if (c < 0x80) extra = 0;
    else if (c >= 0xC2 && c <= 0xDF) extra = 1;
    else if (c >= 0xE0 && c <= 0xEF) extra = 2;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3;
    else return false;
    if (i + extra >= s.size() && extra > 0) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += 1 + extra;
  }
  return true;
}

std::string Cp866ToUtf8(std::string_view input) {
  std::string out;
  for (char c : input) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b < 0x80) out += c;  // ASCII, line ends and tabs included
    else pc::AppendUtf8(out, b);
  }
  return out;
}

ScreenText ReadScreenText(std::string_view input) {
  // A DOS text ends at Ctrl-Z; the boot image's RESULTS.TXT is filled with
  // it after the screen.
  input = input.substr(0, input.find(kEndOfText));
  const std::string text = IsUtf8(input) ? std::string(input) : Cp866ToUtf8(input);
  std::vector<std::string> lines = SplitLines(text);
  ScreenText screen;
  unsigned rows = 0;
  if (IsTranscript(text)) {
    for (size_t i = 0; i < lines.size(); ++i) screen.rows.push_back({int(i + 1), ResolveTranscriptLine(lines[i])});
  } else if (!lines.empty() && ScreenDumpRows(lines[0], rows)) {
    // The text rows follow the size line; the attribute rows after them are
    // not text.
    if (lines.size() < rows + 1)
      throw std::runtime_error("line 1: the screen dump names " + std::to_string(rows) + " rows but holds " +
                               std::to_string(lines.size() - 1));
    for (unsigned r = 0; r < rows; ++r) screen.rows.push_back({int(r + 2), lines[r + 1]});
    screen.wrapped = true;
  } else {
    for (size_t i = 0; i < lines.size(); ++i) screen.rows.push_back({int(i + 1), ResolveWrittenLine(lines[i])});
    screen.wrapped = true;
  }
  return screen;
}

}  // namespace results
