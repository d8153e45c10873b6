// Key scripts, code page 866, the transcript and screen formats, and the
// terminal's colours and key decoding.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "formats/Cp866.h"
#include "pc/GuestMemory.h"
#include "pc/host/KeyScript.h"
#include "pc/host/ScreenOutput.h"
#include "pc/host/Terminal.h"

namespace pc {
namespace {

TEST(KeyScript, EscapesAndBreak) {
  const std::vector<KeyItem> items = ParseKeyScript("3.0\\r\\z\\b\\e\\x7F\\\\\\Bq");
  std::vector<uint16_t> keys;
  int breakAt = -1;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].isBreak) breakAt = int(i);
    keys.push_back(items[i].key);
  }
  EXPECT_EQ(keys, (std::vector<uint16_t>{0x0433, 0x342E, 0x0B30, 0x1C0D, 0x2C1A, 0x0E08, 0x011B, 0x007F, 0x2B5C, 0x0000,
                                         0x1071}));
  EXPECT_EQ(breakAt, 9);
}

TEST(KeyScript, Utf8BecomesCp866) {
  const std::vector<KeyItem> items = ParseKeyScript("Жё");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].key, 0x86);
  EXPECT_EQ(items[1].key, 0xF1);
}

TEST(KeyScript, BadTextThrows) {
  for (const char* bad : {"\\", "\\y", "\\x", "\\xG0", "\xE2\x82\xAC"})
    EXPECT_THROW(ParseKeyScript(bad), std::invalid_argument) << bad;
}

// What a UTF-8 reader takes at the start of each text: the bytes of a
// character, 0 for one that its next byte may still complete, or one
// invalid byte alone, so that what follows is read as it is.
TEST(Cp866, Utf8SequencesValidOrOneByteDropped) {
  struct Case {
    const char* bytes;
    size_t length;
    bool invalid;
  } cases[] = {
      {"\xD0\xAF", 2, false},
      {"\xE2\x82\xAC", 3, false},
      {"\xF0\x9F\x98\x80", 4, false},
      {"\xD0", 0, false},
      {"\xE2\x82", 0, false},
      {"\xFF"
       "0.033",
       1, true},
      {"\xF8\x80\x80\x80", 1, true},
      {"\x80"
       "a",
       1, true},
      {"\xD0"
       "a",
       1, true},
      {"\xE2\x82"
       "a",
       1, true},
      {"\xC0\xAF", 1, true},
      {"\xE0\x80\xAF", 1, true},
      {"\xED\xA0\x80", 1, true},
      {"\xF4\x90\x80\x80", 1, true},
  };
  for (const Case& c : cases) {
    const Utf8Char u = ReadUtf8AsCp866(c.bytes, 0);
    EXPECT_EQ(u.length, c.length) << c.bytes;
    EXPECT_EQ(u.invalid, c.invalid) << c.bytes;
  }
}

TEST(Cp866, GlyphsAndBack) {
  struct Case {
    uint8_t byte;
    char32_t cp;
  } cases[] = {{0x41, U'A'}, {0x80, U'А'}, {0xAF, U'п'}, {0xE0, U'р'}, {0xEF, U'я'},  {0xF0, U'Ё'},
               {0xB3, U'│'}, {0xDB, U'█'}, {0x01, U'☺'}, {0x00, U' '}, {0xFF, 0x00A0}};
  for (const Case& c : cases) {
    EXPECT_EQ(Cp866ToUnicode(c.byte), c.cp) << int(c.byte);
    if (c.byte >= 0x20) EXPECT_EQ(UnicodeToCp866(c.cp), c.byte);
  }
  std::string s;
  AppendUtf8(s, 0x8F);
  EXPECT_EQ(s, "П");
}

std::string Captured(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
  return s;
}

TEST(Transcript, AttributeTokensControlsAndBraces) {
  std::FILE* f = std::tmpfile();
  TranscriptWriter t(f);
  t.OnChar('a', 0x07);
  t.OnChar('b', 0x07);
  t.OnChar('{', 0x1E);
  t.OnControl(0x0D);
  t.OnControl(0x0A);
  t.OnChar(0x8F, 0x1E);
  t.OnControl(0x08);
  t.OnControl(0x07);
  t.OnChar('c', 0x07);
  EXPECT_EQ(Captured(f), "{#07}ab{#1E}{{\nП{BS}{BEL}{#07}c");
  std::fclose(f);
}

TEST(PlainText, TheProgramsOwnLines) {
  // A screen 4 columns wide: a line feed without CR right after a full row
  // is the program's wrap and left out; after CR, or short of a full row,
  // it ends a line.
  std::vector<uint8_t> ram(kMemorySize);
  GuestMemory m(ram.data(), kMemorySize);
  m.SetBdaWord(bda::kColumns, 4);
  std::FILE* f = std::tmpfile();
  PlainWriter p(f, m);
  auto write = [&p](const std::string& text) {
    for (char c : text) {
      if (c == '\r' || c == '\n' || c == '\b') p.OnControl(uint8_t(c));
      else p.OnChar(uint8_t(c), 0x07);
    }
  };
  write("abcd\nefgh\nij\r\n");  // one line of 10 characters, wrapped twice
  write("abcd\r\n");            // a full row, ended by the program
  write("ab\n");                // a bare line feed short of a full row
  write("abx\bc\nz\r\n");       // Backspace takes a column back
  EXPECT_EQ(Captured(f), "abcdefghij\nabcd\nab\nabx\bc\nz\n");
  std::fclose(f);
}

TEST(ScreenDump, SizeCursorTextAttributes) {
  std::vector<uint8_t> ram(kMemorySize);
  GuestMemory m(ram.data(), kMemorySize);
  m.SetBdaWord(bda::kColumns, 80);
  m.SetBda(bda::kRowsMinus1, 1);
  m.SetBdaWord(bda::kCursorPos, 0x0103);
  for (int i = 0; i < 160; ++i) {
    m.SetByte(Linear(kVideoSeg, uint16_t(i * 2)), ' ');
    m.SetByte(Linear(kVideoSeg, uint16_t(i * 2 + 1)), 0x07);
  }
  m.SetByte(Linear(kVideoSeg, 0), 0x90);  // Р
  m.SetByte(Linear(kVideoSeg, 1), 0x4F);
  const std::string dump = DumpScreen(m);
  std::string expect = "size 80x2 cursor 1,3\nР" + std::string(79, ' ') + "\n" + std::string(80, ' ') + "\n4F";
  for (int i = 1; i < 80; ++i) expect += "07";
  expect += "\n";
  for (int i = 0; i < 80; ++i) expect += "07";
  expect += "\n";
  EXPECT_EQ(dump, expect);
}

TEST(Terminal, SgrFromPcAttributes) {
  EXPECT_EQ(Terminal::SgrFor(0x07), "0;37;40");
  EXPECT_EQ(Terminal::SgrFor(0x1E), "0;93;44");
  EXPECT_EQ(Terminal::SgrFor(0x4F), "0;97;41");
  EXPECT_EQ(Terminal::SgrFor(0x02), "0;32;40");
  EXPECT_EQ(Terminal::SgrFor(0x03), "0;36;40");
  EXPECT_EQ(Terminal::SgrFor(0x05), "0;35;40");
}

TEST(Terminal, TypedBytesBecomeKeys) {
  TerminalKeys decoder;
  std::string bytes = "1\r\x7f\x1b[A\xD0\x96\x1b[";
  std::vector<uint16_t> keys;
  decoder.Decode(bytes, keys, 0);
  EXPECT_EQ(keys, (std::vector<uint16_t>{0x0231, 0x1C0D, 0x0E08, 0x4800, 0x0086}));
  EXPECT_EQ(bytes, "\x1b[") << "an incomplete sequence waits";
  // Alt-[ and then Enter: no sequence, so three keys, and nothing swallowed.
  bytes += "\r2";
  keys.clear();
  decoder.Decode(bytes, keys, 0);
  EXPECT_EQ(keys, (std::vector<uint16_t>{KeyWordFor(0x1B), KeyWordFor('['), 0x1C0D, 0x0332}));
  EXPECT_EQ(bytes, "");
}

// An incomplete sequence waits a short while for the rest, counted from
// its last byte; then its bytes are the keys typed.
TEST(Terminal, IncompleteSequenceWaitsAShortWhile) {
  constexpr uint64_t kMsNs = 1000000;
  static_assert(TerminalKeys::kSequenceWaitNs == 50 * kMsNs, "the times below are around 50 ms");
  const uint16_t esc = KeyWordFor(0x1B), bracket = KeyWordFor('[');
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> reads;  // ms, bytes come by then
    std::vector<uint16_t> keys;
    std::string left;
  };
  const Case cases[] = {
      {"split across reads within the wait", {{0, "\x1b["}, {20, ""}, {30, "A"}}, {0x4800}, ""},
      {"Alt-[ and nothing after", {{0, "\x1b["}, {20, ""}, {60, ""}}, {esc, bracket}, ""},
      {"Alt-[ and a letter after the wait", {{0, "\x1b["}, {60, "A"}}, {esc, bracket, KeyWordFor('A')}, ""},
      {"still waiting", {{0, "\x1b[1;"}, {40, ""}}, {}, "\x1b[1;"},
      {"each byte starts the wait again", {{0, "\x1b[1"}, {40, ";"}, {80, "5"}, {120, "A"}}, {0x4800}, ""},
      {"Alt-[ 1 ~ after the wait", {{0, "\x1b[1"}, {100, "~"}}, {esc, bracket, KeyWordFor('1'), KeyWordFor('~')}, ""},
      {"a character's UTF-8 waits for its end", {{0, "\xD0"}, {100, ""}, {200, "\x96"}}, {0x0086}, ""},
  };
  for (const Case& c : cases) {
    TerminalKeys decoder;
    std::string bytes;
    std::vector<uint16_t> keys;
    for (const auto& [ms, more] : c.reads) {
      bytes += more;
      decoder.Decode(bytes, keys, uint64_t(ms) * kMsNs);
    }
    EXPECT_EQ(keys, c.keys) << c.name;
    EXPECT_EQ(bytes, c.left) << c.name;
  }
}

}  // namespace
}  // namespace pc
