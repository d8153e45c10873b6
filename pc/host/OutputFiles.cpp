#include "pc/host/OutputFiles.h"

#include <fcntl.h>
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
  const std::array<std::pair<const std::string*, const char*>, kKinds> named{{
      {&o.transcript, "transcript"},
      {&o.screen, "screen"},
      {&o.dosOutput, "DOS output"},
      {&o.logPorts, "port log"},
      {&o.logVectors, "vector log"},
      {&o.trace, "trace"},
      {&o.logServices, "service log"},
  }};
  for (int k = 0; k < kKinds; ++k) {
    File& f = files_[k];
    f.path = *named[k].first;
    f.what = named[k].second;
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
