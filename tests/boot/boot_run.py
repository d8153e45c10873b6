"""Boots takt.img headless in DOSBox, as a floppy or as a hard disk, and
reads back what the test build of the image wrote into it at the end: the
exit status and the 80x50 screen, and RESULTS.TXT as any image keeps it.

The test build types its keys ahead, runs TAKT.EXE, writes a report sector
and the screen into the reserved sectors, reads one sector back (DOSBox
writes an image file only at the next seek) and resets the machine through
port 92h, which ends DOSBox 0.74.
"""

import dataclasses
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

from takttest import dosbox_run

SECTOR = 512
REPORT_SECTOR = 25      # boot/BootLayout.inc: ReportFirstSector
SCREEN_BYTES = 80 * 50 * 2
MAGIC = b"TAKTRPT\0"


@dataclasses.dataclass
class BootRun:
    status: int
    columns: int
    rows: int
    cells: list              # rows of (character, attribute), trailing blanks dropped
    log: str
    results: bytes = b""     # RESULTS.TXT, copied out with mtools


def read_report(image: bytes, log: str = "") -> BootRun:
    report = image[REPORT_SECTOR * SECTOR:(REPORT_SECTOR + 1) * SECTOR]
    if report[:8] != MAGIC:
        raise AssertionError("the image holds no report: the layer never reached the end of the run\n" + log)
    status, columns, rows = report[8], report[9], report[10] + 1
    screen = image[(REPORT_SECTOR + 1) * SECTOR:(REPORT_SECTOR + 1) * SECTOR + SCREEN_BYTES]
    cells = []
    for r in range(rows):
        row = screen[r * columns * 2:(r + 1) * columns * 2]
        line = [(bytes([row[i]]).decode("cp866"), row[i + 1]) for i in range(0, len(row), 2)]
        while line and line[-1][0] in " \0":    # as a screen row is read: trailing blanks dropped
            line.pop()
        cells.append(line)
    return BootRun(status, columns, rows, cells, log)


def boot(image: Path, *, hard_disk: bool, timeout: float) -> BootRun:
    """Boots a copy of image; returns what its test build reported."""
    exe = dosbox_run._find_dosbox(None)
    with tempfile.TemporaryDirectory(prefix="takt-boot-") as work:
        work = Path(work)
        disk = work / "takt.img"
        shutil.copy(image, disk)
        if hard_disk:
            commands = [f"imgmount 2 {disk} -t hdd -fs none", "boot -l c"]
        else:
            commands = [f"boot {disk}"]
        conf = work / "dosbox.conf"
        conf.write_text(dosbox_run.CONF_SETTINGS + "\n[autoexec]\n@echo off\n" + "\n".join(commands) + "\n")
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=str(work))
        with open(work / "dosbox.log", "wb") as log:
            proc = subprocess.Popen([exe, "-conf", str(conf), "-noconsole"], cwd=work, env=env,
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                    preexec_fn=dosbox_run._die_with_parent)
            try:
                proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        run = read_report(disk.read_bytes(), (work / "dosbox.log").read_text(errors="replace"))
        copy = subprocess.run(["mtype", "-i", str(disk), "::RESULTS.TXT"], capture_output=True)
        if copy.returncode != 0:
            raise AssertionError("RESULTS.TXT cannot be read back: " + copy.stderr.decode(errors="replace"))
        run.results = copy.stdout
        return run
