// A condition under which the guest cannot go on (unhandled service, CPU
// fault, unsupported device setting, input that can never come), or one of
// takt-pc's own failures. Carries the exit status and a one-line message.
#pragma once

#include <stdexcept>
#include <string>

namespace pc {

namespace status {
constexpr int kTimeLimit = 124;
constexpr int kOwnError = 125;     // takt-pc's own failure: bad file, bad option
constexpr int kGuestStuck = 126;   // the guest could not go on
constexpr int kInterrupted = 130;  // a second Ctrl-C in the terminal
}  // namespace status

class PcError : public std::runtime_error {
 public:
  PcError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int Status() const { return status_; }

 private:
  int status_;
};

}  // namespace pc
