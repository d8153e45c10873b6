// Hostile guests and host conditions: each must end takt-pc with its own
// status and message, never hang it, and leave every output file written.
// The guests are assembled here from the table (NASM -f bin); every case runs
// against takt-pc and against its AddressSanitizer build.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/pc/PcRun.h"

namespace pctest {
namespace {

// Text before every guest: a .COM at 100h with the shared definitions.
const char kPrelude[] = R"(bits 16
cpu 386
org 100h
%include "ComDefs.inc"
)";

// Fills a buffer of 65535 line feeds at segment CS+1000h and says in the
// BIOS data area that the screen is 65535 columns by 256 rows (the video
// service keeps to 80x50) with the cursor on the last row, so that every
// line feed scrolls the whole screen; then writes the buffer through DOS for
// ever: each call lasts several seconds.
const char kEndlessScroll[] = R"(
        mov ax, cs
        add ax, 1000h
        mov es, ax
        xor di, di
        mov al, 0Ah
        mov cx, 0FFFFh
        rep stosb
        push 40h
        pop es
        mov word [es:4Ah], 0FFFFh
        mov byte [es:84h], 0FFh
        mov byte [es:51h], 0FFh
        mov ax, cs
        add ax, 1000h
        mov ds, ax
.again: mov ah, DosWrite
        mov bx, StdOut
        mov cx, 0FFFFh
        xor dx, dx
        int 21h
        jmp .again
)";

// Nonsense in the BIOS data area's screen size (COLUMNS at 0040:004A,
// LAST_ROW at 0040:0084, defined before it) with the cursor on that last
// row: text and line feeds through the BIOS teletype, a scroll of the whole
// window, a character written 65535 times, a line through DOS; status 5.
const char kOddScreen[] = R"(
        push 40h
        pop es
        mov word [es:BdaColumns], COLUMNS
        mov byte [es:BdaLastRow], LAST_ROW
        mov word [es:50h], LAST_ROW << 8
        mov si, text
.tty:   lodsb
        or al, al
        jz .window
        mov ah, 0Eh
        int BiosVideo
        jmp .tty
.window:
        mov ax, 0601h
        mov bh, 1Eh
        xor cx, cx
        mov dx, 0FFFFh
        int BiosVideo
        mov ax, 0958h
        mov bx, 004Fh
        mov cx, 0FFFFh
        int BiosVideo
        mov ah, DosPrintString
        mov dx, dosText
        int 21h
        EXIT 5
text:   db "ab", 13, 10, 10, "cd", 0
dosText: db 13, 10, "ef", 10, "$"
)";

std::string OddScreen(unsigned columns, unsigned lastRow) {
  return "%define COLUMNS " + std::to_string(columns) + "\n%define LAST_ROW " + std::to_string(lastRow) + "\n" +
         kOddScreen;
}

// Waits about two seconds of BIOS ticks, then ends with status 7.
const char kTwoSeconds[] = R"(
        sti
        push 40h
        pop es
        mov ax, [es:6Ch]
        add ax, 36
.wait:  cmp [es:6Ch], ax
        jne .wait
        EXIT 7
)";

// HLT with interrupts on and every line masked at the 8259.
const char kHaltAllMasked[] = R"(
        mov al, 0FFh
        out 21h, al
        sti
        hlt
        EXIT 3
)";

// HLT with only the keyboard line open: status 1 if the wait ended with
// the Ctrl-Break key 0000h stored, 2 if it ended before (at a masked tick).
const char kHaltKeyboardOnly[] = R"(
        mov al, 0FDh
        out 21h, al
        sti
        hlt
        mov ah, 01h
        int 16h
        jz .none
        EXIT 1
.none:  EXIT 2
)";

// Waits for a key; ends with the BIOS tick count's low byte as the status,
// so that the ticks that fell during the wait show.
const char kWaitForKey[] = R"(
        sti
        mov ah, 00h
        int 16h
        push 40h
        pop es
        mov al, [es:6Ch]
        mov ah, DosExit
        int 21h
)";

// Something for every output file: text through DOS and BIOS, a port
// write, a vector set through DOS; then status 0.
const char kWritesEverything[] = R"(
        mov ah, DosPrintString
        mov dx, text
        int 21h
        mov al, 0
        out 61h, al
        mov ax, (DosSetVector << 8) | 60h
        mov dx, 1234h
        int 21h
        EXIT 0
text:   db "hello", 13, 10, "$"
)";

// A port write, then text: the port log has its line whenever the failed
// write to standard output ends the run.
const char kPortThenText[] = R"(
        mov al, 0
        out 61h, al
        mov ah, DosPrintString
        mov dx, text
        int 21h
        EXIT 0
text:   db "hello", 13, 10, "$"
)";

// A boot image of 360 KB: `body` is the boot sector at 0000:7C00 (ending
// with the status through port E0h), `sector2` what lies in its second
// sector.
std::string BootImage(const std::string& body, const std::string& sector2) {
  return "bits 16\ncpu 186\norg 7C00h\n" + body + R"(
        times 510 - ($ - $$) db 0
        dw 0AA55h
)" + sector2 +
         R"(
        times 368640 - ($ - $$) db 0
)";
}

// Code at 0000:8000 run three times (Unicorn has translated it), then a
// sector read over it through INT 13h and the code called again: the status
// is the AL it leaves, 1 from the old code, 2 from the new; EEh if the read
// failed.
const std::string kLoadOverCode = BootImage(R"(
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov si, old
        mov di, 8000h
        mov cx, oldEnd - old
        rep movsb
        call 8000h
        call 8000h
        call 8000h
        mov ax, 0201h
        mov cx, 0002h
        xor dx, dx
        mov bx, 8000h
        int 13h
        mov al, 0EEh
        jc .out
        call 8000h
.out:   out 0E0h, al
        hlt
old:    mov al, 1
        ret
oldEnd:
)",
                                            R"(
        mov al, 2
        ret
)");

// Code in video memory (B800:0F00, "mov al, 1; retf") run twice, then its
// first two bytes written as a character and attribute through INT 10h 09h
// ("mov al, 2"): the status is what the code leaves in AL.
const char kVideoOverCode[] = R"(
        push 0B800h
        pop es
        mov di, 0F00h
        mov si, routine
        mov cx, 3
        rep movsb
        call 0B800h:0F00h
        call 0B800h:0F00h
        mov ah, 02h
        xor bh, bh
        mov dx, 1800h
        int BiosVideo
        mov ax, 09B0h
        mov bx, 0002h
        mov cx, 1
        int BiosVideo
        call 0B800h:0F00h
        mov ah, DosExit
        int 21h
routine:
        mov al, 1
        retf
)";

// Code run at CS+1000h:0000, overwritten by the guest and the page then
// written again and again, as a program does that loads code over code it
// ran; status 3.
const char kWritesNearItsCode[] = R"(
        mov ax, cs
        add ax, 1000h
        mov es, ax
        mov [far_ptr + 2], es
        mov byte [es:0], 0CBh
        call far [far_ptr]
        mov cx, 200
.again: mov [es:0], cl
        mov [es:100h], cx
        loop .again
        EXIT 3
far_ptr: dw 0, 0
)";

// INT 21h AH=02h as the last two bytes of a segment (CS+1000h:FFFE): the
// guest's service, and the return to CS+1000h:0000, where the exit with
// status 6 waits.
const char kIntAtSegmentEnd[] = R"(
        mov ax, cs
        add ax, 1000h
        mov es, ax
        mov word [es:0FFFEh], 21CDh
        mov si, tail
        xor di, di
        mov cx, tailEnd - tail
        rep movsb
        mov [far_ptr + 2], es
        mov ah, DosWriteChar
        mov dl, '!'
        jmp far [far_ptr]
tail:   mov ax, (DosExit << 8) | 6
        int 21h
tailEnd:
far_ptr: dw 0FFFEh, 0
)";

// Runs "mov al, 7; nop" at CS+1000h:FFFD, so that the NOP ends at FFFFh;
// CS+1000h:0000 exits with AL, CS+2000h:0000 (the bytes that follow in
// linear memory) with 1.
const char kRunsOffSegmentEnd[] = R"(
        mov ax, cs
        add ax, 1000h
        mov es, ax
        mov di, 0FFFDh
        mov si, atEnd
        mov cx, 3
        rep movsb
        xor di, di
        mov cx, 4
        rep movsb
        mov ax, es
        add ax, 1000h
        mov es, ax
        xor di, di
        mov cx, 5
        rep movsb
        sub ax, 1000h
        mov [far_ptr + 2], ax
        jmp far [far_ptr]
atEnd:  mov al, 7
        nop
        mov ah, DosExit
        int 21h
        mov ax, (DosExit << 8) | 1
        int 21h
far_ptr: dw 0FFFDh, 0
)";

// The same at the top of the HMA, FFFF:FFFD, with the exit at FFFF:0000
// (the ROM's last paragraph): status 7.
const char kRunsOffTheHma[] = R"(
        mov ax, 0FFFFh
        mov es, ax
        mov di, 0FFFDh
        mov si, atEnd
        mov cx, 3
        rep movsb
        xor di, di
        mov cx, 4
        rep movsb
        jmp 0FFFFh:0FFFDh
atEnd:  mov al, 7
        nop
        mov ah, DosExit
        int 21h
)";

// "mov al, 8" with its opcode at CS+1000h:FFFF and its byte at CS+1000h:0000,
// then the exit with AL (8); at CS+2000h:0000 the exit with 1.
const char kInstructionAcrossSegmentEnd[] = R"(
        mov ax, cs
        add ax, 1000h
        mov es, ax
        mov byte [es:0FFFFh], 0B0h
        mov si, atStart
        xor di, di
        mov cx, 5
        rep movsb
        mov ax, es
        add ax, 1000h
        mov es, ax
        xor di, di
        mov cx, 5
        rep movsb
        sub ax, 1000h
        mov [far_ptr + 2], ax
        jmp far [far_ptr]
atStart: db 8
        mov ah, DosExit
        int 21h
        mov ax, (DosExit << 8) | 1
        int 21h
far_ptr: dw 0FFFFh, 0
)";

// A short jump with its opcode at CS+1000h:FFFF and its displacement at
// CS+1000h:0000, to the exit with status 9 (the exit with 1 if the jump
// is not taken, and with AL from the bytes that follow in linear memory).
const char kJumpAcrossSegmentEnd[] = R"(
        mov ax, cs
        add ax, 1000h
        mov es, ax
        mov byte [es:0FFFFh], 0EBh
        mov si, atStart
        xor di, di
        mov cx, atEnd - atStart
        rep movsb
        mov [far_ptr + 2], es
        jmp far [far_ptr]
atStart: db 6
        mov al, 1
        mov ah, DosExit
        int 21h
        mov ax, (DosExit << 8) | 9
        int 21h
atEnd:
far_ptr: dw 0FFFFh, 0
)";

// INT 21h with CDh at CS+1000h:FFFF and 21h at CS+1000h:0000, AX = 4C0Ah:
// status 10.
const char kIntAcrossSegmentEnd[] = R"(
        mov ax, cs
        add ax, 1000h
        mov es, ax
        mov byte [es:0FFFFh], 0CDh
        mov byte [es:0], 21h
        mov byte [es:1], 0F4h
        mov [far_ptr + 2], es
        mov ax, (DosExit << 8) | 10
        jmp far [far_ptr]
far_ptr: dw 0FFFFh, 0
)";

// SHL AL,3 (an 80186 instruction) and an exit with AL: 8 where it runs; on
// a strict 8086 its C0h is C2h, RET 03E0h, to the PSP's INT 20h (status 0).
const char kShiftByImmediate[] = R"(
        mov al, 1
        shl al, 3
        mov ah, DosExit
        int 21h
)";

// INC EAX (an 80386 instruction) from 0 and an exit with AL: 1 where it
// runs, interrupt 6 on a strict 80286.
const char kIncEax[] = R"(
        xor eax, eax
        inc eax
        mov ah, DosExit
        int 21h
)";

// 1/0 on the x87 under control word `cw` (037Bh: zero-divide unmasked;
// 037Fh: masked), INT 2 pointing at an exit with 22, the exit with 1 after
// it.
std::string X87ZeroDivide(const std::string& cw) {
  return R"(
        xor ax, ax
        mov es, ax
        mov word [es:2 * 4], nmi
        mov [es:2 * 4 + 2], cs
        fninit
        fldcw [cw]
        fldz
        fld1
        fdiv st0, st1
        fwait
        nop
        mov ax, (DosExit << 8) | 1
        int 21h
nmi:    mov ax, (DosExit << 8) | 22
        int 21h
cw:     dw )" +
         cw + "\n";
}

// 255 sectors read through INT 13h to FFFF:0010, across 64 KiB boundaries
// (and round to the vector table if it went on): the status is AH, or EEh
// if the vector table changed anyway.
const std::string kReadAcrossDmaBoundary = BootImage(R"(
        xor ax, ax
        mov ds, ax
        mov si, [0]
        mov di, [2]
        mov ax, 0FFFFh
        mov es, ax
        mov bx, 0010h
        mov ax, 02FFh
        mov cx, 0001h
        xor dx, dx
        int 13h
        mov al, ah
        cmp si, [0]
        jne .changed
        cmp di, [2]
        je .out
.changed:
        mov al, 0EEh
.out:   out 0E0h, al
        hlt
)",
                                                     "");

std::string Assemble(const std::string& dir, const std::string& name, const std::string& body) {
  const std::string src = dir + "/" + name + ".asm", com = dir + "/" + name + ".COM";
  // A guest that starts with its own "bits" line (a boot image) brings its
  // own prelude.
  WriteFile(src, body.rfind("bits 16", 0) == 0 ? body : kPrelude + body);
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string include = std::string("-I") + TAKT_COM_LIBRARY_DIR + "/";
    execl(TAKT_NASM, TAKT_NASM, "-f", "bin", include.c_str(), "-o", com.c_str(), src.c_str(), (char*)nullptr);
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) ADD_FAILURE() << "nasm failed on " << name;
  return com;
}

struct HostileCase {
  const char* name;
  std::string guest;
  std::vector<std::string> options;
  int signal = 0, signalAfterMs = 0;
  bool ignoreHangup = false;
  int status;
  const char* message;                    // expected on stderr; "" for nothing there
  std::vector<std::string> written = {};  // files (in the scratch folder) that must not be empty
  const char* screen = "";                // the --screen dump's first line; "" for any
  bool stdoutReaderGone = false;          // stdout a pipe whose reader has gone
};

struct Build {
  const char* name;
  const char* exe;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

class Hostile : public ::testing::TestWithParam<std::tuple<HostileCase, Build>> {};

// On the real clock a busy host (or the slower sanitizer build) can wake
// late and lose a tick; takt-pc then says so, which is no fault of the run.
std::string WithoutLostTicks(const std::string& err) {
  std::string out;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(start, end - start);
    if (line.find("timer ticks were lost") == std::string::npos) out += line;
    start = end;
  }
  return out;
}

// Signals are sent a second after the start, when takt-pc (even its
// AddressSanitizer build on a loaded machine) has long caught them.
TEST_P(Hostile, EndsWithItsStatusAndMessage) {
  const auto& [c, build] = GetParam();
  const std::string dir = ScratchDir();
  std::vector<std::string> args;
  for (const std::string& o : c.options) args.push_back(o.rfind("@", 0) == 0 ? dir + "/" + o.substr(1) : o);
  args.push_back(Assemble(dir, c.name, c.guest));
  RunSettings s;
  s.exe = build.exe;
  s.signal = c.signal;
  s.signalAfterMs = c.signalAfterMs;
  s.ignoreHangup = c.ignoreHangup;
  s.stdoutReaderGone = c.stdoutReaderGone;
  const PcResult r = RunPc(args, s);
  ASSERT_FALSE(r.timedOut) << "the run did not end: " << r.err;
  EXPECT_EQ(r.status, c.status) << r.err;
  if (*c.message) EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  else EXPECT_EQ(WithoutLostTicks(r.err), "");
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  for (const std::string& f : c.written) EXPECT_NE(ReadFile(dir + "/" + f), "") << f << " left empty";
  if (*c.screen) {
    const std::string dump = ReadFile(dir + "/screen");
    EXPECT_EQ(dump.substr(0, dump.find('\n')), c.screen);
  }
}

const std::vector<std::string> kFiles = {"--transcript", "@transcript", "--log-ports", "@ports", "--screen", "@screen"};
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One case a row.
// clang-format off
const HostileCase kCases[] = {
    // A DOS call that would run for hours is stopped inside the service.
    {"limit_in_service", kEndlessScroll, With({"--time-limit", "1"}, kFiles), 0, 0, false, 124,
     "time limit of 1 s reached in interrupt 21h AH=40h at 0120:", {"screen"}},
    {"sigterm_in_service", kEndlessScroll, kFiles, SIGTERM, 1000, false, 128 + SIGTERM,
     "ended by signal 15 in interrupt 21h AH=40h at 0120:", {"screen"}},
    {"sigint_in_service", kEndlessScroll, kFiles, SIGINT, 1000, false, 128 + SIGINT, "ended by signal 2", {"screen"}},
    {"sighup_in_service", kEndlessScroll, kFiles, SIGHUP, 1000, false, 128 + SIGHUP, "ended by signal 1", {"screen"}},
    // Nonsense in the data area's screen size: the video service keeps to
    // the nearest size the text modes show, as a BIOS goes on with whatever
    // it finds there; the guest runs to its end.
    {"zero_columns", OddScreen(0, 24), {"--screen", "@screen"}, 0, 0, false, 5, "", {"screen"},
     "size 1x25 cursor 24,0"},
    {"huge_columns", OddScreen(65535, 24), {"--screen", "@screen"}, 0, 0, false, 5, "", {"screen"},
     "size 80x25 cursor 24,2"},
    {"one_row", OddScreen(80, 0), {"--screen", "@screen"}, 0, 0, false, 5, "", {"screen"}, "size 80x1 cursor 0,2"},
    {"huge_rows", OddScreen(80, 255), {"--screen", "@screen"}, 0, 0, false, 5, "", {"screen"},
     "size 80x50 cursor 255,2"},
    // nohup: an inherited ignored SIGHUP stays ignored.
    {"sighup_ignored", kTwoSeconds, {}, SIGHUP, 1000, true, 7, ""},
    {"sighup_heeded", kTwoSeconds, {}, SIGHUP, 1000, false, 128 + SIGHUP, "ended by signal 1 at 0120:"},
    // HLT waits for an interrupt that can be taken, or says none can come.
    {"halt_all_masked_real", kHaltAllMasked, {}, 0, 0, false, 126,
     "HLT at 0120:"},
    {"halt_all_masked_virtual", kHaltAllMasked, {"--clock", "virtual"}, 0, 0, false, 126,
     "HLT at 0120:"},
    {"halt_keyboard_only_real", kHaltKeyboardOnly, {"--break-after-ms", "100"}, 0, 0, false, 1, ""},
    {"halt_keyboard_only_virtual", kHaltKeyboardOnly, {"--clock", "virtual", "--break-after-ms", "100"}, 0, 0, false,
     1, ""},
    {"halt_keyboard_only_nothing_comes", kHaltKeyboardOnly, {"--clock", "virtual"}, 0, 0, false, 126,
     "no interrupt that could ever end it"},
    // Guest time goes on, tick by tick, while a guest waits for a key: a
    // timed Ctrl-Break ends the wait after 200 ms, three BIOS ticks.
    {"key_wait_virtual_time", kWaitForKey, {"--clock", "virtual", "--break-after-ms", "200"}, 0, 0, false, 3, ""},
    {"key_wait_nothing_comes", kWaitForKey, {"--clock", "virtual"}, 0, 0, false, 126, "no input can come"},
    // Every output file on a full disk: 125 and the file named.
    {"full_transcript", kWritesEverything, {"--transcript", "/dev/full"}, 0, 0, false, 125,
     "cannot write transcript /dev/full: No space left on device"},
    {"full_screen", kWritesEverything, {"--screen", "/dev/full"}, 0, 0, false, 125,
     "cannot write screen /dev/full: No space left on device"},
    {"full_dos_output", kWritesEverything, {"--dos-output", "/dev/full"}, 0, 0, false, 125,
     "cannot write DOS output /dev/full: No space left on device"},
    {"full_port_log", kWritesEverything, {"--log-ports", "/dev/full"}, 0, 0, false, 125,
     "cannot write port log /dev/full: No space left on device"},
    {"full_vector_log", kWritesEverything, {"--log-vectors", "/dev/full"}, 0, 0, false, 125,
     "cannot write vector log /dev/full: No space left on device"},
    {"full_trace", kWritesEverything, {"--trace", "/dev/full"}, 0, 0, false, 125,
     "cannot write trace /dev/full: No space left on device"},
    // The other files are still written in full.
    {"full_one_of_several", kWritesEverything, With({"--log-ports", "/dev/full"}, {"--transcript", "@transcript",
     "--log-vectors", "@vectors"}), 0, 0, false, 125, "cannot write port log", {"transcript", "vectors"}},
    // A reader that has gone (`| head -1`): a failed write like any other,
    // the other files written in full.
    {"stdout_reader_gone", kPortThenText, {"--screen", "@screen", "--log-ports", "@ports"}, 0, 0, false, 125,
     "cannot write standard output: Broken pipe", {"screen", "ports"}, "", true},
    // Code written by a service runs as written: a sector read over code,
    // a character written over code in video memory.
    {"sector_read_over_code", kLoadOverCode, {"--boot"}, 0, 0, false, 2, ""},
    {"video_write_over_code", kVideoOverCode, {"--screen", "@screen"}, 0, 0, false, 2, "", {"screen"}},
    // The guest's own stores near code it ran: Unicorn's leak on the way
    // (suppressed) changes no status of the sanitizer build.
    {"writes_near_its_code", kWritesNearItsCode, {}, 0, 0, false, 3, ""},
    {"writes_near_its_code_virtual", kWritesNearItsCode, {"--clock", "virtual", "--cpu", "80486"}, 0, 0, false, 3, ""},
    // An INT whose two bytes end the segment is the INT, not an exception.
    {"int_at_segment_end", kIntAtSegmentEnd, {"--dos-output", "@dos"}, 0, 0, false, 6, "", {"dos"}},
    // Past offset FFFFh IP goes on at CS:0000 on every processor; an
    // instruction across FFFFh is exception 13 from the 80286 on, and on
    // the 8086 and 80186 takes its rest from CS:0000.
    {"runs_off_segment_end", kRunsOffSegmentEnd, {}, 0, 0, false, 7, ""},
    {"runs_off_segment_end_8086", kRunsOffSegmentEnd, {"--clock", "virtual", "--cpu", "8086"}, 0, 0, false, 7, ""},
    {"runs_off_the_hma", kRunsOffTheHma, {}, 0, 0, false, 7, ""},
    {"instruction_across_segment_end_80286", kInstructionAcrossSegmentEnd, {"--clock", "virtual", "--cpu", "80286"},
     0, 0, false, 126, "CPU exception 0Dh (general protection fault) at 1120:FFFF, bytes B0 08 B4 4C CD 21"},
    {"instruction_across_segment_end_8086", kInstructionAcrossSegmentEnd, {"--clock", "virtual", "--cpu", "8086"},
     0, 0, false, 8, ""},
    {"jump_across_segment_end_80186", kJumpAcrossSegmentEnd, {"--clock", "virtual", "--cpu", "80186"}, 0, 0, false,
     9, ""},
    {"int_across_segment_end_8086", kIntAcrossSegmentEnd, {"--clock", "virtual", "--cpu", "8086"}, 0, 0, false, 10,
     ""},
    // The same on the own core.
    {"runs_off_segment_end_core", kRunsOffSegmentEnd, {"--backend", "core"}, 0, 0, false, 7, ""},
    {"runs_off_segment_end_8086_core", kRunsOffSegmentEnd, {"--backend", "core", "--clock", "virtual", "--cpu", "8086"},
     0, 0, false, 7, ""},
    {"runs_off_the_hma_core", kRunsOffTheHma, {"--backend", "core"}, 0, 0, false, 7, ""},
    {"instruction_across_segment_end_80286_core", kInstructionAcrossSegmentEnd,
     {"--backend", "core", "--clock", "virtual", "--cpu", "80286"}, 0, 0, false, 126,
     "CPU exception 0Dh (general protection fault) at 1120:FFFF, bytes B0 08 B4 4C CD 21"},
    {"instruction_across_segment_end_8086_core", kInstructionAcrossSegmentEnd,
     {"--backend", "core", "--clock", "virtual", "--cpu", "8086"}, 0, 0, false, 8, ""},
    {"jump_across_segment_end_80186_core", kJumpAcrossSegmentEnd,
     {"--backend", "core", "--clock", "virtual", "--cpu", "80186"}, 0, 0, false, 9, ""},
    {"int_across_segment_end_8086_core", kIntAcrossSegmentEnd,
     {"--backend", "core", "--clock", "virtual", "--cpu", "8086"}, 0, 0, false, 10, ""},
    // An instruction the model's processor lacks: executed as a later chip
    // has it and listed by --stats, or with --strict-cpu what the chip does.
    {"lacking_8086", kShiftByImmediate,
     {"--backend", "core", "--clock", "virtual", "--cpu", "8086", "--stats"}, 0, 0, false, 8,
     "  lacks shl r8,imm8 (80186 count) 1"},
    {"lacking_8086_strict", kShiftByImmediate,
     {"--backend", "core", "--clock", "virtual", "--cpu", "8086", "--strict-cpu"}, 0, 0, false, 0, ""},
    {"lacking_80186_strict", kShiftByImmediate,
     {"--backend", "core", "--clock", "virtual", "--cpu", "80186", "--strict-cpu"}, 0, 0, false, 8, ""},
    {"lacking_80286", kIncEax, {"--backend", "core", "--clock", "virtual", "--cpu", "80286", "--stats"}, 0, 0, false,
     1, "  lacks inc r32 (80386 count) 1"},
    {"lacking_80286_strict", kIncEax, {"--backend", "core", "--cpu", "80286", "--strict-cpu"}, 0, 0, false, 126,
     "CPU exception 06h (invalid opcode) at 0120:0100"},
    {"strict_cpu_on_unicorn", kIncEax, {"--cpu", "80286", "--strict-cpu"}, 0, 0, false, 125,
     "--strict-cpu: needs --backend core"},
    // An unmasked x87 error on a PC/XT-class machine is an NMI.
    {"x87_error_nmi_8086", X87ZeroDivide("037Bh"), {"--backend", "core", "--clock", "virtual", "--cpu", "8086"}, 0, 0, false,
     22, ""},
    {"x87_error_nmi_80186", X87ZeroDivide("037Bh"), {"--backend", "core", "--clock", "virtual", "--cpu", "80186"}, 0, 0,
     false, 22, ""},
    {"x87_error_masked_8086", X87ZeroDivide("037Fh"), {"--backend", "core", "--clock", "virtual", "--cpu", "8086"},
     0, 0, false, 1, ""},
    // A disk read across 64 KiB boundaries is refused as a BIOS does, with
    // 09h, and writes nothing.
    {"read_across_dma_boundary", kReadAcrossDmaBoundary, {"--boot"}, 0, 0, false, 9, ""},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(
    Table, Hostile,
    ::testing::Combine(::testing::ValuesIn(kCases),
                       ::testing::Values(Build{"plain", TAKT_PC_PATH}, Build{"asan", TAKT_PC_ASAN_PATH})),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name; });

// Waits a second of BIOS ticks without reading a key, then reads 3000
// keys: "x" and Enter by turns (the lines of `yes x`), or with a command
// tail 0000h each (the NUL bytes of /dev/zero). Status 0 when every key
// came in order, 1 at the first one that did not.
const char kReadsAFlood[] = R"(
        sti
        push 40h
        pop es
        mov ax, [es:6Ch]
        add ax, 18
.wait:  cmp [es:6Ch], ax
        jne .wait
        mov si, 3000
        mov bx, 2D78h
        cmp byte [PspTailLength], 0
        je .read
        xor bx, bx
.read:  mov ah, 00h
        int BiosKeyboard
        cmp ax, bx
        jne .bad
        test bx, bx
        jz .next
        xor bx, 2D78h ^ 1C0Dh
.next:  dec si
        jnz .read
        EXIT 0
.bad:   EXIT 1
)";

// An endless stdin is read only as far as the guest takes keys: every key
// arrives, the guest runs on while it reads none, and takt-pc's peak memory
// stays within 16 MiB of the same run with just the 3000 keys in a file.
TEST(HostileHost, EndlessStdinKeepsEveryKeyInBoundedMemory) {
  constexpr long kMarginKiB = 16 * 1024;
  const std::string dir = ScratchDir();
  const std::string guest = Assemble(dir, "flood", kReadsAFlood);
  struct Flood {
    const char* name;
    Stdin kind;
    std::string keys;  // the same keys, and no more, in a file
    std::vector<std::string> tail;
  };
  std::string lines;
  for (int i = 0; i < 1500; ++i) lines += "x\n";
  const Flood floods[] = {{"yes x", Stdin::Endless, lines, {}},
                          {"/dev/zero", Stdin::Zero, std::string(3000, '\0'), {"z"}}};
  for (const char* exe : {TAKT_PC_PATH, TAKT_PC_ASAN_PATH}) {
    for (const Flood& f : floods) {
      std::vector<std::string> args = {"--time-limit", "60", guest};
      args.insert(args.end(), f.tail.begin(), f.tail.end());
      RunSettings flood;
      flood.exe = exe;
      flood.stdinKind = f.kind;
      const PcResult endless = RunPc(args, flood);
      RunSettings file;
      file.exe = exe;
      file.input = f.keys;
      const PcResult bounded = RunPc(args, file);
      ASSERT_FALSE(endless.timedOut) << f.name;
      EXPECT_EQ(endless.status, 0) << f.name << " " << exe << ": " << endless.err;
      EXPECT_EQ(bounded.status, 0) << f.name << " " << exe << ": " << bounded.err;
      EXPECT_LE(endless.maxRssKiB, bounded.maxRssKiB + kMarginKiB)
          << f.name << " " << exe << ": " << endless.maxRssKiB << " KiB against " << bounded.maxRssKiB;
    }
  }
}

// Files that are no program, boot image or output file of their own: 125
// (124 for a FIFO nobody writes, within the time limit) and what is wrong.
struct FileCase {
  const char* name;
  std::vector<std::string> options;  // "@name": in the scratch folder
  const char* program;               // "@fifo" (no writer), "@folder", "@locked" (mode 000), "@guest"
  int status;
  const char* message;
  bool unprivileged = false;  // run as nobody, so that the mode counts for root too
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class HostileFiles : public ::testing::TestWithParam<std::tuple<FileCase, Build>> {};

TEST_P(HostileFiles, RefusedWithWhatIsWrong) {
  const auto& [c, build] = GetParam();
  const std::string dir = ScratchDir();
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0700), 0);
  WriteFile(dir + "/locked", std::string(368640, '\0'));
  chmod((dir + "/locked").c_str(), 0);
  const std::string guest = Assemble(dir, "guest", kWritesEverything);
  auto path = [&](const std::string& a) { return a.rfind("@", 0) == 0 ? dir + "/" + a.substr(1) : a; };
  std::vector<std::string> args;
  for (const std::string& o : c.options) args.push_back(path(o));
  args.push_back(std::string(c.program) == "@guest" ? guest : path(c.program));
  RunSettings s;
  s.exe = build.exe;
  s.unprivileged = c.unprivileged;
  s.giveUpMs = 30000;
  const PcResult r = RunPc(args, s);
  ASSERT_FALSE(r.timedOut) << "the run did not end: " << r.err;
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "") << "nothing runs";
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
}

// clang-format off
const FileCase kFileCases[] = {
    {"fifo_program", {"--time-limit", "1"}, "@fifo", 124,
     "fifo: time limit of 1 s reached while waiting for the program's bytes"},
    {"folder_program", {}, "@folder", 125, "folder: is a directory, not a program file"},
    {"locked_program", {}, "@locked", 125, "locked: cannot open: Permission denied", true},
    {"boot_fifo", {"--boot", "--time-limit", "1"}, "@fifo", 125,
     "fifo: not a regular file: a boot image is a floppy image file"},
    {"boot_folder", {"--boot"}, "@folder", 125, "folder: is a directory, not a boot image"},
    {"boot_locked", {"--boot"}, "@locked", 125, "locked: cannot open: Permission denied", true},
    {"transcript_is_screen", {"--transcript", "@out", "--screen", "@out"}, "@guest", 125,
     "are the same file: each output needs a file of its own"},
    {"transcript_is_stdout", {"--transcript", "/dev/stdout"}, "@guest", 125,
     "/dev/stdout is standard output too: each output needs a file of its own"},
    {"port_log_is_trace", {"--log-ports", "@out", "--trace", "@./out"}, "@guest", 125,
     "are the same file: each output needs a file of its own"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(
    Table, HostileFiles,
    ::testing::Combine(::testing::ValuesIn(kFileCases),
                       ::testing::Values(Build{"plain", TAKT_PC_PATH}, Build{"asan", TAKT_PC_ASAN_PATH})),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name; });

// Standard output on a full disk, with nothing else to write to.
TEST(HostileHost, FullStandardOutput) {
  const std::string dir = ScratchDir();
  for (const char* exe : {TAKT_PC_PATH, TAKT_PC_ASAN_PATH}) {
    RunSettings s;
    s.exe = exe;
    s.stdoutPath = "/dev/full";
    PcResult r = RunPc({Assemble(dir, "out", kWritesEverything)}, s);
    EXPECT_EQ(r.status, 125) << exe;
    EXPECT_NE(r.err.find("cannot write standard output: No space left on device"), std::string::npos) << r.err;
    r = RunPc({"--help"}, s);
    EXPECT_EQ(r.status, 125) << exe;
    EXPECT_NE(r.err.find("cannot write standard output"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace pctest
