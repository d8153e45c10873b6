// What the kernel test harnesses share; see HarnessSupport.h.
#include "tests/kernels/HarnessSupport.h"

#include "runtime/Dos.h"
#include "runtime/Privileged.h"
#include "runtime/Runtime.h"

namespace {

constexpr uint8_t ExitUsage = 1;
constexpr uint16_t PspTailLength = 0x80;
constexpr uint16_t PspTail = 0x81;

uint16_t Length(const char* s) {
  uint16_t n = 0;
  while (s[n]) ++n;
  return n;
}

void WriteHex(uint16_t value) {
  char text[4];
  for (int i = 0; i < 4; ++i) text[i] = "0123456789ABCDEF"[(value >> (12 - 4 * i)) & 0xF];
  DosWriteStdout(text, 4);
}

}  // namespace

[[noreturn]] void Usage() {
  Write(HarnessUsage);
  Terminate(ExitUsage);
}

// --- output ---------------------------------------------------------------

void Write(const char* s) { DosWriteStdout(s, Length(s)); }

void Report(const char* key, const uint16_t* values, int count) {
  Write(key);
  Write("=");
  for (int i = 0; i < count; ++i) {
    if (i) Write(" ");
    WriteHex(values[i]);
  }
  Write("\r\n");
}

void Report(const char* key, uint16_t value) { Report(key, &value, 1); }

void ReportCallFrame(const KernelCallRecord& r) {
  Report("guard-after", r.Guard, 3);
  Report("sp-before", r.SpBefore);
  Report("sp-after", r.SpAfter);
  Report("bp-before", r.BpBefore);
  Report("bp-after", r.BpAfter);
  Report("ds-before", r.DsBefore);
  Report("ds-after", r.DsAfter);
  Report("ss-before", r.SsBefore);
  Report("ss-after", r.SsAfter);
}

// --- input ----------------------------------------------------------------

const char* Tail::Word() {
  while (At < Length && Text[At] == ' ') ++At;
  const char* word = Text + At;
  while (At < Length && Text[At] != ' ') ++At;
  if (At < Length) Text[At++] = 0;
  return word;
}

Tail ReadTail() {
  Tail t{};
  t.Length = FarPeek8(ProgramPsp, PspTailLength);
  if (t.Length > 126) t.Length = 126;
  for (uint8_t i = 0; i < t.Length; ++i) t.Text[i] = static_cast<char>(FarPeek8(ProgramPsp, PspTail + i));
  t.Text[t.Length] = 0;
  return t;
}

bool Same(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

uint32_t ParseNumber(const char* s, uint32_t base) {
  if (!*s) Usage();
  uint32_t value = 0;
  for (; *s; ++s) {
    uint32_t digit;
    if (*s >= '0' && *s <= '9') digit = static_cast<uint32_t>(*s - '0');
    else if (base == 16 && *s >= 'A' && *s <= 'F') digit = static_cast<uint32_t>(*s - 'A' + 10);
    else if (base == 16 && *s >= 'a' && *s <= 'f') digit = static_cast<uint32_t>(*s - 'a' + 10);
    else Usage();
    if (digit >= base) Usage();
    value = value * base + digit;
  }
  return value;
}

Real48 PassCountFrom(Tail& tail) {
  uint32_t n = ParseNumber(tail.Word(), 10);
  if (n > 0x7FFFFFFF) Usage();
  return Real48FromInt32(static_cast<int32_t>(n));
}

// --- kernels --------------------------------------------------------------

const FarPtr* KernelPointerFrom(Tail& tail) {
  uint32_t offset = ParseNumber(tail.Word(), 16);
  if (offset > 0xFFFE || offset % 2 != 0) Usage();
  return reinterpret_cast<const FarPtr*>(static_cast<uintptr_t>(offset));
}
