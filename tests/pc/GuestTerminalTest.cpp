// takt-pc on a terminal (a pseudo-terminal here): colours and UTF-8 out,
// typed keys in, Ctrl-C as Ctrl-Break, a second Ctrl-C ending the run, and
// the terminal's modes given back.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/pc/PcRun.h"

namespace pctest {
namespace {

struct TtyRun {
  int status = -1;
  std::string screen;  // everything takt-pc wrote to the terminal
  tcflag_t lflagBefore = 0, lflagAfter = 0;
};

// Runs takt-pc on a fresh pseudo-terminal; each step waits `ms`, then types
// its bytes.
TtyRun RunOnTty(const std::vector<std::string>& args, const std::vector<std::pair<int, std::string>>& steps,
               unsigned short rows = 60) {
  TtyRun run;
  int master = -1;
  winsize ws{rows, 100, 0, 0};
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    std::vector<char*> argv;
    const std::string exe = TaktPc();
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  termios t;
  tcgetattr(master, &t);
  run.lflagBefore = t.c_lflag;
  auto drain = [&](int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) return;
        run.screen.append(buf, size_t(n));
      }
    }
  };
  for (const auto& [ms, bytes] : steps) {
    drain(ms);
    [[maybe_unused]] ssize_t w = write(master, bytes.data(), bytes.size());
  }
  int wstatus = 0;
  for (int i = 0; i < 500 && waitpid(pid, &wstatus, WNOHANG) == 0; ++i) drain(20);
  if (waitpid(pid, &wstatus, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &wstatus, 0);
  }
  tcgetattr(master, &t);
  run.lflagAfter = t.c_lflag;
  drain(50);
  close(master);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return run;
}

TEST(Terminal, ColoursAndCyrillicDrawn) {
  const TtyRun r = RunOnTty({Guest("SERVICES.COM")}, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.screen.find("\x1b[0;93;44m"), std::string::npos) << "1Eh: yellow on blue";
  EXPECT_NE(r.screen.find("\x1b[0;97;41m"), std::string::npos) << "4Fh: white on red";
  EXPECT_NE(r.screen.find("b\xD1\x80"), std::string::npos) << "E0h as UTF-8";
  EXPECT_EQ(r.lflagAfter, r.lflagBefore) << "terminal modes given back";
}

TEST(Terminal, TallScreenScrollsToKeepTheCursor) {
  // Services.com ends in 80x50 with the cursor on row 41: on a terminal of
  // 20 rows, PC rows 22-41 are shown, so row 40's text is on line 19.
  const TtyRun r = RunOnTty({Guest("SERVICES.COM")}, {}, 20);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.screen.find("\x1b[19;1Ha       b\xD1\x80"), std::string::npos);
  EXPECT_EQ(r.screen.find("\x1b[41;"), std::string::npos) << "nothing drawn below the terminal";
}

TEST(Terminal, TypedKeysReachInt16h) {
  const std::string dir = ScratchDir();
  const TtyRun r = RunOnTty({"--dos-output", dir + "/dos", Guest("KEYS.COM")},
                            {{300, "a"}, {200, "\x7f"}, {200, "\r"}, {200, "q"}});
  EXPECT_EQ(r.status, 0);
  // Backspace and Enter arrive as 08h and 0Dh. Whether a poll found the
  // key already there ('p') or not ('.') depends on timing: left out.
  std::string keys;
  for (char c : ReadFile(dir + "/dos"))
    if (c != '.' && c != 'p') keys += c;
  EXPECT_EQ(keys, "S0200 1234 1E61 0E08 1C0D 1071 ");
  EXPECT_EQ(r.lflagAfter, r.lflagBefore);
}

TEST(Terminal, CtrlCIsCtrlBreak) {
  const TtyRun r = RunOnTty({Guest("BREAK.COM")}, {{300, "\x03"}});
  EXPECT_EQ(r.status, 55) << "INT 1Bh called, then the key 0000h";
  EXPECT_EQ(r.lflagAfter, r.lflagBefore);
}

TEST(Terminal, SecondCtrlCWithinASecondEndsTakePc) {
  // An endless loop that never reads keys.
  const TtyRun r = RunOnTty({"--time-limit", "10", Guest("FAULTS.COM"), "l"}, {{300, "\x03"}, {100, "\x03"}});
  EXPECT_EQ(r.status, 130);
  EXPECT_NE(r.screen.find("second Ctrl-C"), std::string::npos);
  EXPECT_EQ(r.lflagAfter, r.lflagBefore);
}

}  // namespace
}  // namespace pctest
