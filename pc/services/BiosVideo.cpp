#include "pc/services/BiosVideo.h"

#include <algorithm>
#include <cstdio>

#include "pc/PcError.h"

namespace pc {
namespace {
constexpr uint8_t kBlankAttr = 0x07;
constexpr uint32_t kVideoBytes = 0x8000;
}  // namespace

uint32_t BiosVideo::Cell(unsigned row, unsigned col) const {
  return Linear(kVideoSeg, uint16_t((row * Columns() + col) * 2));
}

void BiosVideo::Reset() {
  const uint32_t base = Linear(kVideoSeg, 0);
  for (uint32_t i = 0; i < kVideoBytes; i += 2) {
    m_.SetByte(base + i, ' ');
    m_.SetByte(base + i + 1, kBlankAttr);
  }
  m_.SetBda(bda::kVideoMode, 3);
  m_.SetBdaWord(bda::kColumns, 80);
  m_.SetBdaWord(bda::kPageOffset, 0);
  m_.SetBdaWord(bda::kCursorShape, 0x0607);
  m_.SetBda(bda::kActivePage, 0);
  m_.SetBdaWord(bda::kCrtcPort, 0x3D4);
  for (int page = 0; page < 8; ++page) m_.SetBdaWord(uint16_t(bda::kCursorPos + 2 * page), 0);
  SetRows(25, 16);
}

void BiosVideo::SetRows(unsigned rows, unsigned charHeight) {
  m_.SetBda(bda::kRowsMinus1, uint8_t(rows - 1));
  m_.SetBdaWord(bda::kCharHeight, uint16_t(charHeight));
  m_.SetBdaWord(bda::kPageSize, rows == 25 ? 0x1000 : uint16_t(rows * 80 * 2));
  if (CursorRow() >= rows) SetCursor(rows - 1, CursorCol());
}

void BiosVideo::SetMode(uint8_t al, ServiceHost& host) {
  const uint8_t mode = al & 0x7F;
  if (mode != 2 && mode != 3)
    throw PcError(status::kGuestStuck, "video mode " + std::to_string(mode) + " is not modelled (" +
                                           host.Describe(0x10) + "): text modes 2 and 3 only");
  const bool clear = !(al & 0x80);
  m_.SetBda(bda::kVideoMode, mode);
  m_.SetBdaWord(bda::kColumns, 80);
  for (int page = 0; page < 8; ++page) m_.SetBdaWord(uint16_t(bda::kCursorPos + 2 * page), 0);
  m_.SetBda(bda::kActivePage, 0);
  SetRows(25, 16);
  if (clear) {
    const uint32_t base = Linear(kVideoSeg, 0);
    for (uint32_t i = 0; i < kVideoBytes; i += 2) {
      m_.SetByte(base + i, ' ');
      m_.SetByte(base + i + 1, kBlankAttr);
    }
  }
}

void BiosVideo::Scroll(int lines, uint8_t attr, unsigned top, unsigned left, unsigned bottom, unsigned right) {
  const unsigned rows = Rows(), cols = Columns();
  bottom = std::min(bottom, rows - 1);
  right = std::min(right, cols - 1);
  if (top > bottom || left > right) return;
  const unsigned height = bottom - top + 1;
  const unsigned n = (lines == 0 || unsigned(std::abs(lines)) >= height) ? height : unsigned(std::abs(lines));
  auto copyRow = [&](unsigned to, unsigned from) {
    for (unsigned c = left; c <= right; ++c) m_.SetWord(Cell(to, c), m_.Word(Cell(from, c)));
  };
  auto blankRow = [&](unsigned r) {
    for (unsigned c = left; c <= right; ++c) m_.SetWord(Cell(r, c), uint16_t(attr << 8 | ' '));
  };
  if (lines > 0 && n < height && top == 0 && left == 0 && bottom == rows - 1 && right == cols - 1)
    for (ScreenListener* l : listeners_) l->OnScrollUp(n);
  if (lines >= 0) {
    for (unsigned r = top; r + n <= bottom; ++r) copyRow(r, r + n);
    for (unsigned r = bottom + 1 - n; r <= bottom; ++r) blankRow(r);
  } else {
    for (unsigned r = bottom; r >= top + n; --r) copyRow(r, r - n);
    for (unsigned r = top; r < top + n; ++r) blankRow(r);
  }
}

void BiosVideo::WriteCells(uint8_t ch, const int* attr, unsigned count) {
  const unsigned cells = Rows() * Columns();
  unsigned at = CursorRow() * Columns() + CursorCol();
  for (unsigned i = 0; i < count && at < cells; ++i, ++at) {
    const uint32_t a = Linear(kVideoSeg, uint16_t(at * 2));
    m_.SetByte(a, ch);
    if (attr) m_.SetByte(a + 1, uint8_t(*attr));
    for (ScreenListener* l : listeners_) l->OnChar(ch, m_.Byte(a + 1));
  }
}

void BiosVideo::Teletype(uint8_t ch) {
  unsigned row = CursorRow(), col = CursorCol();
  const unsigned rows = Rows(), cols = Columns();
  auto lineFeed = [&] {
    if (row + 1 < rows) {
      ++row;
    } else {
      // The new line takes the attribute of the cell at the cursor.
      Scroll(1, m_.Byte(Cell(row, col < cols ? col : cols - 1) + 1), 0, 0, rows - 1, cols - 1);
    }
  };
  switch (ch) {
    case 0x07: break;
    case 0x08:
      if (col > 0) --col;
      break;
    case 0x0D: col = 0; break;
    case 0x0A: lineFeed(); break;
    default: {
      const uint32_t a = Cell(row, col);
      m_.SetByte(a, ch);
      for (ScreenListener* l : listeners_) l->OnChar(ch, m_.Byte(a + 1));
      if (++col >= cols) {
        col = 0;
        lineFeed();
      }
      SetCursor(row, col);
      return;
    }
  }
  SetCursor(row, col);
  for (ScreenListener* l : listeners_) l->OnControl(ch);
}

void BiosVideo::Service(ServiceHost& host) {
  CpuBackend& cpu = host.Cpu();
  const uint32_t ax = cpu.Get(Reg::AX), bx = cpu.Get(Reg::BX), cx = cpu.Get(Reg::CX), dx = cpu.Get(Reg::DX);
  switch (Hi(ax)) {
    case 0x00: SetMode(Lo(ax), host); return;
    case 0x01: m_.SetBdaWord(bda::kCursorShape, uint16_t(cx)); return;
    case 0x02: SetCursor(Hi(dx), Lo(dx)); return;
    case 0x03:
      cpu.Set(Reg::DX, m_.BdaWord(bda::kCursorPos));
      cpu.Set(Reg::CX, m_.BdaWord(bda::kCursorShape));
      return;
    case 0x06:
    case 0x07: Scroll(Hi(ax) == 0x06 ? Lo(ax) : -int(Lo(ax)), Hi(bx), Hi(cx), Lo(cx), Hi(dx), Lo(dx)); return;
    case 0x08: {
      const unsigned row = std::min(CursorRow(), Rows() - 1), col = std::min(CursorCol(), Columns() - 1);
      cpu.Set(Reg::AX, m_.Word(Cell(row, col)));
      return;
    }
    case 0x09: {
      const int attr = Lo(bx);
      WriteCells(Lo(ax), &attr, cx & 0xFFFF);
      return;
    }
    case 0x0A: WriteCells(Lo(ax), nullptr, cx & 0xFFFF); return;
    case 0x0E: Teletype(Lo(ax)); return;
    case 0x0F:
      cpu.Set(Reg::AX, uint16_t(Columns() << 8 | m_.Bda(bda::kVideoMode)));
      cpu.Set(Reg::BX, uint16_t((bx & 0x00FF) | m_.Bda(bda::kActivePage) << 8));
      return;
    case 0x11:
      if (Lo(ax) == 0x12 || Lo(ax) == 0x02) {
        SetRows(50, 8);
        return;
      }
      if (Lo(ax) == 0x14 || Lo(ax) == 0x04) {
        SetRows(25, 16);
        return;
      }
      if (Lo(ax) == 0x10 || Lo(ax) == 0x00) {
        // A font of the guest's own: no glyphs are drawn here, but its
        // height sets the rows of the 400-line screen as on a VGA.
        const unsigned height = Hi(bx);
        if (height != 8 && height != 14 && height != 16)
          throw PcError(status::kGuestStuck, "a font " + std::to_string(height) + " lines high is not modelled (" +
                                                 host.Describe(0x10) + "): 8, 14 or 16 only");
        if (Lo(ax) == 0x10) SetRows(height == 8 ? 50 : height == 14 ? 28 : 25, height);
        return;
      }
      if (Lo(ax) == 0x30) {
        // Font information: the ROM's glyph tables are not modelled, so
        // every table is a piece of the ROM with no meaning.
        cpu.Set(Reg::ES, kRomSeg);
        cpu.Set(Reg::BP, 0);
        cpu.Set(Reg::CX, m_.BdaWord(bda::kCharHeight));
        cpu.Set(Reg::DX, (cpu.Get(Reg::DX) & 0xFF00) | m_.Bda(bda::kRowsMinus1));
        return;
      }
      break;
    default: break;
  }
  throw PcError(status::kGuestStuck, "unhandled " + host.Describe(0x10));
}

}  // namespace pc
