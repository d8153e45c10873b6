// The host thread beside the emulating one: it wakes the emulator (through
// a flag its block hook reads) when a tick of the real clock is due, when
// the time limit or a timed Ctrl-Break comes, and when stdin has input; on
// a terminal it turns Ctrl-C into Ctrl-Break, or into the end of the run
// when a second one follows within a second; and it catches the signals
// that end the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace pc {

class HostEvents {
 public:
  struct Settings {
    bool readInput = false;         // read stdin
    bool rawTerminal = false;       // stdin is a terminal in raw mode: 03h is Ctrl-C
    bool refresh = false;           // wake often: a picture or status line to keep fresh
    uint64_t limitAt = UINT64_MAX;  // host monotonic ns of the time limit
    uint64_t breakAt = UINT64_MAX;  // host monotonic ns of a timed Ctrl-Break
  };

  explicit HostEvents(std::atomic<bool>& event) : event_(event) {}
  ~HostEvents() { Stop(); }

  void Start(const Settings& settings);  // throws std::runtime_error
  void Stop();

  // Host monotonic ns at which the next PIT tick falls (UINT64_MAX: none).
  void SetNextTick(uint64_t hostNs);

  // SIGINT, SIGTERM and SIGHUP end the run: the signal is noted and the
  // event flag set, so that the run ends at the next block with every file
  // written. A signal inherited as ignored (nohup) stays ignored.
  void CatchStopSignals();
  // The signal that asked the run to end, or 0.
  static int StopSignal();

  bool TimeUp() const { return timeUp_.load(); }
  bool QuitRequested() const { return quitRequested_.load(); }
  int TakeBreaks() { return breaks_.exchange(0); }
  std::string TakeInput();
  // Back-pressure for stdin: the thread reads no more than `bytes` beyond
  // what TakeInput has not taken yet, and nothing while that is none, so
  // that an endless input (`yes |`, /dev/zero) fills no buffer and raises
  // no stream of events. A raw terminal is read whatever this says (Ctrl-C
  // must always come through).
  void AllowInput(size_t bytes);
  // Stdin has reached its end (or failed); all it gave was put into input.
  bool InputEnded() const { return inputEnded_.load(); }

 private:
  void Loop();
  void Poke();

  std::atomic<bool>& event_;
  Settings settings_;
  std::atomic<bool> timeUp_{false};
  std::atomic<bool> quitRequested_{false};
  std::atomic<int> breaks_{0};
  std::atomic<uint64_t> nextTick_{UINT64_MAX};
  std::atomic<bool> quit_{false};
  std::atomic<bool> inputEnded_{false};
  std::mutex inputMutex_;
  std::string input_;
  int64_t inputAllowed_ = 0;  // bytes the thread may still read; under inputMutex_
  std::thread thread_;
  int wakePipe_[2] = {-1, -1};
};

}  // namespace pc
