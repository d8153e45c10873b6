#!/usr/bin/env python3
"""Runs a DOS program headless in DOSBox with keys stuffed, and reads back
its exit status and the final text screen.

One run:
  * a fresh directory is mounted as C:; the program, the helpers KEYS.COM,
    SCRDUMP.COM and MODE50.COM and three batch files are copied there;
  * the [autoexec] switches to C:, clears the screen (or sets 80x50 with
    MODE50), stuffs the keys with KEYS, runs the program with CALL RUN.BAT,
    writes the exact exit status 0..255 to STATUS.TXT through an IF
    ERRORLEVEL chain (CALL STATUS.BAT), dumps the screen with SCRDUMP and
    ends DOSBox;
  * DOSBox runs with SDL's dummy video and audio drivers under a time limit;
    on expiry it is killed and DosboxTimeout is raised.

Whatever the program writes to DOS standard output lands on the screen, so
the screen holds run-time error lines too.

Used by the tests and by hand (PYTHONPATH=tests/support):
  python3 -m takttest.dosbox_run TAKT.EXE --keys '3.066\\r\\r'
  python3 -m takttest.dosbox_run GUEST.COM --keys '7\\r' --rows50 --keep /tmp/run

The helpers are found in --helpers, else $TAKT_DOSBOX_HELPERS, else they
are assembled with nasm from their sources in tests/dosbox.
"""

from __future__ import annotations

import argparse
import dataclasses
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# The helpers' sources, and the NASM library they include.
HELPER_SOURCES = Path(__file__).resolve().parents[2] / "dosbox"
NASM_LIBRARY = Path(__file__).resolve().parents[1]
HELPERS = ("KEYS", "SCRDUMP", "MODE50")
BIOS_KEY_BUFFER = 15          # keys the BIOS type-ahead buffer holds
MAX_TAIL = 126                # a DOS command tail holds 127 bytes with its CR
DEFAULT_TIMEOUT = 30.0

SCREEN_FILE = "SCREEN.DMP"
STATUS_FILE = "STATUS.TXT"
KEYS_FAILED_FILE = "KEYS.ERR"
DUMP_MAGIC = b"SCRD"
DUMP_VERSION = 1
DUMP_HEADER = 16
KEEP_MARK = "dosbox_run.kept"

# Settings for an unattended run: no sound devices, no waiting on errors,
# the default S3 VGA machine (80x50 needs a VGA), a 386-class CPU with x87
# at full host speed.
CONF_SETTINGS = """\
[sdl]
fullscreen=false
output=surface
autolock=false
waitonerror=false
usescancodes=false

[dosbox]
machine=svga_s3
memsize=16

[render]
frameskip=0
aspect=false
scaler=none

[cpu]
core=normal
cputype=auto
cycles=max

[mixer]
nosound=true

[midi]
mpu401=none
mididevice=none

[sblaster]
sbtype=none

[gus]
gus=false

[speaker]
pcspeaker=false
tandy=off
disney=false

[joystick]
joysticktype=none

[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled

[dos]
xms=true
ems=true
umb=true
keyboardlayout=none
"""


class DosboxError(Exception):
    """The run did not get as far as an exit status and a screen."""

    def __init__(self, message: str, log: str = "", screen: "Screen | None" = None):
        details = message
        if screen is not None:
            details += "\n--- screen ---\n" + screen.render()
        if log.strip():
            details += "\n--- DOSBox output (last lines) ---\n" + "\n".join(log.splitlines()[-20:])
        super().__init__(details)
        self.log = log
        self.screen = screen


class DosboxTimeout(DosboxError):
    """DOSBox did not end within the time limit and was killed."""


class KeysRejected(DosboxError):
    """KEYS.COM could not store the keys (its message is on the screen)."""


@dataclasses.dataclass
class Screen:
    """The text screen as SCRDUMP.COM wrote it."""

    mode: int
    columns: int
    rows: int
    cursor_row: int
    cursor_column: int
    page: int
    chars: list[bytes]        # one entry per row, raw code page 866 bytes
    attrs: list[bytes]        # one entry per row, one attribute per cell

    @property
    def text(self) -> list[str]:
        """Rows decoded from code page 866 (control bytes stay as they are)."""
        return [row.decode("cp866") for row in self.chars]

    @property
    def cursor(self) -> tuple[int, int]:
        return (self.cursor_row, self.cursor_column)

    def line(self, row: int) -> str:
        """One row without its trailing blanks."""
        return self.text[row].rstrip(" \0")

    def find(self, needle: str) -> tuple[int, int] | None:
        """(row, column) of the first occurrence of needle, or None."""
        for row, text in enumerate(self.text):
            column = text.find(needle)
            if column >= 0:
                return (row, column)
        return None

    def render(self) -> str:
        """The screen as text for people: row numbers, trailing blanks cut,
        trailing empty rows left out, control bytes shown as '.'."""
        lines = [re.sub(r"[\x00-\x1f\x7f]", ".", self.line(r)) for r in range(self.rows)]
        while lines and not lines[-1]:
            lines.pop()
        body = "\n".join(f"{r:2}|{text}" for r, text in enumerate(lines))
        return (f"{self.columns}x{self.rows} mode {self.mode:02X}h, "
                f"cursor row {self.cursor_row} column {self.cursor_column}\n{body}")

    def plain(self) -> str:
        """The screen as the program's lines: no row numbers, trailing
        blanks cut, empty rows at the top and the bottom left out, and a row filled to its
        last column joined with the next (the program wrapped its line
        there), control bytes shown as '.'."""
        lines, joining = [], False
        for r in range(self.rows):
            row = re.sub(r"[\x00-\x1f\x7f]", ".", self.line(r))
            if joining:
                lines[-1] += row
            else:
                lines.append(row)
            joining = len(row) == self.columns
        while lines and not lines[-1]:
            lines.pop()
        while lines and not lines[0]:
            lines.pop(0)
        return "\n".join(lines)

    @classmethod
    def parse(cls, data: bytes) -> "Screen":
        if len(data) < DUMP_HEADER or data[:4] != DUMP_MAGIC or data[4] != DUMP_VERSION:
            raise ValueError("not a version 1 screen dump")
        mode, columns, rows, cursor_row, cursor_column, page = data[5:11]
        cells = data[DUMP_HEADER:]
        if len(cells) != 2 * columns * rows:
            raise ValueError(f"screen dump holds {len(cells)} cell bytes, "
                             f"expected {2 * columns * rows} for {columns}x{rows}")
        stride = 2 * columns
        chars = [cells[r * stride:(r + 1) * stride:2] for r in range(rows)]
        attrs = [cells[r * stride + 1:(r + 1) * stride:2] for r in range(rows)]
        return cls(mode, columns, rows, cursor_row, cursor_column, page, chars, attrs)


@dataclasses.dataclass
class RunResult:
    status: int               # the program's exit status, 0..255
    screen: Screen
    seconds: float            # DOSBox's wall time, start to end
    log: str                  # what DOSBox printed on the host


def parse_escapes(text: str) -> bytes:
    """Turns a key string as typed on a host command line into key bytes:
    \\r Enter, \\b Backspace, \\z Ctrl-Z, \\e Esc, \\t Tab, \\s space,
    \\\\ backslash, \\xHH any byte; other characters are encoded in code
    page 866."""
    simple = {"r": 0x0D, "b": 0x08, "z": 0x1A, "e": 0x1B, "t": 0x09, "s": 0x20, "\\": 0x5C}
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out += _to_keys(c)
            i += 1
            continue
        e = text[i + 1:i + 2].lower()
        if e in simple:
            out.append(simple[e])
            i += 2
        elif e == "x" and re.fullmatch(r"[0-9A-Fa-f]{2}", text[i + 2:i + 4]):
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            raise ValueError(f"bad escape at {text[i:i + 4]!r} in {text!r}")
    return bytes(out)


def _to_keys(keys: str | bytes) -> bytes:
    """Key bytes: bytes as they are; a str with ASCII as it is and other
    characters in code page 866."""
    if isinstance(keys, bytes):
        return keys
    return b"".join(bytes([ord(c)]) if ord(c) < 0x80 else c.encode("cp866") for c in keys)


def keys_tail(keys: str | bytes) -> str:
    """The command tail for KEYS.COM: safe characters literally, everything
    that a batch line could mangle (blanks, < > | % and so on) as an escape."""
    named = {0x0D: r"\r", 0x08: r"\b", 0x1A: r"\z", 0x1B: r"\e", 0x09: r"\t", 0x5C: "\\\\"}
    parts = []
    for b in _to_keys(keys):
        if chr(b).isascii() and (chr(b).isalnum() or chr(b) in ".,+-"):
            parts.append(chr(b))
        else:
            parts.append(named.get(b, f"\\x{b:02X}"))
    return "".join(parts)


def _dos_name(name: str) -> str:
    """The program's name on drive C:, checked to be a plain 8.3 name that
    no batch line can misread."""
    if not re.fullmatch(r"[A-Z0-9_-]{1,8}\.(EXE|COM)", name.upper()):
        raise ValueError(f"{name}: a DOS program needs an 8.3 name ending in .EXE or .COM")
    return name.upper()


def _write_batch(path: Path, lines: list[str]) -> None:
    path.write_bytes(("\r\n".join(lines) + "\r\n").encode("ascii"))


def status_chain() -> list[str]:
    """STATUS.BAT: exactly one line calls WSTATUS.BAT with the exit status.
    IF ERRORLEVEL n means "at least n", so each line tests a range of one;
    the redirection sits in WSTATUS.BAT because a redirection on an IF line
    creates its file even when the condition is false. ERRORLEVEL 256 would
    wrap to 0, so 255 is tested alone."""
    lines = ["@echo off"]
    lines += [f"if errorlevel {n} if not errorlevel {n + 1} call WSTATUS.BAT {n}" for n in range(255)]
    lines.append("if errorlevel 255 call WSTATUS.BAT 255")
    return lines


def autoexec(mount_dir: Path, tail: str, rows50: bool, before=(), after=()) -> list[str]:
    return [
        "@echo off",
        f'mount c "{mount_dir}" >nul',
        "c:",
        "MODE50" if rows50 else "cls",
        f"KEYS {tail}",
        "if errorlevel 1 goto keysfailed",
        *before,
        "call RUN.BAT",
        "call STATUS.BAT",
        *after,
        f"SCRDUMP {SCREEN_FILE}",
        "goto end",
        ":keysfailed",
        f"echo keys>{KEYS_FAILED_FILE}",
        f"SCRDUMP {SCREEN_FILE}",
        ":end",
        "exit",
    ]


def _find_dosbox(dosbox: str | None) -> str:
    exe = dosbox or os.environ.get("TAKT_DOSBOX") or shutil.which("dosbox")
    if not exe or not shutil.which(exe):
        raise DosboxError("dosbox not found: install the Debian package dosbox "
                          "(or set TAKT_DOSBOX to its path)")
    return exe


def assemble_helper(name: str, dest: Path) -> Path:
    """Assembles the helper NAME.COM (KEYS, GUEST, ...) from its source into
    folder DEST with nasm; returns its path."""
    nasm = shutil.which("nasm")
    if not nasm:
        raise DosboxError("nasm not found, and no helper folder given")
    com = dest / f"{name}.COM"
    subprocess.run([nasm, "-f", "bin", "-I", f"{HELPER_SOURCES}/", "-I", f"{NASM_LIBRARY}/",
                    "-o", str(com), str(HELPER_SOURCES / f"{name}.ASM")], check=True)
    return com


def _install_helpers(helpers_dir: str | None, dest: Path) -> None:
    source = helpers_dir or os.environ.get("TAKT_DOSBOX_HELPERS")
    for name in HELPERS:
        if source:
            com = Path(source) / f"{name}.COM"
            if not com.is_file():
                raise DosboxError(f"{com} is missing: build the project first "
                                  "(the helpers are built with it)")
            shutil.copy(com, dest / f"{name}.COM")
        else:
            assemble_helper(name, dest)


def _die_with_parent() -> None:
    """In the child before exec: DOSBox gets SIGKILL if this process dies,
    so a test killed by CTest's TIMEOUT leaves no DOSBox behind (Linux)."""
    try:
        import ctypes
        import signal
        PR_SET_PDEATHSIG = 1
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    except (OSError, AttributeError):
        pass


def run(program: str | os.PathLike, keys: str | bytes = "", *, rows50: bool = False,
        args: str = "", timeout: float = DEFAULT_TIMEOUT, helpers_dir: str | None = None,
        dosbox: str | None = None, keep: str | os.PathLike | None = None,
        files: tuple = (), drive_files: dict | None = None, before: tuple = (),
        after: tuple = ()) -> RunResult:
    """Runs program in DOSBox with keys stuffed; returns status and screen.

    keys: str (characters in code page 866, "\\r" is Enter) or bytes.
    rows50: run in 80x50 instead of 80x25.
    files: more files copied to C: beside the program (a program it starts).
    drive_files: if given, filled with {name: bytes} of every file on C:
          after the run (what the program wrote there).
    before, after: DOS command lines run just before the program and after
          its exit status is taken (a helper that looks at the machine).
    keep: a directory to run in and leave behind: it must be new, empty,
          or one that an earlier run kept; otherwise a temporary directory
          is used and removed afterwards.
    Raises DosboxError (KeysRejected, DosboxTimeout) when the run cannot
    give a status and a screen.
    """
    program = Path(program)
    if not program.is_file():
        raise DosboxError(f"{program} not found")
    dos_program = _dos_name(program.name)
    tail = keys_tail(keys)
    if len(tail) + 1 > MAX_TAIL:
        raise ValueError(f"key text too long for one DOS command line ({len(tail)} characters)")
    exe = _find_dosbox(dosbox)

    if keep is not None:
        work = Path(keep).resolve()
        if work.exists() and any(work.iterdir()):
            if not (work / KEEP_MARK).is_file():
                raise ValueError(f"{work} is not empty and was not kept by an earlier run")
            shutil.rmtree(work)
        work.mkdir(parents=True, exist_ok=True)
        (work / KEEP_MARK).write_text("kept by takttest.dosbox_run; removed by the next run here\n")
        cleanup = None
    else:
        cleanup = tempfile.TemporaryDirectory(prefix="takt-dosbox-")
        work = Path(cleanup.name)
    try:
        drive = work / "c"
        home = work / "home"
        drive.mkdir()
        home.mkdir()
        shutil.copy(program, drive / dos_program)
        for extra in files:
            shutil.copy(extra, drive / Path(extra).name.upper())
        _install_helpers(helpers_dir, drive)
        _write_batch(drive / "RUN.BAT", ["@echo off", f"{dos_program} {args}".rstrip()])
        _write_batch(drive / "STATUS.BAT", status_chain())
        _write_batch(drive / "WSTATUS.BAT", [f"@echo %1>{STATUS_FILE}"])
        conf = work / "dosbox.conf"
        conf.write_text(CONF_SETTINGS + "\n[autoexec]\n" +
                        "\n".join(autoexec(drive, tail, rows50, before, after)) + "\n")

        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=str(home))
        log_path = work / "dosbox.log"
        start = time.monotonic()
        with open(log_path, "wb") as log_file:
            proc = subprocess.Popen([exe, "-conf", str(conf), "-noconsole"], cwd=work, env=env,
                                    stdin=subprocess.DEVNULL, stdout=log_file,
                                    stderr=subprocess.STDOUT, preexec_fn=_die_with_parent)
            try:
                proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                log = log_path.read_text(errors="replace")
                raise DosboxTimeout(f"DOSBox did not end within {timeout:g} s running "
                                    f"{dos_program} with keys {tail!r}: killed "
                                    "(the program hung or waited for more keys)", log)
        seconds = time.monotonic() - start
        log = log_path.read_text(errors="replace")
        if drive_files is not None:
            drive_files.update({f.name: f.read_bytes() for f in drive.iterdir() if f.is_file()})

        screen = None
        if (drive / SCREEN_FILE).is_file():
            try:
                screen = Screen.parse((drive / SCREEN_FILE).read_bytes())
            except ValueError as e:
                raise DosboxError(f"bad screen dump: {e}", log)
        if (drive / KEYS_FAILED_FILE).is_file():
            raise KeysRejected(f"KEYS.COM rejected the keys {tail!r} (the BIOS buffer "
                               f"holds {BIOS_KEY_BUFFER})", log, screen)
        if not (drive / STATUS_FILE).is_file():
            raise DosboxError(f"{dos_program} did not return to the batch file "
                              f"(DOSBox exit status {proc.returncode})", log, screen)
        status_text = (drive / STATUS_FILE).read_text(errors="replace").strip()
        if not re.fullmatch(r"\d{1,3}", status_text) or int(status_text) > 255:
            raise DosboxError(f"unreadable exit status {status_text!r}", log, screen)
        if screen is None:
            raise DosboxError("SCRDUMP.COM wrote no screen dump", log)
        return RunResult(int(status_text), screen, seconds, log)
    finally:
        if cleanup is not None:
            cleanup.cleanup()


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(
        description="Run a DOS program headless in DOSBox with stuffed keys; "
                    "print its exit status and final screen.")
    parser.add_argument("program", help="the .EXE or .COM to run (8.3 name)")
    parser.add_argument("--keys", default="",
                        help=r"keys to stuff: \r Enter, \b Backspace, \z Ctrl-Z, \e Esc, "
                             r"\t Tab, \s space, \\ backslash, \xHH any byte (at most 15 keys)")
    parser.add_argument("--rows50", action="store_true", help="run in 80x50 text mode")
    parser.add_argument("--args", default="", help="command line for the program")
    parser.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT,
                        help="seconds before DOSBox is killed (default %(default)s)")
    parser.add_argument("--helpers", help="folder with KEYS.COM, SCRDUMP.COM and MODE50.COM")
    parser.add_argument("--keep", help="run in this folder and keep it (conf, batch files, dump)")
    parser.add_argument("--attrs", action="store_true", help="also print the attribute bytes")
    parser.add_argument("--plain", action="store_true",
                        help="print only the screen's text as the program's lines (wrapped rows joined)")
    opts = parser.parse_args(argv)
    try:
        result = run(opts.program, parse_escapes(opts.keys), rows50=opts.rows50, args=opts.args,
                     timeout=opts.timeout, helpers_dir=opts.helpers, keep=opts.keep)
    except (DosboxError, ValueError) as e:
        print(f"dosbox_run: {e}", file=sys.stderr)
        return 2
    if opts.plain:
        print(result.screen.plain())
        return 0
    print(result.screen.render())
    if opts.attrs:
        for r, attrs in enumerate(result.screen.attrs):
            if result.screen.line(r):
                print(f"{r:2}|{attrs[:len(result.screen.line(r))].hex(' ')}")
    print(f"exit status: {result.status}   ({result.seconds:.2f} s in DOSBox)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
