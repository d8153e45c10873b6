// INT 10h: colour text modes 80x25 and 80x50 on page 0, with the cursor
// and screen geometry kept in the BIOS data area.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/GuestMemory.h"
#include "pc/host/ScreenOutput.h"
#include "pc/services/ServiceHost.h"

namespace pc {

class BiosVideo {
 public:
  explicit BiosVideo(GuestMemory& memory) : m_(memory) {}

  void AddListener(ScreenListener* l) { listeners_.push_back(l); }
  // Power-on state: mode 3, blank screen, cursor at the top left.
  void Reset();
  // INT 10h with the registers as the caller left them.
  void Service(ServiceHost& host);
  // Teletype output (function 0Eh), also DOS's way to the screen.
  void Teletype(uint8_t ch);

  unsigned Columns() const { return ScreenSize(m_).columns; }
  unsigned Rows() const { return ScreenSize(m_).rows; }
  unsigned CursorColumn() const { return CursorCol(); }

 private:
  void SetMode(uint8_t mode, ServiceHost& host);
  void SetRows(unsigned rows, unsigned charHeight);
  void Scroll(int lines, uint8_t attr, unsigned top, unsigned left, unsigned bottom, unsigned right);
  uint32_t Cell(unsigned row, unsigned col) const;
  unsigned CursorRow() const { return m_.BdaWord(bda::kCursorPos) >> 8; }
  unsigned CursorCol() const { return m_.BdaWord(bda::kCursorPos) & 0xFF; }
  void SetCursor(unsigned row, unsigned col) { m_.SetBdaWord(bda::kCursorPos, uint16_t(row << 8 | col)); }
  void WriteCells(uint8_t ch, const int* attr, unsigned count);

  GuestMemory& m_;
  std::vector<ScreenListener*> listeners_;
};

}  // namespace pc
