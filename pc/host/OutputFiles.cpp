#include "pc/host/OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/PcError.h"

namespace pc {

// Every stream writes through this, so that the errno of a failed write is
// kept: stdio only remembers that one failed.
bool OutputFiles::Wrap(File& f) {
  cookie_io_functions_t io{};
  io.write = [](void* cookie, const char* buf, size_t n) -> ssize_t {
    File& file = *static_cast<File*>(cookie);
    size_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(file.fd, buf + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        if (!file.error) file.error = w < 0 ? errno : EIO;
        return done ? ssize_t(done) : -1;
      }
      done += size_t(w);
    }
    return ssize_t(n);
  };
  io.close = [](void* cookie) -> int {
    File& file = *static_cast<File*>(cookie);
    return file.ownFd ? ::close(file.fd) : 0;
  };
  f.stream = fopencookie(&f, "w", io);
  return f.stream != nullptr;
}

OutputFiles::OutputFiles(const Options& o) {
  struct Named {
    const std::string* path;
    const char* what;
    const char* option;
  };
  const std::array<Named, kKinds> named{{
      {&o.transcript, "transcript", "--transcript"},
      {&o.screen, "screen", "--screen"},
      {&o.dosOutput, "DOS output", "--dos-output"},
      {&o.logPorts, "port log", "--log-ports"},
      {&o.logVectors, "vector log", "--log-vectors"},
      {&o.trace, "trace", "--trace"},
      {&o.logServices, "service log", "--log-services"},
      {&o.statsFile, "statistics", "--stats-file"},
  }};
  for (int k = 0; k < kKinds; ++k) {
    File& f = files_[k];
    f.path = *named[k].path;
    f.what = named[k].what;
    if (f.path.empty()) continue;
    f.fd = ::open(f.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (f.fd < 0 || !Wrap(f)) {
      const std::string why = std::strerror(errno);
      if (f.fd >= 0) ::close(f.fd);
      CloseAll();  // a constructor that throws runs no destructor
      throw PcError(status::kOwnError, std::string("cannot write ") + f.what + " " + f.path + ": " + why);
    }
  }
  stdout_.what = "standard output";
  stdout_.fd = STDOUT_FILENO;
  stdout_.ownFd = false;
  // Two outputs into one file would leave neither readable. Devices such as
  // /dev/null take any number of them.
  auto same = [](int a, int b) {
    struct stat sa, sb;
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
    return (S_ISREG(sa.st_mode) || S_ISFIFO(sa.st_mode)) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  };
  for (int k = 0; k < kKinds; ++k) {
    if (files_[k].fd < 0) continue;
    std::string clash;
    for (int j = 0; j < k && clash.empty(); ++j)
      if (files_[j].fd >= 0 && same(files_[j].fd, files_[k].fd))
        clash = std::string(named[j].option) + " " + files_[j].path + " and " + named[k].option + " " + files_[k].path +
                " are the same file";
    if (clash.empty() && same(files_[k].fd, STDOUT_FILENO))
      clash = std::string(named[k].option) + " " + files_[k].path + " is standard output too";
    if (!clash.empty()) {
      CloseAll();
      throw PcError(status::kOwnError, clash + ": each output needs a file of its own");
    }
  }
  std::fflush(stdout);
  if (!Wrap(stdout_)) {
    CloseAll();
    throw PcError(status::kOwnError, "cannot set up standard output");
  }
}

OutputFiles::~OutputFiles() { CloseAll(); }

void OutputFiles::CloseAll() {
  auto close = [](File& f) {
    if (f.stream) std::fclose(f.stream);
    f.stream = nullptr;
  };
  for (File& f : files_) close(f);
  close(stdout_);
}

std::string OutputFiles::Check(File& f, bool flush) {
  if (!f.stream) return "";
  if (flush) std::fflush(f.stream);
  if (!f.error && !std::ferror(f.stream)) return "";
  std::string name = f.what;
  if (!f.path.empty()) name += " " + f.path;
  return "cannot write " + name + ": " + std::strerror(f.error ? f.error : EIO);
}

std::string OutputFiles::WriteError(bool flush) {
  for (File& f : files_)
    if (std::string e = Check(f, flush); !e.empty()) return e;
  return Check(stdout_, flush);
}

}  // namespace pc
