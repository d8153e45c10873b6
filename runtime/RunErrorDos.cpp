// Run-time errors on DOS: "Runtime error NNN at SSSS:OOOO." on standard
// output, after the exit-hook chain, with the error number as exit status.
#include "runtime/Dos.h"
#include "runtime/ExitHook.h"
#include "runtime/Privileged.h"
#include "runtime/RunError.h"
#include "runtime/Runtime.h"

namespace {

char* PutDecimal3(char* out, uint16_t value) {
  out[0] = static_cast<char>('0' + value / 100 % 10);
  out[1] = static_cast<char>('0' + value / 10 % 10);
  out[2] = static_cast<char>('0' + value % 10);
  return out + 3;
}

char* PutHex4(char* out, uint16_t value) {
  for (int shift = 12; shift >= 0; shift -= 4) *out++ = "0123456789ABCDEF"[(value >> shift) & 0xF];
  return out;
}

bool Reporting;  // an error raised while reporting one ends without a second message

}  // namespace

extern "C" [[noreturn]] void RunErrorAtFar(uint16_t code, uint16_t segment, uint32_t offset) {
  if (Reporting) DosExit(static_cast<uint8_t>(code));
  Reporting = true;
  RunExitChain();
  char message[] = "Runtime error 000 at 0000:0000.\r\n";
  PutDecimal3(message + 14, code);
  PutHex4(message + 21, static_cast<uint16_t>(segment - ImageBaseSegment()));
  PutHex4(message + 26, static_cast<uint16_t>(offset));
  // Terminate gives the vectors back; the message goes first, straight to
  // DOS, not through the coloured console.
  DosWriteStdout(message, sizeof message - 1);
  Terminate(static_cast<uint8_t>(code));
}

[[noreturn]] void RunErrorAt(uint16_t code, uint32_t codeOffset) { RunErrorAtFar(code, CodeSegment(), codeOffset); }

[[noreturn]] __attribute__((noinline)) void RunError(uint16_t code) {
  RunErrorAt(code, reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}
