"""takt.img in takt-pc (--boot): the same run as TAKT.EXE loaded directly,
the ways a run ends, what --boot refuses, and the DOS functions the
resident layer must serve, as takt-pc's own DOS sees TAKT.EXE use them."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from takttest import takt_pc

IMAGE = Path(os.environ.get("TAKT_IMG", "takt.img"))
VIRTUAL = ["--clock", "virtual", "--cpu", "uniform", "--mhz", "5"]
STATUS_LINE = {0: "TAKT.EXE закончила работу (статус 0).",
               255: "TAKT.EXE прервана клавишами Ctrl-Break (статус 255).",
               106: "TAKT.EXE не смогла прочитать частоту: ошибка 106 (статус 106).",
               205: "TAKT.EXE остановлена ошибкой 205: переполнение (статус 205)."}
# The DOS functions of the layer's INT 21h (boot/DosCalls.inc), and its other DOS vectors.
LAYER_INT21 = {0x00, 0x02, 0x09, 0x25, 0x30, 0x33, 0x35, 0x40, 0x4C, 0x51, 0x62}
LAYER_VECTORS = {0x20, 0x21, 0x29}


def boot(keys, options=()):
    """Boots a copy of the image (the layer may write to its disk)."""
    with tempfile.TemporaryDirectory(prefix="takt-boot-") as work:
        disk = Path(work) / "takt.img"
        shutil.copy(IMAGE, disk)
        return takt_pc.run(disk, keys, options=["--boot", *VIRTUAL, *options], time_limit=120)


def services(keys, options=()):
    """(vector, AH) of every service takt-pc served TAKT.EXE."""
    with tempfile.TemporaryDirectory(prefix="takt-services-") as work:
        log = Path(work) / "services"
        run = takt_pc.run(takt_pc.takt_exe(), keys, options=[*VIRTUAL, "--log-services", str(log), *options],
                          time_limit=120)
        served = set()
        for line in log.read_text().splitlines():
            _, vector, ah, _, _ = line.split()
            served.add((int(vector, 16), int(ah, 16)))
        return run, served


class BootedRuns(unittest.TestCase):
    def test_whole_run_shows_what_the_program_shows_loaded_directly(self):
        direct = takt_pc.run(takt_pc.takt_exe(), "0.005\\r\\r", options=VIRTUAL, time_limit=120)
        booted = boot("0.005\\r\\r")
        self.assertEqual(direct.status, 0, direct.stderr)
        self.assertEqual(booted.status, 0, booted.stderr)
        self.assertTrue(booted.transcript.startswith(direct.transcript.rstrip("\n")),
                        "the booted run's transcript begins with the direct run's")
        self.assertIn(STATUS_LINE[0], booted.plain())

    def test_each_way_a_run_ends(self):
        cases = [("3,066\\r", (), 106), ("1e39\\r", (), 205), ("0.005\\r", ("--break-after-ms", "1500"), 255)]
        for keys, options, status in cases:
            with self.subTest(keys=keys, status=status):
                run = boot(keys, options)
                self.assertEqual(run.status, status, run.stderr)
                self.assertIn(STATUS_LINE[status], run.plain())
                if status in (106, 205):
                    self.assertRegex(run.plain(), rf"Runtime error {status} at [0-9A-F]{{4}}:[0-9A-F]{{4}}\.")


class Refused(unittest.TestCase):
    def test_files_that_are_no_boot_image(self):
        with tempfile.TemporaryDirectory() as work:
            blank = Path(work) / "blank.img"
            blank.write_bytes(bytes(1474560))
            for path, message in [(takt_pc.takt_exe(), "no floppy's size"), (blank, "no 55AAh")]:
                with self.subTest(path=path.name):
                    done = subprocess.run([str(takt_pc.takt_pc()), "--boot", str(path)], capture_output=True,
                                          text=True, timeout=30)
                    self.assertEqual(done.returncode, 125)
                    self.assertIn("not a boot image", done.stderr)
                    self.assertIn(message, done.stderr)


class LayerServesWhatTheProgramUses(unittest.TestCase):
    def test_every_dos_call_of_takt_exe_is_served_by_the_layer(self):
        used = set()
        for keys, options in [("0.005\\r\\r", ()), ("3,066\\r", ()), ("1e39\\r", ()),
                              ("0.005\\r", ("--break-after-ms", "1500")), ("0.005\\r\\r", ("--no-fpu",))]:
            _, served = services(keys, options)
            used |= served
        dos = {ah for vector, ah in used if vector == 0x21}
        self.assertTrue({0x25, 0x35, 0x40, 0x4C} <= dos, f"the runs reached the DOS calls they should: {dos}")
        self.assertLessEqual(dos, LAYER_INT21, "DOS functions TAKT.EXE uses that the layer lacks")
        self.assertLessEqual({v for v, _ in used if 0x20 <= v <= 0x2F}, LAYER_VECTORS)


if __name__ == "__main__":
    unittest.main()
