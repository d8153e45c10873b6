#include "tests/pc/PcRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace pctest {

std::string Guest(const std::string& name) { return std::string(TAKT_PC_GUEST_DIR) + "/" + name; }
std::string TaktPc() { return TAKT_PC_PATH; }

std::string ScratchDir() {
  std::string tmpl = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : "/tmp") + "/takt-pc-test-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

PcResult RunPc(const std::vector<std::string>& args, const std::string& input) {
  RunSettings s;
  s.input = input;
  return RunPc(args, s);
}

namespace {

// A child that writes "x\n" into `fd` until the reader goes away.
pid_t StartEndlessWriter(int fd) {
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    std::string block;
    for (int i = 0; i < 2048; ++i) block += "x\n";
    while (write(fd, block.data(), block.size()) > 0) {
    }
    _exit(0);
  }
  return pid;
}

}  // namespace

PcResult RunPc(const std::vector<std::string>& args, const RunSettings& settings) {
  const std::string dir = ScratchDir();
  const std::string outPath = settings.stdoutPath.empty() ? dir + "/stdout" : settings.stdoutPath;
  const std::string errPath = dir + "/stderr", inPath = dir + "/stdin";
  if (!settings.input.empty()) WriteFile(inPath, settings.input);
  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
  pid_t writer = -1;
  if (settings.stdinKind == Stdin::Endless && pipe(inPipe) == 0) writer = StartEndlessWriter(inPipe[1]);
  if (settings.stdoutReaderGone && pipe(outPipe) == 0) close(outPipe[0]);
  const pid_t pid = fork();
  if (pid == 0) {
    if (settings.ignoreHangup) signal(SIGHUP, SIG_IGN);
    int in = -1;
    if (settings.stdinKind == Stdin::Endless) in = inPipe[0];
    else if (settings.stdinKind == Stdin::Zero) in = open("/dev/zero", O_RDONLY);
    else in = open(settings.input.empty() ? "/dev/null" : inPath.c_str(), O_RDONLY);
    const int out = settings.stdoutReaderGone ? outPipe[1] : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (inPipe[1] >= 0) close(inPipe[1]);
    if (settings.unprivileged && getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(127);
    std::vector<char*> argv;
    const std::string exe = settings.exe.empty() ? TaktPc() : settings.exe;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  for (int fd : {inPipe[0], inPipe[1], outPipe[1]})
    if (fd >= 0) close(fd);
  // A guest that never ends must not hang the suite.
  int wstatus = 0;
  rusage usage{};
  PcResult r;
  bool signalled = settings.signal == 0;
  for (int waited = 0; wait4(pid, &wstatus, WNOHANG, &usage) == 0; waited += 5) {
    if (!signalled && waited >= settings.signalAfterMs) {
      kill(pid, settings.signal);
      signalled = true;
    }
    if (waited >= settings.giveUpMs) {
      kill(pid, SIGKILL);
      wait4(pid, &wstatus, 0, &usage);
      r.timedOut = true;
      break;
    }
    usleep(5000);
  }
  if (writer > 0) {
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
  }
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.maxRssKiB = usage.ru_maxrss;
  if (settings.stdoutPath.empty()) {
    r.out = ReadFile(outPath);
    unlink(outPath.c_str());
  }
  r.err = ReadFile(errPath);
  unlink(errPath.c_str());
  unlink(inPath.c_str());
  rmdir(dir.c_str());
  return r;
}

}  // namespace pctest
