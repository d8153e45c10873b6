// KTEST.EXE: runs one kernel of the main module, or one conversion routine,
// as the command tail says, and reports on DOS standard output what the
// kernel tests check, one "key=value" per line (numbers in hex):
//
//   run NAME N       call kernel NAME with PassCount N (decimal), IF set
//   run-cli NAME N   the same, entered with IF clear
//   push W0 W1 W2    PushReal48 on a Real48, its result popped as extended
//   pop Q4 Q3 Q2 Q1 Q0   PopReal48 on an extended (sign/exponent first)
//
// The tests read the instructions executed from takt-pc's trace; this
// program gives them the addresses and the state around the call.
#include <stdint.h>

#include "kernels/Kernels.h"
#include "real48/Real48.h"
#include "runtime/Dos.h"
#include "runtime/Machine.h"
#include "runtime/Runtime.h"
#include "tests/kernels/HarnessCalls.h"
#include "timer/Timer.h"

extern "C" uint16_t Global;  // kernels/Global.asm

namespace {

constexpr uint8_t ExitUsage = 1;
constexpr uint16_t GlobalSentinel = 0x5A5A;  // no kernel stores this
constexpr uint16_t PspTailLength = 0x80;
constexpr uint16_t PspTail = 0x81;

struct NamedKernel {
  const char* Name;
  const FarPtr* Pointer;
};

const NamedKernel Kernels[] = {
    {"KernelEmptyLoop", &KernelEmptyLoopPointer},
    {"KernelTwoEmptyLoops", &KernelTwoEmptyLoopsPointer},
    {"KernelMovAxBx", &KernelMovAxBxPointer},
    {"KernelXchgAxBx", &KernelXchgAxBxPointer},
    {"KernelMovAxImm", &KernelMovAxImmPointer},
    {"KernelMovAxGlobal", &KernelMovAxGlobalPointer},
    {"KernelMovGlobalAx", &KernelMovGlobalAxPointer},
    {"KernelMovGlobalImm", &KernelMovGlobalImmPointer},
    {"KernelPushPop", &KernelPushPopPointer},
    {"KernelNearCall", &KernelNearCallPointer},
    {"KernelFarCall", &KernelFarCallPointer},
    {"KernelAddAxBx", &KernelAddAxBxPointer},
    {"KernelAddAxImm", &KernelAddAxImmPointer},
    {"KernelIncAx", &KernelIncAxPointer},
    {"KernelAndAxBx", &KernelAndAxBxPointer},
    {"KernelNotAx", &KernelNotAxPointer},
    {"KernelShlAxImm", &KernelShlAxImmPointer},
};

// Register values the probes start from, so that a changed register shows.
constexpr ProbeRegisters ProbeSentinels = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666,
                                           0x7777, 0x8888, 0,      {},     0,      0,
                                           0,      0};

// --- output ---------------------------------------------------------------

uint16_t Length(const char* s) {
  uint16_t n = 0;
  while (s[n]) ++n;
  return n;
}

void Write(const char* s) { DosWriteStdout(s, Length(s)); }

void WriteHex(uint16_t value) {
  char text[4];
  for (int i = 0; i < 4; ++i) text[i] = "0123456789ABCDEF"[(value >> (12 - 4 * i)) & 0xF];
  DosWriteStdout(text, 4);
}

// "key=XXXX XXXX ...", a line end.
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

// --- input ----------------------------------------------------------------

struct Tail {
  char Text[128];
  uint8_t Length;
  uint8_t At;

  // The next blank-separated word, zero-terminated in place; "" at the end.
  const char* Word() {
    while (At < Length && Text[At] == ' ') ++At;
    const char* word = Text + At;
    while (At < Length && Text[At] != ' ') ++At;
    if (At < Length) Text[At++] = 0;
    return word;
  }
};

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

[[noreturn]] void Usage() {
  Write("usage: KTEST run|run-cli NAME N | push W0 W1 W2 | pop Q4 Q3 Q2 Q1 Q0\r\n");
  Terminate(ExitUsage);
}

uint32_t ParseNumber(const char* s, uint32_t base) {
  if (!*s) Usage();
  uint32_t value = 0;
  for (; *s; ++s) {
    uint32_t digit;
    if (*s >= '0' && *s <= '9')
      digit = static_cast<uint32_t>(*s - '0');
    else if (base == 16 && *s >= 'A' && *s <= 'F')
      digit = static_cast<uint32_t>(*s - 'A' + 10);
    else if (base == 16 && *s >= 'a' && *s <= 'f')
      digit = static_cast<uint32_t>(*s - 'a' + 10);
    else
      Usage();
    if (digit >= base) Usage();
    value = value * base + digit;
  }
  return value;
}

// --- commands -------------------------------------------------------------

uint16_t FpuTop(uint16_t status) { return (status >> 11) & 7; }

void RunKernel(Tail& tail, bool interruptsOff) {
  const char* name = tail.Word();
  const NamedKernel* kernel = nullptr;
  for (const NamedKernel& k : Kernels)
    if (Same(k.Name, name)) kernel = &k;
  if (!kernel) Usage();
  uint32_t n = ParseNumber(tail.Word(), 10);
  if (n > 0x7FFFFFFF) Usage();

  Real48 passCount = Real48FromInt32(static_cast<int32_t>(n));
  const Real48 given = passCount;
  Global = GlobalSentinel;
  Report("kernel", &kernel->Pointer->Offset, 2);  // offset, segment
  Report("fartarget-segment", FarCallTargetPointer.Segment);
  Report("passcount", given.Words, 3);
  Report("global-before", Global);

  KernelCallRecord r{};
  HarnessCallKernel(kernel->Pointer, &passCount, &r, interruptsOff ? 1 : 0);

  Report("global-after", Global);
  Report("passcount-after", passCount.Words, 3);
  Report("guard-after", r.Guard, 3);
  Report("sp-before", r.SpBefore);
  Report("sp-after", r.SpAfter);
  Report("bp-before", r.BpBefore);
  Report("bp-after", r.BpAfter);
  Report("ds-before", r.DsBefore);
  Report("ds-after", r.DsAfter);
  Report("ss-before", r.SsBefore);
  Report("ss-after", r.SsAfter);
  Report("flags-before", r.FlagsBefore);
  Report("flags-after", r.FlagsAfter);
  Report("fpu-top-before", FpuTop(r.FpuStatusBefore));
  Report("fpu-top-after", FpuTop(r.FpuStatusAfter));
}

void ReportProbe(const ProbeRegisters& r) {
  Report("ax", r.Ax);
  Report("bx", r.Bx);
  Report("cx", r.Cx);
  Report("dx", r.Dx);
  Report("si", r.Si);
  Report("di", r.Di);
  Report("bp", r.Bp);
  Report("es", r.Es);
  Report("fpu-top-before", FpuTop(r.FpuStatusBefore));
  Report("fpu-top-after", FpuTop(r.FpuStatusAfter));
}

void Push(Tail& tail) {
  ProbeRegisters r = ProbeSentinels;
  r.Ax = static_cast<uint16_t>(ParseNumber(tail.Word(), 16));
  r.Bx = static_cast<uint16_t>(ParseNumber(tail.Word(), 16));
  r.Dx = static_cast<uint16_t>(ParseNumber(tail.Word(), 16));
  r.StoreExtended = 1;
  HarnessCallProbe(&ProbePushReal48Pointer, &r);
  const uint16_t extended[5] = {r.Extended[4], r.Extended[3], r.Extended[2], r.Extended[1],
                                r.Extended[0]};
  Report("extended", extended, 5);
  ReportProbe(r);
}

void Pop(Tail& tail) {
  ProbeRegisters r = ProbeSentinels;
  for (int i = 4; i >= 0; --i) r.Extended[i] = static_cast<uint16_t>(ParseNumber(tail.Word(), 16));
  r.LoadExtended = 1;
  HarnessCallProbe(&ProbePopReal48Pointer, &r);
  const uint16_t real48[3] = {r.Ax, r.Bx, r.Dx};
  Report("real48", real48, 3);
  ReportProbe(r);
}

}  // namespace

extern "C" void TaktMain() {
  InitTimer();
  Tail tail = ReadTail();
  const char* command = tail.Word();
  if (Same(command, "run"))
    RunKernel(tail, false);
  else if (Same(command, "run-cli"))
    RunKernel(tail, true);
  else if (Same(command, "push"))
    Push(tail);
  else if (Same(command, "pop"))
    Pop(tail);
  else
    Usage();
}
