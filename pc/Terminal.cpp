#include "pc/Terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "pc/Cp866.h"
#include "pc/KeyScript.h"

namespace pc {
namespace {

termios gSaved;
volatile sig_atomic_t gRaw = 0;

const char kResetSequence[] = "\x1b[0m\x1b[?25h";

void WriteAll(const char* s, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(STDOUT_FILENO, s, n);
    if (w <= 0) return;
    s += w;
    n -= size_t(w);
  }
}

void RestoreRaw() {
  if (!gRaw) return;
  gRaw = 0;
  WriteAll(kResetSequence, sizeof kResetSequence - 1);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSaved);
}

void OnFatalSignal(int sig) {
  RestoreRaw();
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnTerminate() {
  RestoreRaw();
  std::abort();
}

// PC colour index to ANSI colour index.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

bool Terminal::Available() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

void Terminal::Restore() { RestoreRaw(); }

void Terminal::Enter() {
  if (tcgetattr(STDIN_FILENO, &gSaved) != 0) return;
  termios raw = gSaved;
  raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  std::atexit(RestoreRaw);
  std::set_terminate(OnTerminate);
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGPIPE}) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  gRaw = 1;
  entered_ = true;
  const char clear[] = "\x1b[0m\x1b[2J\x1b[H";
  WriteAll(clear, sizeof clear - 1);
}

std::string Terminal::SgrFor(uint8_t attr) {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  std::string s = "0;";
  s += std::to_string(fg < 8 ? 30 + kAnsi[fg] : 90 + kAnsi[fg - 8]);
  s += ';';
  s += std::to_string(40 + kAnsi[bg]);
  return s;
}

// Rows of the host terminal, or 0 if it cannot say.
unsigned TerminalRows() {
  winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_row;
}

void Terminal::Render(const GuestMemory& m) {
  const unsigned cols = m.BdaWord(bda::kColumns), rows = m.Bda(bda::kRowsMinus1) + 1u;
  const uint16_t cursor = m.BdaWord(bda::kCursorPos);
  const unsigned cursorRow = std::min(unsigned(cursor >> 8), rows - 1);
  // A PC screen taller than the terminal is shown through a window that
  // keeps the cursor in view.
  const unsigned termRows = TerminalRows();
  const unsigned visible = termRows && termRows < rows ? termRows : rows;
  unsigned top = top_;
  if (cursorRow < top) top = cursorRow;
  if (cursorRow >= top + visible) top = cursorRow + 1 - visible;
  top = std::min(top, rows - visible);
  if (rows != rows_ || cols != cols_ || visible != visible_ || top != top_) {
    rows_ = rows;
    cols_ = cols;
    visible_ = visible;
    top_ = top;
    shown_.assign(size_t(rows) * cols, 0xFFFF);  // nothing matches: redraw all
    lastAttr_ = -1;
  }
  std::string out;
  const uint32_t base = Linear(kVideoSeg, 0);
  int atRow = -1, atCol = -1;
  for (unsigned r = top; r < top + visible; ++r)
    for (unsigned c = 0; c < cols; ++c) {
      const uint16_t cell = m.Word(base + (r * cols + c) * 2);
      uint16_t& shown = shown_[r * cols + c];
      if (cell == shown) continue;
      shown = cell;
      if (int(r) != atRow || int(c) != atCol) {
        out += "\x1b[" + std::to_string(r - top + 1) + ";" + std::to_string(c + 1) + "H";
      }
      const uint8_t attr = uint8_t(cell >> 8);
      if (attr != lastAttr_) {
        out += "\x1b[" + SgrFor(attr) + "m";
        lastAttr_ = attr;
      }
      AppendUtf8(out, uint8_t(cell));
      atRow = int(r);
      atCol = int(c) + 1;
    }
  out += "\x1b[" + std::to_string(cursorRow - top + 1) + ";" + std::to_string((cursor & 0xFF) + 1) + "H";
  WriteAll(out.data(), out.size());
}

void Terminal::Finish(const GuestMemory& m) {
  if (!entered_) return;
  Render(m);
  const std::string below = "\x1b[0m\x1b[" + std::to_string(visible_ + 1) + ";1H\r\n";
  WriteAll(below.data(), below.size());
  Restore();
}

void Terminal::DecodeInput(std::string& bytes, std::vector<uint16_t>& keys) {
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1B) {
      if (i + 1 >= bytes.size()) {
        keys.push_back(KeyWordFor(0x1B));  // Esc on its own
        ++i;
        continue;
      }
      if (bytes[i + 1] != '[' && bytes[i + 1] != 'O') {
        keys.push_back(KeyWordFor(0x1B));
        ++i;
        continue;
      }
      // CSI/SS3 sequence: parameters, then a final byte 40h-7Eh.
      size_t j = i + 2;
      while (j < bytes.size() && (bytes[j] < 0x40 || bytes[j] > 0x7E)) ++j;
      if (j >= bytes.size()) break;  // incomplete: wait for the rest
      const std::string params = bytes.substr(i + 2, j - i - 2);
      switch (bytes[j]) {
        case 'A': keys.push_back(0x4800); break;
        case 'B': keys.push_back(0x5000); break;
        case 'C': keys.push_back(0x4D00); break;
        case 'D': keys.push_back(0x4B00); break;
        case 'H': keys.push_back(0x4700); break;
        case 'F': keys.push_back(0x4F00); break;
        case '~':
          if (params == "3") keys.push_back(0x5300);
          if (params == "2") keys.push_back(0x5200);
          break;
        default: break;
      }
      i = j + 1;
      continue;
    }
    if (c == 0x7F || c == 0x08) {
      keys.push_back(KeyWordFor(0x08));
      ++i;
      continue;
    }
    if (c == 0x0A || c == 0x0D) {
      keys.push_back(KeyWordFor(0x0D));
      ++i;
      continue;
    }
    if (c < 0x80) {
      keys.push_back(KeyWordFor(c));
      ++i;
      continue;
    }
    const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (len == 1) {
      ++i;
      continue;
    }
    if (i + len > bytes.size()) break;
    char32_t cp = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    const int b = UnicodeToCp866(cp);
    if (b >= 0) keys.push_back(uint16_t(b));
    i += len;
  }
  bytes.erase(0, i);
}

}  // namespace pc
