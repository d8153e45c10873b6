#include "pc/host/Terminal.h"

#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "formats/Cp866.h"
#include "pc/host/KeyScript.h"

namespace pc {
namespace {

termios gSaved;                       // the shell's mode, given back at the end and while stopped
termios gRawMode;                     // takt-pc's own
volatile sig_atomic_t gRaw = 0;       // takt-pc's mode is wanted (and given back at the end)
volatile sig_atomic_t gDrawing = 0;   // stdout is the terminal drawn on
volatile sig_atomic_t gRepaint = 0;   // the terminal's picture may be gone: draw it all again
volatile sig_atomic_t gBelowRow = 1;  // terminal row just below the picture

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
  if (gDrawing) WriteAll(kResetSequence, sizeof kResetSequence - 1);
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

void Catch(int sig, void (*handler)(int)) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

void OnResize(int) { gRepaint = 1; }

// Takes takt-pc's mode again after a stop, if the terminal is ours: one
// continued in the background gets it when brought to the foreground (a
// tcsetattr from the background would stop it again).
void Resume() {
  if (!gRaw || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &gRawMode);
  gRepaint = 1;
}

void OnContinue(int) {
  const int saved = errno;
  Resume();
  errno = saved;
}

// SIGTSTP (kill -TSTP, or Ctrl-Z where the shell's mode holds): the shell's
// mode back and the cursor below the picture, then the stop the signal
// asks for; SIGCONT brings takt-pc's mode back.
void OnSuspend(int sig) {
  const int saved = errno;
  if (gRaw) {
    if (gDrawing) {
      // "\x1b[0m\x1b[ROW;1H\x1b[K\x1b[?25h", without anything that could allocate.
      char out[40] = "\x1b[0m\x1b[";
      size_t n = std::strlen(out);
      char digits[12];
      size_t d = 0;
      for (unsigned row = unsigned(gBelowRow); d == 0 || row > 0; row /= 10) digits[d++] = char('0' + row % 10);
      while (d > 0) out[n++] = digits[--d];
      const char tail[] = ";1H\x1b[K\x1b[?25h";
      std::memcpy(out + n, tail, sizeof tail - 1);
      WriteAll(out, n + sizeof tail - 1);
    }
    tcsetattr(STDIN_FILENO, TCSADRAIN, &gSaved);
  }
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);  // stops here until SIGCONT
  Catch(sig, OnSuspend);
  // Also when nothing stopped (a process group without a shell to
  // continue it discards the stop).
  Resume();
  errno = saved;
}

// PC colour index to ANSI colour index.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

bool Terminal::Available() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

void Terminal::Restore() { RestoreRaw(); }

void Terminal::Enter() {
  gDrawing = 1;
  if (!EnterRawInput()) return;
  entered_ = true;
  Catch(SIGWINCH, OnResize);
  const char clear[] = "\x1b[0m\x1b[2J\x1b[H";
  WriteAll(clear, sizeof clear - 1);
}

bool Terminal::EnterRawInput() {
  if (tcgetattr(STDIN_FILENO, &gSaved) != 0) return false;
  termios raw = gSaved;
  raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  std::atexit(RestoreRaw);
  std::set_terminate(OnTerminate);
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
  gRawMode = raw;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  gRaw = 1;
  Catch(SIGTSTP, OnSuspend);
  Catch(SIGCONT, OnContinue);
  return true;
}

std::string Terminal::SgrFor(uint8_t attr) {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  std::string s = "0;";
  s += std::to_string(fg < 8 ? 30 + kAnsi[fg] : 90 + kAnsi[fg - 8]);
  s += ';';
  s += std::to_string(40 + kAnsi[bg]);
  return s;
}

// Rows and columns of the host terminal, or 0 if it cannot say.
unsigned TerminalRows() {
  winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_row;
}

unsigned TerminalColumns() {
  winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

void Terminal::SetStatus(const std::string& text) {
  status_ = text;
  if (!text.empty()) statusRow_ = true;
}

void Terminal::AppendRow(std::string& out, unsigned row) {
  const uint32_t base = Linear(kVideoSeg, 0);
  for (unsigned c = 0; c < cols_; ++c) {
    const uint16_t cell = m_.Word(base + (row * cols_ + c) * 2);
    const uint8_t attr = uint8_t(cell >> 8);
    if (attr != lastAttr_) {
      out += "\x1b[" + SgrFor(attr) + "m";
      lastAttr_ = attr;
    }
    AppendUtf8(out, uint8_t(cell));
  }
}

void Terminal::PushRows(std::string& out, unsigned first, unsigned n) {
  // Scrolling at the terminal's last row moves its first row into the
  // scrollback: each row is drawn there first.
  const unsigned termRows = TerminalRows();
  const unsigned last = termRows ? termRows : visible_ + (statusRow_ ? 1 : 0);
  for (unsigned k = 0; k < n; ++k) {
    out += "\x1b[1;1H";
    AppendRow(out, first + k);
    out += "\x1b[0m\x1b[K\x1b[" + std::to_string(last) + ";1H\n";
    lastAttr_ = -1;
  }
  // What was on terminal row i + n is now on row i.
  for (unsigned r = top_; r < top_ + visible_; ++r)
    for (unsigned c = 0; c < cols_; ++c)
      shown_[r * cols_ + c] = r + n < top_ + visible_ ? shown_[(r + n) * cols_ + c] : 0xFFFF;
  statusShown_.assign(1, '\0');  // moved too: draw it again
}

void Terminal::OnScrollUp(unsigned lines) {
  if (!entered_ || rows_ == 0) return;  // nothing drawn yet
  if (const TextScreenSize size = ScreenSize(m_); size.columns != cols_ || size.rows != rows_) return;
  std::string out;
  PushRows(out, 0, std::min(lines, rows_));
  WriteAll(out.data(), out.size());
}

void Terminal::Render() {
  const GuestMemory& m = m_;
  const auto [cols, rows] = ScreenSize(m);
  const uint16_t cursor = m.BdaWord(bda::kCursorPos);
  const unsigned cursorRow = std::min(unsigned(cursor >> 8), rows - 1);
  // A PC screen taller than the terminal is shown through a window that
  // keeps the cursor in view.
  const unsigned termRows = TerminalRows();
  const unsigned room = termRows > 1 && statusRow_ ? termRows - 1 : termRows;
  const unsigned visible = room && room < rows ? room : rows;
  unsigned top = top_;
  if (cursorRow < top) top = cursorRow;
  if (cursorRow >= top + visible) top = cursorRow + 1 - visible;
  top = std::min(top, rows - visible);
  std::string out;
  if (gRepaint) {
    // Resized, or back from a stop: what the terminal shows is not known
    // (a wider window keeps old text right of the picture).
    gRepaint = 0;
    out += "\x1b[0m\x1b[2J";
    rows_ = 0;
  }
  if (rows != rows_ || cols != cols_ || visible != visible_ || top != top_) {
    rows_ = rows;
    cols_ = cols;
    visible_ = visible;
    top_ = top;
    shown_.assign(size_t(rows) * cols, 0xFFFF);  // nothing matches: redraw all
    lastAttr_ = -1;
    statusShown_.assign(1, '\0');
  }
  gBelowRow = sig_atomic_t(visible + 1);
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
  if (statusRow_ && status_ != statusShown_ && (!termRows || visible < termRows)) {
    // One column short of the width: a full last row would wrap and scroll.
    const unsigned termCols = TerminalColumns();
    const size_t width = termCols > 1 ? termCols - 1 : 79;
    out += "\x1b[0m\x1b[" + std::to_string(visible + 1) + ";1H\x1b[7m" + status_.substr(0, width) + "\x1b[0m\x1b[K";
    lastAttr_ = -1;
    statusShown_ = status_;
  }
  out += "\x1b[" + std::to_string(cursorRow - top + 1) + ";" + std::to_string((cursor & 0xFF) + 1) + "H";
  WriteAll(out.data(), out.size());
}

void Terminal::Finish() {
  if (!entered_) return;
  status_.clear();
  Render();
  std::string out;
  if (top_ > 0) {
    // The rows above the window go into the scrollback, then the window
    // is drawn again below them.
    PushRows(out, 0, top_);
    shown_.assign(shown_.size(), 0xFFFF);
    WriteAll(out.data(), out.size());
    out.clear();
    Render();
  }
  out = "\x1b[0m\x1b[" + std::to_string(visible_ + 1) + ";1H\x1b[K\r\n";
  WriteAll(out.data(), out.size());
  Restore();
}

void TerminalKeys::Decode(std::string& bytes, std::vector<uint16_t>& keys, uint64_t nowNs) {
  // No byte has followed what the last call left for the whole wait: a
  // sequence begun there ends there.
  const size_t cut = waiting_ && waiting_ <= bytes.size() && nowNs - waitingSince_ >= kSequenceWaitNs ? waiting_ : 0;
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1B) {
      const size_t end = i < cut ? cut : bytes.size();
      if (i + 1 >= end) {
        keys.push_back(KeyWordFor(0x1B));  // Esc on its own
        ++i;
        continue;
      }
      if (bytes[i + 1] != '[' && bytes[i + 1] != 'O') {
        keys.push_back(KeyWordFor(0x1B));
        ++i;
        continue;
      }
      // CSI/SS3 sequence: parameter bytes 30h-3Fh, intermediate bytes
      // 20h-2Fh, then a final byte 40h-7Eh. Any other byte (Enter, say),
      // or the end of the wait, shows that this was no sequence: the bytes
      // are keys.
      size_t j = i + 2;
      while (j < end && bytes[j] >= 0x30 && bytes[j] <= 0x3F) ++j;
      while (j < end && bytes[j] >= 0x20 && bytes[j] <= 0x2F) ++j;
      if (j >= end && end != cut) break;  // incomplete: wait for the rest
      if (j >= end || bytes[j] < 0x40 || bytes[j] > 0x7E) {
        keys.push_back(KeyWordFor(0x1B));
        ++i;
        continue;
      }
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
    const size_t taken = AppendTypedKey(bytes, i, keys, invalid_);
    if (taken == 0) break;  // the rest comes with the next read
    i += taken;
  }
  bytes.erase(0, i);
  if (i != 0 || bytes.size() != waiting_) waitingSince_ = nowNs;  // bytes taken or come: the wait starts again
  waiting_ = bytes.size();
}

}  // namespace pc
