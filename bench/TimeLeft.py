#!/usr/bin/env python3
"""How right takt-pc's "about ... left" is: two whole runs of TAKT.EXE as
tools/run.sh makes them (its --progress with each line's least duration,
and --progress-record: the first run without a record, the second with the
first's), the status line read off stderr on a pseudo-terminal, each
estimate set beside the host time the run then really still took. Prints,
for every test, the first and the worst estimate against the truth; no
pass or fail.

    bench/TimeLeft.py TAKT-PC TAKT.EXE [TAKT-PC OPTIONS...]

Without options, the default run: --clock virtual --cpu 80486 --mhz 33."""

import fcntl
import os
import re
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time
from pathlib import Path

CATALOGUE = Path(__file__).resolve().parents[1] / "driver" / "Catalogue.tsv"
STATUS = re.compile(rb"\x1b\[K(takt-pc: [^\x1b]*)\x1b8")
ESTIMATE = re.compile(r"test (\d+) of (\d+).*about (?:(\d+) min )?([\d.]+) s left")


def progress_plan():
    """run.sh's --progress: the calibration line 2 s, the jumps 3 s, every
    other line 1 s (driver/MeasureAndReport.cpp, driver/Catalogue.cpp)."""
    groups = [line.split("\t")[2] for line in CATALOGUE.read_text(encoding="utf-8").splitlines()
              if line.startswith("test\t")]
    seconds = ["2" if i == 0 else "3" if g == "7" else "1" for i, g in enumerate(groups)]
    runs = []
    for s in seconds:
        if runs and runs[-1][1] == s:
            runs[-1][0] += 1
        else:
            runs.append([1, s])
    return ",".join(f"{n}x{s}" for n, s in runs), len(seconds)


def measure(takt_pc, takt_exe, options, record, title):
    mhz = options[options.index("--mhz") + 1] if "--mhz" in options else "100"
    plan, lines = progress_plan()
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
    keys = f"{float(mhz) / 1000:g}\\r\\r"
    start = time.monotonic()
    proc = subprocess.Popen([takt_pc, "--progress", plan, "--progress-record", record, "--keys", keys, *options,
                             takt_exe],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    samples, ends, err = [], [], b""
    out_open = True
    while out_open or proc.poll() is None:
        ready, _, _ = select.select([proc.stdout, master], [], [], 0.5)
        now = time.monotonic() - start
        if proc.stdout in ready:
            line = proc.stdout.readline()
            if not line:
                out_open = False
            elif b"=" in line and b"GHz" not in line:
                ends.append(now)
        if master in ready:
            try:
                err += os.read(master, 65536)
            except OSError:
                master = None
                break
            for m in STATUS.finditer(err):
                e = ESTIMATE.search(m.group(1).decode("utf-8", "replace"))
                if e:
                    left = int(e.group(3) or 0) * 60 + float(e.group(4))
                    samples.append((now, int(e.group(1)), left))
            err = err[err.rfind(b"\x1b8") + 2:] if b"\x1b8" in err else err
    proc.wait()
    if proc.returncode != 0 or len(ends) != lines:
        sys.exit(f"TimeLeft: the run ended with {proc.returncode} after {len(ends)} of {lines} lines")
    end = ends[-1]
    print(f"{title}: takt-pc {' '.join(options)}: {end:.1f} s, {len(samples)} estimates; "
          "error = estimate / truth - 1")
    print("test  host s  estimates  first: estimate truth  worst: estimate truth  error")
    worst_from_3 = 0.0
    for test in range(1, lines + 1):
        # The last second is left out: there a tenth of a second is a large share.
        these = [(t, left, end - t) for t, k, left in samples if k == test and end - t > 1]
        took = ends[test - 1] - (ends[test - 2] if test > 1 else 0)
        if not these:
            print(f"{test:4}  {took:6.2f}  {0:9}")
            continue
        _, worst_left, worst_truth = max(these, key=lambda s: abs(s[1] / s[2] - 1))
        worst = worst_left / worst_truth - 1
        if test >= 3:
            worst_from_3 = max(worst_from_3, abs(worst))
        t0, left0, truth0 = these[0]
        print(f"{test:4}  {took:6.2f}  {len(these):9}  {left0:8.1f} {truth0:7.1f}  "
              f"{worst_left:8.1f} {worst_truth:7.1f}  {worst:+6.0%}")
    print(f"worst from test 3 on: {worst_from_3:.0%} of the truth\n")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    takt_pc, takt_exe, options = sys.argv[1], sys.argv[2], sys.argv[3:]
    if not options:
        options = ["--clock", "virtual", "--cpu", "80486", "--mhz", "33"]
    with tempfile.TemporaryDirectory() as work:
        record = str(Path(work) / "record")
        measure(takt_pc, takt_exe, options, record, "without a record")
        measure(takt_pc, takt_exe, options, record, "with the first run's record")


if __name__ == "__main__":
    main()
