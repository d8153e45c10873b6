#include "pc/host/Options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace pc {
namespace {

const char kHelp[] = R"(usage: takt-pc [OPTIONS] PROGRAM [ARGUMENTS...]

  takt-pc build/TAKT.EXE
      run in this terminal on the host's clock
  takt-pc --clock virtual --cpu 80486 --mhz 33 build/TAKT.EXE
      a 486DX at 33 MHz: the same figures on every run (type 0.033)
  printf '0.033\r\r' | takt-pc --clock virtual --cpu 80486 --mhz 33 build/TAKT.EXE > run.txt
      keys from a pipe, the text line by line into a file

Runs a DOS program (an EXE by its MZ or ZM signature, else a COM image, as DOS
tells them whatever the name) on an emulated PC:
Unicorn's x86 CPU in real mode with 1 MiB plus the HMA, a BIOS and the DOS
services listed below, an 8254 timer (channel 0) and an 8259 (IRQ0, IRQ1).
ARGUMENTS become the command tail in the PSP (" ARG1 ARG2", at most 126).

Loading as DOS does: the environment at segment 0100h (COMSPEC=C:\COMMAND.COM,
PATH=C:\, then the count word 0001h and the program as C:\NAME.EXE), the PSP
at 0120h (INT 20h at 00h, end of the block at 02h, environment at 2Ch,
command tail at 80h ending in CR), the MZ image from 0130h with its
relocations applied. The block holds PSP, image and MAXALLOC paragraphs
(at least MINALLOC, all memory below A000h at most). At entry DS = ES = PSP,
CS:IP and SS:SP from the header. A .COM runs with CS = DS = ES = SS = PSP,
IP 100h, SP FFFEh (a word 0000h on the stack) and all memory.

With stdin and stdout on a terminal, the screen is drawn with ANSI colours
(code page 866 shown as UTF-8; a screen taller than the terminal scrolls to
keep the cursor in view; lines that scroll off the PC's screen go on into
the terminal's scrollback), typed keys reach INT 16h (Enter 0Dh,
Backspace 08h; arrows, Home, End, Insert, Delete; an escape sequence that
is not complete 50 ms after its last byte is the keys typed, so Alt-[ is
Esc and [), Ctrl-C is Ctrl-Break for the guest and a second Ctrl-C
within a second ends takt-pc (status 130). The picture is drawn anew after
a resize; stopped (SIGTSTP), takt-pc gives the terminal its mode back, and
takes its own again when continued. Otherwise (--transcript or not) the
characters put on the screen go to stdout as plain UTF-8, line by line (CR
and BEL left out, LF a newline, BS as 08h).

Keys without --keys come from stdin: from the terminal as above (also when
stdout is not one), or from a pipe or file: CR, LF and CR LF are each one
Enter, UTF-8 text is typed as its CP866 bytes; at its end no more keys can
come. A pipe or file is read no further ahead of the program than the BIOS
keyboard buffer holds (15 keys), so an endless one (yes, /dev/zero) loses
no key and takes no memory. A byte that starts no UTF-8 character, on stdin
or in --keys, is dropped alone (the keys after it are typed) with one
warning on stderr. With --keys and stdout not a terminal, stdin is not
read.

While the program runs with the timer faster than the BIOS's 18.2 Hz (a
timed run), a status line says so and for how long: below the picture on
the terminal, or on stderr when stderr is a terminal and stdout is not;
never on a stdout that is no terminal.

Options:
  --keys TEXT        keys typed ahead, in order. Escapes: \r Enter, \z Ctrl-Z
                     (1Ah), \b Backspace (08h), \e Esc, \t Tab, \xHH the byte
                     HH, \\ backslash, \B Ctrl-Break: delivered when the guest
                     next reads or polls the keyboard (INT 16h 00h/01h/10h/
                     11h) at that point of the stream: INT 1Bh is called as
                     by the BIOS keyboard handler, then the key 0000h is
                     stored. Other UTF-8 text is typed as its CP866 bytes.
                     When the guest waits for a key and no input can come
                     (keys used up, stdin at its end or not
                     read): message, status 126.
  --break-after-ms N Ctrl-Break through IRQ1 (the ROM's INT 09h calls INT 1Bh,
                     then stores 0000h) after N ms of guest time; N a whole
                     number from 0 to 1000000000. Until then a guest waiting
                     for a key or halted waits for it (on the virtual clock
                     guest time goes on tick by tick while it waits for a
                     key).
  --transcript FILE  every character the program put on the screen through
                     the BIOS (INT 10h 09h, 0Ah, 0Eh) or DOS output, in order,
                     as UTF-8 from code page 866. {#XX} (attribute, two
                     upper-case hex digits) comes before the first character
                     and before every character whose attribute differs from
                     the one before it. Teletype controls: CR is left out, LF
                     is written as a newline, BS as {BS}, BEL as {BEL}. A
                     literal { is written {{. 09h/0Ah with CX=n give n
                     characters. Bytes 00h-1Fh written as glyphs (09h, 0Ah, and
                     teletype bytes other than BEL, BS, LF, CR) appear as the
                     PC's glyphs. Direct writes to video memory are not in it.
  --screen FILE      the final screen: first line "size COLSxROWS cursor
                     ROW,COL" (zero-based), then ROWS lines of text (every
                     cell as UTF-8, trailing blanks kept), then ROWS lines of
                     attributes, two upper-case hex digits per cell.
  --dos-output FILE  raw bytes written by INT 21h 02h, 06h, 09h and 40h
                     (before TAB expansion).
  --log-ports FILE   every byte the program writes to a port: "TIME PPPP BB"
                     (guest seconds since start with 9 decimals, port and
                     byte in hex; a word OUT is two lines, port and port+1).
                     The ROM's own end-of-interrupt writes are not logged.
                     A port no device answers (see "The machine" below) is
                     logged for reads and writes alike: "TIME PPPP BB out
                     unmodelled", "TIME PPPP FF in unmodelled".
  --log-vectors FILE every change of an interrupt vector: "TIME VV SSSS:OOOO
                     SSSS:OOOO HOW": vector, old and new address, HOW int21/25h
                     or direct (a guest store into the vector table, logged
                     with the time of the next event after it: timer tick,
                     interrupt, service call or the end of the run).
  --log-services FILE
                     every BIOS and DOS service takt-pc serves: "TIME VV
                     AH AL SSSS:OOOO" (guest seconds, vector, AH and AL,
                     the caller's CS:IP). Services of the guest's own (a
                     boot image's DOS) are its business and not logged.
  --boot             PROGRAM is a boot image (a floppy image of 360 KB to
                     2.88 MB with 55AAh at the end of sector 0): its first
                     sector is loaded at 0000:7C00 and run with DL = 00h on
                     a PC without DOS; INT 13h serves the image as drive 00h
                     (reads, and writes that go into the file) and fails for
                     other drives; a transfer across a 64 KiB boundary of
                     memory fails with AH = 09h (DMA boundary) and moves
                     nothing, as on a PC. A byte the guest writes to port
                     00E0h (reserved on a PC) is the run's status; the run
                     goes on (takt.img's choice: Enter runs its program
                     again) until the guest resets the PC (FEh to port 64h:
                     Esc there), halts (HLT) or waits for a key that cannot
                     come, and ends with the last such status.
  --clock real|virtual
                     real (default): the PIT input runs at 1193180 Hz of host
                     CLOCK_MONOTONIC time. virtual: time is cycles of executed
                     instructions (--cpu, --mhz), deterministic run to run;
                     each translated block is charged when it starts and
                     ticks fall at block boundaries.
  --cpu uniform|8086|80186|80286|80386|80486
                     virtual clock processor model (default uniform); all
                     but uniform charge the manual's clock counts from
                     pc/models/MODEL.tsv, with shift and repeat counts,
                     multiply and divide times from the operands and the
                     interrupt acknowledge:
                     uniform  1 cycle per instruction, nothing else
                     8086     with 8087: effective-address time, +4 for a
                              word at an odd address (stack words too),
                              the queue refill after RET, RETF, IRET
                     80186    with 8087: +4 for a word at an odd address
                              (stack words too)
                     80286    with 80287: +2 for a word at an odd address
                              (stack words too), the length of the
                              instruction a jump reaches
                     80386    with 80387: +2 for a transfer across a
                              doubleword boundary, +1 for a base+index
                              address, the components of the instruction a
                              jump reaches, early-out multiply
                     80486    486DX, FPU on chip: +1 for a base+index
                              address, early-out multiply, every access a
                              cache hit
                     With a coprocessor, FWAIT and the next x87 instruction
                     wait while it is busy. Instructions the processor
                     lacks are charged the count of the first processor
                     that has them (--stats lists them). Left out by every
                     model: the prefetch queue and bus cycles, wait states,
                     DRAM refresh, caches, the 80486's pipeline stalls: the
                     figures are the manual's, not a particular board's.
  --backend B        the processor: unicorn (default) or core, takt-pc's own
                     (x87 instructions on TAKT.EXE's own x87 emulator; a
                     form it lacks stops the run, status 126). Unicorn does
                     not say whether interrupt n came from an INT or from
                     a CPU exception: takt-pc takes it for the INT when the
                     two bytes before the return address, inside the code
                     segment, are CDh n (CCh, CEh, F1h for INT 3, INTO,
                     INT1), for the exception otherwise. Past offset FFFFh
                     IP goes on at CS:0000 on every model; an instruction
                     that crosses FFFFh raises exception 13 from the 80286
                     on (uniform: as the 80386), while the 8086 and 80186
                     fetch its rest from CS:0000. A20 is on: FFFF:0010 and
                     above reach the HMA.
  --mhz F            virtual clock frequency in MHz (default 100).
  --time-limit S     end the run after S seconds of host time, also in the
                     middle of a long service call: message, status 124. S
                     above 0, at most 1000000.
  --stats            at exit, on stderr: guest time, cycles and instructions
                     (virtual clock), IRQ0 raised/lost/delivered, PIT state,
                     instructions charged the default cost and those the
                     modelled processor lacks, with how often they ran,
                     interrupt 07h traps and CR0's EM and MP bits at the end.
  --stats-file FILE  the same statistics written to FILE (with --stats as
                     well: to both).
  --no-fpu           a PC without an x87: CR0.EM is set from power-on, so
                     every x87 instruction raises interrupt 07h; the ROM's
                     handler steps over it without storing anything (as a
                     board without a coprocessor does) until the program
                     takes vector 07h. INT 11h reports no x87.
  --strict-ports     an IN or OUT on a port no device answers stops the run:
                     message naming the port and CS:IP, status 126. Without
                     it such a read gives FFh and a write is dropped.
  --strict-cpu       with --backend core: an instruction the model's
                     processor lacks does what it does on that chip:
                     interrupt 6 (invalid opcode) on the 80186 and 80286,
                     on the 8086 what its decoder makes of the byte (60h-6Fh
                     as 70h-7Fh, C0h/C1h/C8h/C9h as C2h/C3h/CAh/CBh, 0Fh as
                     POP CS). Without it an instruction the processor lacks
                     is executed as the 80386 (80486) has it and charged as
                     a processor that has it (--stats lists it on the
                     virtual clock). Unicorn cannot honour it: refused,
                     status 2.
  --trace FILE       every executed instruction "SSSS:OOOO XX XX ..." (CS:IP
                     and its bytes, upper-case hex), one per line; slow.
  --trace-range SEG:OFF-SEG:OFF
                     trace only instructions at linear addresses in this
                     range (inclusive).
  --progress N       the program prints N report lines (lines it finishes
                     after timed runs): the status line says which one is
                     being measured, k of N, about how long is left (the
                     lines so far at their mean pace), and at the end that
                     the program waits for Enter.
  --progress COUNTxSECONDS,...
                     the same, with each line's least duration: COUNT lines
                     whose timed runs double until one lasts SECONDS of guest
                     time (1x2,24x1,6x3: one line of 2 s, 24 of 1 s, 6 of
                     3 s); the time left then follows from the guest time
                     the lines still need and the host's pace so far.
  --progress-record FILE
                     each line's host seconds of an earlier run of the same
                     program and options, one a line: the lines to come are
                     estimated from it, at this run's pace on the lines so
                     far. A run that prints every expected line writes its
                     own there (a file that does not hold them all is left
                     aside).
  --banner TEXT      on the status line until the first timed run (say,
                     what to type at the program's prompt).
  --version          takt-pc's version.
  -h, --help         this text.

Every option that takes a value takes it as --option VALUE or --option=VALUE.

The machine: IVT pointing to ROM routines at F000h; a guest INT goes through
the guest's own vector table. INT 08h (IRQ0) does a PC BIOS's work: it
increments 0040:006C, counts down the diskette motor count at 0040:0040,
calls INT 1Ch, sends EOI. 8254 channel 0: ports 43h/40h, low/high byte order,
modes 2 and 3 (others stop the run, 126), divisor 0 = 65536; a count after a
control word starts a new period at once, a count written while counting is
loaded at the end of the period. 8259: EOI on port 20h, mask on port 21h, one
pending request per line (ticks falling while one is pending are lost). IF
is honoured; a request raised under CLI is taken right after the instruction
that follows STI. HLT with IF set sleeps until a request can be taken (ticks
on a masked line do not end it). Ports modelled: 20h-21h (8259), 40h-43h (8254), 60h-61h
(read as 00h, writes taken and dropped), 3DAh (CGA status, the retrace bits
change at every read). Text video at B800h, page 0 only (BH is ignored).
  INT 10h: 00h (modes 2, 3), 01h, 02h, 03h, 06h, 07h, 08h, 09h, 0Ah, 0Eh
           (CR, LF, BS, BEL), 0Fh, 1112h (80x50), 1114h (80x25).
  INT 16h: 00h, 01h, 02h, 05h, 10h, 11h, 12h.     INT 11h, 12h, 1Ah 00h.
  INT 21h: 02h, 06h (DL=FFh: a key or ZF), 09h, 25h, 30h (DOS 5.0), 35h,
           40h (handles 0-2 = CON, TAB expanded; others: CF, AX=6), 4Ch,
           51h, 62h.
  INT 20h (exit 0), INT 29h; INT 1Bh, 1Ch, 23h default to IRET. This DOS
  does not check for Ctrl-C during output, so it never calls INT 23h.
  BIOS data area: 40:10, 40:13, 40:17, 40:1A-3D keyboard buffer, 40:3F-40
  motor status and count, 40:49,
  40:4A columns, 40:4C, 40:50 cursor of page 0, 40:62 active page, 40:63,
  40:6C tick count, 40:71, 40:84 rows-1, 40:85. Whatever a guest stores at
  40:4A and 40:84, the screen keeps to 1-80 columns and 1-50 rows.
Any other interrupt or function stops the run naming the vector, AH and the
caller's CS:IP (status 126).

Exit status: the guest's own (INT 21h 4Ch, INT 20h), or
  124  --time-limit reached
  125  takt-pc's own error: bad option, no such file, malformed EXE (bad
       signature, header or relocations outside the file, image too big),
       a write to an output file or to stdout failed (the file is named;
       what was written is kept)
  126  the guest could not go on: unhandled interrupt or service, CPU fault,
       invalid opcode, a device setting or (--strict-ports) a port not
       modelled, waiting for input that can never come, HLT when no
       interrupt can ever be taken (IF off, or every line that something
       could raise masked or blocked by one in service)
  130  second Ctrl-C in the terminal
  128+N  ended by signal N (SIGINT, SIGTERM, SIGHUP), also in the middle of
       a long service call; all files are written. A signal that takt-pc
       was started with ignored (nohup) stays ignored.
)";

// The longest spans a run can be asked to keep: a million seconds (11.5
// days) of host time, as many of guest time. Both stay far inside the 64-bit
// nanosecond and cycle counts they become.
constexpr double kMaxTimeLimitS = 1e6;
constexpr uint64_t kMaxBreakAfterMs = 1000000000;

// A number of any sign; the caller says where its range ends.
double ParseNumber(const std::string& opt, const std::string& v) {
  errno = 0;
  char* end = nullptr;
  const double d = std::strtod(v.c_str(), &end);
  if (v.empty() || *end || std::isnan(d) || (errno && std::isfinite(d)))
    throw OptionError(opt + ": not a number: " + v);
  return d;
}

uint64_t ParseWholeNumber(const std::string& opt, const std::string& v, uint64_t max) {
  const std::string range = "a whole number from 0 to " + std::to_string(max);
  if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos)
    throw OptionError(opt + ": expected " + range + ", got " + v);
  errno = 0;
  const unsigned long long n = std::strtoull(v.c_str(), nullptr, 10);
  if (errno || n > max) throw OptionError(opt + ": out of range (" + range + "): " + v);
  return n;
}

uint32_t ParseAddress(const std::string& v) {
  const size_t colon = v.find(':');
  if (colon == std::string::npos) throw OptionError("--trace-range: expected SEG:OFF, got " + v);
  // strtoul's end pointer must point into a string that is still alive.
  const std::string seg = v.substr(0, colon), off = v.substr(colon + 1);
  char* end = nullptr;
  const unsigned long s = std::strtoul(seg.c_str(), &end, 16);
  if (*end || seg.empty() || s > 0xFFFF) throw OptionError("--trace-range: bad segment in " + v);
  const unsigned long o = std::strtoul(off.c_str(), &end, 16);
  if (*end || off.empty() || o > 0xFFFF) throw OptionError("--trace-range: bad offset in " + v);
  return uint32_t(s * 16 + o);
}

// --progress N, or COUNTxSECONDS,...: that many lines whose last timed run
// lasts at least that many guest seconds each.
void ParseProgress(const std::string& v, Options& o) {
  const std::string expected =
      "--progress: expected a whole number up to 10000 or COUNTxSECONDS,... (such as 1x2,24x1,6x3), got " + v;
  auto count = [&](const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
      throw OptionError(expected);
    return unsigned(std::stoul(text));
  };
  o.progressSeconds.clear();
  if (v.find('x') == std::string::npos) {
    o.progressLines = count(v);
  } else {
    for (size_t at = 0; at <= v.size();) {
      const size_t comma = std::min(v.find(',', at), v.size());
      const std::string item = v.substr(at, comma - at);
      const size_t x = item.find('x');
      if (x == std::string::npos) throw OptionError(expected);
      const unsigned n = count(item.substr(0, x));
      const std::string seconds = item.substr(x + 1);
      char* end = nullptr;
      const double s = std::strtod(seconds.c_str(), &end);
      if (seconds.empty() || *end || !(s > 0 && s <= 1e6)) throw OptionError(expected);
      o.progressSeconds.insert(o.progressSeconds.end(), n, s);
      at = comma + 1;
    }
    o.progressLines = unsigned(o.progressSeconds.size());
  }
  if (o.progressLines > 10000) throw OptionError(expected);
}

}  // namespace

const char* HelpText() { return kHelp; }
const char* VersionText() { return "takt-pc 1.0\n"; }

Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  size_t i = 0;
  // "--option=value" carries its value; otherwise it is the next argument.
  std::optional<std::string> attached;
  auto value = [&](const std::string& opt) -> std::string {
    if (attached) return *std::exchange(attached, std::nullopt);
    if (i + 1 >= args.size()) throw OptionError(opt + " needs a value");
    return args[++i];
  };
  for (; i < args.size(); ++i) {
    std::string a = args[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "-h") a = "--help";
    if (a.size() < 2 || a.compare(0, 2, "--") != 0) break;
    if (const size_t equals = a.find('='); equals != std::string::npos) {
      attached = a.substr(equals + 1);
      a.erase(equals);
    }
    if (a == "--help") o.help = true;
    else if (a == "--version") o.version = true;
    else if (a == "--banner") o.banner = value(a);
    else if (a == "--progress") ParseProgress(value(a), o);
    else if (a == "--progress-record") o.progressRecord = value(a);
    else if (a == "--keys") o.keys = value(a);
    else if (a == "--break-after-ms") o.breakAfterMs = ParseWholeNumber(a, value(a), kMaxBreakAfterMs);
    else if (a == "--transcript") o.transcript = value(a);
    else if (a == "--screen") o.screen = value(a);
    else if (a == "--dos-output") o.dosOutput = value(a);
    else if (a == "--log-ports") o.logPorts = value(a);
    else if (a == "--log-vectors") o.logVectors = value(a);
    else if (a == "--trace") o.trace = value(a);
    else if (a == "--stats") o.stats = true;
    else if (a == "--stats-file") o.statsFile = value(a);
    else if (a == "--no-fpu") o.noFpu = true;
    else if (a == "--boot") o.boot = true;
    else if (a == "--log-services") o.logServices = value(a);
    else if (a == "--strict-ports") o.strictPorts = true;
    else if (a == "--strict-cpu") o.strictCpu = true;
    else if (a == "--trace-range") {
      const std::string v = value(a);
      const size_t dash = v.find('-');
      if (dash == std::string::npos) throw OptionError("--trace-range: expected SEG:OFF-SEG:OFF");
      o.traceFirst = ParseAddress(v.substr(0, dash));
      o.traceLast = ParseAddress(v.substr(dash + 1));
      if (o.traceLast < o.traceFirst) throw OptionError("--trace-range: end before start");
      o.traceRangeSet = true;
    } else if (a == "--clock") {
      const std::string v = value(a);
      if (v == "real") o.virtualClock = false;
      else if (v == "virtual") o.virtualClock = true;
      else throw OptionError("--clock: expected real or virtual, got " + v);
    } else if (a == "--cpu") {
      const std::string v = value(a);
      if (!ParseCpuModel(v, o.cpu))
        throw OptionError("--cpu: expected uniform, 8086, 80186, 80286, 80386 or 80486, got " + v);
    } else if (a == "--backend") {
      const std::string v = value(a);
      if (v == "unicorn") o.backend = Backend::Unicorn;
      else if (v == "core") o.backend = Backend::Core;
      else throw OptionError("--backend: expected core or unicorn, got " + v);
    } else if (a == "--mhz") {
      const std::string v = value(a);
      o.mhz = ParseNumber(a, v);
      if (o.mhz <= 0 || o.mhz > 1e6) throw OptionError(a + ": out of range (MHz above 0, at most 1000000): " + v);
    } else if (a == "--time-limit") {
      const std::string v = value(a);
      o.timeLimit = ParseNumber(a, v);
      if (o.timeLimit <= 0 || o.timeLimit > kMaxTimeLimitS)
        throw OptionError(a + ": out of range (seconds above 0, at most 1000000): " + v);
    } else {
      throw OptionError("unknown option " + a + " (see --help)");
    }
    if (attached) throw OptionError(a + " takes no value");
  }
  if (o.help || o.version) return o;
  if (i >= args.size()) throw OptionError("no program given (see --help)");
  o.program = args[i++];
  o.arguments.assign(args.begin() + long(i), args.end());
  if (o.boot && !o.arguments.empty()) throw OptionError("--boot: a boot image takes no arguments");
  if (o.strictCpu && o.backend != Backend::Core)
    throw OptionError(
        "--strict-cpu: needs --backend core (Unicorn executes every model's instructions as the 80386's)");
  return o;
}

}  // namespace pc
