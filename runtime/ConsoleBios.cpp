// The console on the PC's BIOS: INT 10h writes each character with the
// current attribute at the cursor and moves the cursor itself (teletype
// output would keep the colour already on the screen); INT 16h reads keys.
#include "runtime/BiosCall.h"
#include "runtime/Console.h"
#include "runtime/LineEditor.h"
#include "runtime/RunError.h"
#include "runtime/Runtime.h"

namespace {

constexpr uint8_t DefaultAttribute = 0x07;  // light grey on black

uint8_t Attribute = DefaultAttribute;
uint8_t Page;
uint8_t Columns = 80;

// Input/output result of the last console operation; 0 is success. The BIOS
// reports no errors, so nothing sets it today, but every operation checks it.
uint16_t InOutResult;

void CheckInOut() {
  if (InOutResult) RunError(InOutResult);
}

// One INT 10h call; returns the registers as the BIOS left them.
BiosRegisters Video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  BiosRegisters r{};
  r.Ax = ax;
  r.Bx = bx;
  r.Cx = cx;
  r.Dx = dx;
  BiosCall(BiosVector::Video, &r);
  return r;
}

struct Cursor {
  uint8_t Row, Column;
};

Cursor ReadCursor() {
  const BiosRegisters r = Video(0x0300, static_cast<uint16_t>(Page << 8));
  return Cursor{static_cast<uint8_t>(r.Dx >> 8), static_cast<uint8_t>(r.Dx)};
}

void PlaceCursor(Cursor c) {
  Video(0x0200, static_cast<uint16_t>(Page << 8), 0, static_cast<uint16_t>(c.Row << 8 | c.Column));
}

// Line ends, Backspace and the bell go through BIOS teletype output, which
// moves the cursor and scrolls the screen at the bottom as the BIOS does.
void Teletype(Cursor& c, char ch) {
  PlaceCursor(c);
  Video(static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(ch)), static_cast<uint16_t>(Page << 8 | Attribute));
  c = ReadCursor();
}

void Put(Cursor& c, char ch) {
  switch (ch) {
    case '\b':
      if (c.Column == 0 && c.Row > 0) {  // back over a wrapped line end
        --c.Row;
        c.Column = static_cast<uint8_t>(Columns - 1);
        return;
      }
      Teletype(c, ch);
      return;
    case '\r':
    case '\n':
    case '\a': Teletype(c, ch); return;
    default:
      PlaceCursor(c);
      Video(static_cast<uint16_t>(0x0900 | static_cast<uint8_t>(ch)), static_cast<uint16_t>(Page << 8 | Attribute), 1);
      if (++c.Column == Columns) {
        c.Column = 0;
        Teletype(c, '\n');
      }
  }
}

// Writes without the Ctrl-Break check: CheckBreak itself writes "^C" here.
void WriteRaw(const char* text, uint16_t length) {
  Cursor c = ReadCursor();
  for (uint16_t i = 0; i < length; ++i) Put(c, text[i]);
  PlaceCursor(c);
}

}  // namespace

void ConsoleInit() {
  BiosRegisters r = Video(0x0F00);  // AH = columns, BH = active page
  Columns = static_cast<uint8_t>(r.Ax >> 8);
  Page = static_cast<uint8_t>(r.Bx >> 8);
  if (Columns == 0) Columns = 80;
  r = Video(0x0800, static_cast<uint16_t>(Page << 8));  // AH = attribute at the cursor
  Attribute = static_cast<uint8_t>(r.Ax >> 8);
  // A cell whose foreground equals its background would make all text
  // before the first heading invisible; fall back to light grey on black.
  if ((Attribute & 0x0F) == (Attribute >> 4)) Attribute = DefaultAttribute;
  CheckInOut();
}

void ConsoleSetColor(uint8_t color) { Attribute = static_cast<uint8_t>((Attribute & 0xF0) | (color & 0x0F)); }

void ConsoleWrite(const char* text, uint16_t length) {
  CheckBreak();
  WriteRaw(text, length);
  CheckInOut();
}

void ConsoleWriteChar(char c) { ConsoleWrite(&c, 1); }

void ConsoleWriteString(const char* text) {
  uint16_t length = 0;
  while (text[length]) ++length;
  ConsoleWrite(text, length);
}

void ConsoleWriteLine() { ConsoleWrite("\r\n", 2); }

void ConsoleReadLine(ConsoleLine& line) {
  LineEditStart(line);
  for (;;) {
    CheckBreak();
    BiosRegisters r{};
    r.Ax = 0x0000;
    BiosCall(BiosVector::Keyboard, &r);
    const char key = static_cast<char>(r.Ax & 0xFF);
    if (key == 0x00) continue;  // an extended key, or the 0000h that Ctrl-Break leaves
    if (key == 0x03) {          // Ctrl-C typed as a key counts as Ctrl-Break
      BreakPending = 1;
      continue;
    }
    LineEcho echo;
    const bool ended = LineEditKey(line, key, echo);
    if (echo.Length != 0) {
      WriteRaw(echo.Text, echo.Length);
      CheckInOut();
    }
    if (ended) return;
  }
}
