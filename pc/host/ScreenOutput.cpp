#include "pc/host/ScreenOutput.h"

#include <algorithm>

#include "formats/Cp866.h"

namespace pc {

TextScreenSize ScreenSize(const GuestMemory& m) {
  constexpr unsigned kMaxColumns = 80, kMaxRows = 50;
  return {std::clamp(unsigned(m.BdaWord(bda::kColumns)), 1u, kMaxColumns),
          std::min(m.Bda(bda::kRowsMinus1) + 1u, kMaxRows)};
}

void TranscriptWriter::OnChar(uint8_t ch, uint8_t attr) {
  if (attr != attr_) {
    std::fprintf(out_, "{#%02X}", attr);
    attr_ = attr;
  }
  if (ch == '{') {
    std::fputs("{{", out_);
    return;
  }
  std::string s;
  AppendUtf8(s, ch);
  std::fputs(s.c_str(), out_);
}

void TranscriptWriter::OnControl(uint8_t ch) {
  switch (ch) {
    case 0x0A: std::fputc('\n', out_); break;
    case 0x08: std::fputs("{BS}", out_); break;
    case 0x07: std::fputs("{BEL}", out_); break;
    default: break;  // CR
  }
}

void PlainWriter::OnChar(uint8_t ch, uint8_t) {
  std::string s;
  AppendUtf8(s, ch);
  std::fputs(s.c_str(), out_);
  ++column_;
}

void PlainWriter::OnControl(uint8_t ch) {
  switch (ch) {
    case 0x0A:
      if (column_ > 0 && column_ % ScreenSize(m_).columns == 0) return;  // the screen's wrap
      column_ = 0;
      // Line by line, for a pipe that shows the run as it goes.
      std::fputc('\n', out_);
      std::fflush(out_);
      return;
    case 0x0D: column_ = 0; return;
    case 0x08:
      if (column_ > 0) --column_;
      std::fputc('\b', out_);
      return;
    default: return;
  }
}

std::string DumpScreen(const GuestMemory& m) {
  const auto [cols, rows] = ScreenSize(m);
  const uint16_t cursor = m.BdaWord(bda::kCursorPos);
  std::string out = "size " + std::to_string(cols) + "x" + std::to_string(rows) + " cursor " +
                    std::to_string(cursor >> 8) + "," + std::to_string(cursor & 0xFF) + "\n";
  const uint32_t base = Linear(kVideoSeg, 0);
  for (unsigned r = 0; r < rows; ++r) {
    for (unsigned c = 0; c < cols; ++c) AppendUtf8(out, m.Byte(base + (r * cols + c) * 2));
    out += '\n';
  }
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned r = 0; r < rows; ++r) {
    for (unsigned c = 0; c < cols; ++c) {
      const uint8_t a = m.Byte(base + (r * cols + c) * 2 + 1);
      out += kHex[a >> 4];
      out += kHex[a & 15];
    }
    out += '\n';
  }
  return out;
}

}  // namespace pc
