#include "pc/host/HostEvents.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "pc/models/Clock.h"

namespace pc {
namespace {
constexpr uint64_t kMs = 1000000;
constexpr uint64_t kNapNs = 40 * kMs;  // longest sleep: keeps the terminal picture fresh
constexpr uint64_t kSecondCtrlCNs = 1000 * kMs;
constexpr char kCtrlC = 0x03;

std::atomic<int> gStopSignal{0};
std::atomic<bool>* gEvent = nullptr;

void OnStopSignal(int sig) {
  gStopSignal.store(sig);
  if (gEvent) gEvent->store(true);
}
}  // namespace

void HostEvents::CatchStopSignals() {
  gEvent = &event_;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

int HostEvents::StopSignal() { return gStopSignal.load(); }

void HostEvents::Start(const Settings& settings) {
  settings_ = settings;
  if (::pipe(wakePipe_) != 0) throw std::runtime_error("cannot create a pipe");
  fcntl(wakePipe_[0], F_SETFL, O_NONBLOCK);
  fcntl(wakePipe_[1], F_SETFL, O_NONBLOCK);
  thread_ = std::thread([this] { Loop(); });
}

void HostEvents::Stop() {
  if (!thread_.joinable()) return;
  quit_ = true;
  Poke();
  thread_.join();
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
  wakePipe_[0] = wakePipe_[1] = -1;
}

void HostEvents::Poke() {
  if (wakePipe_[1] < 0) return;
  const char c = 1;
  [[maybe_unused]] ssize_t w = ::write(wakePipe_[1], &c, 1);
}

void HostEvents::SetNextTick(uint64_t hostNs) {
  // The thread sleeps towards the old time: wake it to take the new one.
  if (nextTick_.exchange(hostNs) != hostNs) Poke();
}

std::string HostEvents::TakeInput() {
  std::lock_guard<std::mutex> lock(inputMutex_);
  std::string out;
  out.swap(input_);
  return out;
}

void HostEvents::AllowInput(size_t bytes) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(inputMutex_);
    const int64_t allowed = int64_t(bytes) - int64_t(input_.size());
    wake = inputAllowed_ <= 0 && allowed > 0;
    inputAllowed_ = allowed;
  }
  if (wake) Poke();  // it polls without stdin: let it take stdin in
}

void HostEvents::Loop() {
  uint64_t signalled = 0, lastCtrlC = 0;
  uint64_t breakAt = settings_.breakAt;
  bool limitSent = false;
  while (!quit_.load()) {
    const uint64_t now = RealClock::HostNow();
    const uint64_t tick = nextTick_.load();
    if (tick != UINT64_MAX && tick <= now && tick != signalled) {
      signalled = tick;
      event_.store(true);
      continue;
    }
    if (now >= settings_.limitAt && !limitSent) {
      limitSent = true;
      timeUp_ = true;
      event_.store(true);
    }
    if (now >= breakAt) {
      breakAt = UINT64_MAX;
      ++breaks_;
      event_.store(true);
    }
    uint64_t wake = now + kNapNs;
    if (tick != signalled) wake = std::min(wake, tick);
    if (!limitSent) wake = std::min(wake, settings_.limitAt);
    wake = std::min(wake, breakAt);
    const uint64_t wait = wake > now ? wake - now : 0;
    pollfd fds[2] = {{wakePipe_[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const timespec ts{time_t(wait / 1000000000), long(wait % 1000000000)};
    int64_t allowed = 0;
    if (settings_.rawTerminal) {
      allowed = INT64_MAX;
    } else {
      std::lock_guard<std::mutex> lock(inputMutex_);
      allowed = inputAllowed_;
    }
    const bool reading = settings_.readInput && !inputEnded_.load() && allowed > 0;
    const int n = ppoll(fds, reading ? 2 : 1, &ts, nullptr);
    if (settings_.refresh) event_.store(true);  // keeps the picture fresh
    if (n <= 0) continue;
    if (fds[0].revents & POLLIN) {
      char buf[64];
      while (::read(wakePipe_[0], buf, sizeof buf) > 0) {
      }
    }
    if (reading && (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
      char buf[256];
      const ssize_t r = ::read(STDIN_FILENO, buf, size_t(std::min<int64_t>(allowed, int64_t(sizeof buf))));
      if (r <= 0) {
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        inputEnded_ = true;
        event_.store(true);
        continue;
      }
      std::string typed;
      for (ssize_t i = 0; i < r; ++i) {
        if (!settings_.rawTerminal || buf[i] != kCtrlC) {
          typed += buf[i];
          continue;
        }
        const uint64_t t = RealClock::HostNow();
        if (lastCtrlC && t - lastCtrlC < kSecondCtrlCNs) quitRequested_ = true;
        else ++breaks_;
        lastCtrlC = t;
      }
      {
        std::lock_guard<std::mutex> lock(inputMutex_);
        input_ += typed;
        inputAllowed_ -= r;
      }
      event_.store(true);
    }
  }
}

}  // namespace pc
