// The differential test of NASM routines against their C++: a flat image of
// the routines (a table of their near offsets first, then the code, with
// RunErrorAtStackedAddress an INT RunErrorTrap) called in a RealModeCpu,
// operands drawn at random by class, and each Real48 result or run-time
// error compared with what the C++ gives.
#pragma once
#include <stdint.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "real48/Real48.h"
#include "tests/support/RealModeCpu.h"

namespace takttest {

// The vector of the INT that stands for the run-time error path.
constexpr int RunErrorTrap = 0xF1;

std::string Hex(Real48 x);  // "word2 word1 word0"

// What the C++ gives: a value, or the run-time error it raises.
struct Reference {
  Real48 Value{};
  uint16_t Error = 0;
};
Reference Expect(const std::function<Real48()>& call);

class FlatRoutines {
 public:
  // DS and ES too; SS is StackSegment, unless a test sets it to CodeSegment
  // for routines that need DS = SS, as MAIN has it.
  static constexpr uint16_t CodeSegment = 0x1000;
  static constexpr uint16_t StackSegment = 0x2000;

  // Loads the image; Problem() says why if it cannot.
  FlatRoutines(const char* path, int routines);
  const std::string& Problem() const { return problem_; }
  const std::vector<uint8_t>& Image() const { return image_; }
  // The code after the table of offsets, and where it starts.
  std::vector<uint8_t> Code() const;
  uint16_t CodeStart() const { return static_cast<uint16_t>(2 * entries_.size()); }
  RealModeCpu& Cpu() { return cpu_; }
  // The code in ranges from each routine's entry to the next one's, so that
  // data between routines cannot lead the decoding astray beyond a range.
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> RoutineRanges() const;

  // Calls routine `index` with the registers as set; on return the stack
  // and BP must be as before. Empty if it ran as it should.
  std::string Call(int index, FpuImage& fpu, CallOutcome& outcome, uint64_t maxInstructions = 100000);
  std::string Call(int index, CallOutcome& outcome);  // with the x87 as FNINIT leaves it

  // A routine that returned a Real48 in DX:BX:AX, or stopped with a
  // run-time error (CX) at its caller (or, unless `atCaller`, anywhere),
  // against the reference; empty if they agree.
  std::string Compare(const CallOutcome& outcome, const Reference& expected, bool atCaller = true);
  Real48 Result() const;
  void SetReal48(Real48 x);  // DX:BX:AX

 private:
  RealModeCpu cpu_;
  std::vector<uint8_t> image_;
  std::vector<uint16_t> entries_;
  std::string problem_;
};

// Random bits of the shapes where rounding is decided: plain, all ones, a
// lone bit, ones or zeros below a random point.
class Bits {
 public:
  explicit Bits(uint32_t seed) : rng_(seed) {}
  uint64_t Any() { return rng_(); }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  int Between(int lo, int hi) { return lo + static_cast<int>(Below(static_cast<uint32_t>(hi - lo + 1))); }
  bool Coin() { return rng_() & 1; }
  uint64_t Pattern();

 private:
  std::mt19937_64 rng_;
};

// A class of operands: its name, how many cases, and the check of one case
// drawn at random (empty, or what went wrong).
struct OperandClass {
  const char* Name;
  int Cases;
  std::function<std::string(Bits&)> Check;
};

// Runs every class (a test failure for each wrong case, at most five a
// class).
void RunClasses(const std::vector<OperandClass>& classes, uint32_t seed);

}  // namespace takttest
