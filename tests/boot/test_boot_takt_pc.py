"""takt.img in takt-pc (--boot): the same run as TAKT.EXE loaded directly,
the ways a run ends, what --boot refuses, a volume the layer cannot read, and
the DOS functions the resident layer must serve, as takt-pc's own DOS sees
TAKT.EXE use them."""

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


def boot(keys, options=(), *, image=None, time_limit=120):
    """Boots a copy of the image, or the given bytes (the layer may write
    to its disk)."""
    with tempfile.TemporaryDirectory(prefix="takt-boot-") as work:
        disk = Path(work) / "takt.img"
        if image is None:
            shutil.copy(IMAGE, disk)
        else:
            disk.write_bytes(image)
        return takt_pc.run(disk, keys, options=["--boot", *VIRTUAL, *options], time_limit=time_limit)


def with_fat_entries(image, entries):
    """The image with the given FAT12 entries ({cluster: value}) in both FATs."""
    image = bytearray(image)
    reserved, fats, per_fat = (int.from_bytes(image[0x0E:0x10], "little"), image[0x10],
                               int.from_bytes(image[0x16:0x18], "little"))
    for fat in range(fats):
        base = (reserved + fat * per_fat) * 512
        for cluster, value in entries.items():
            at = base + cluster * 3 // 2
            word = int.from_bytes(image[at:at + 2], "little")
            word = (word & 0x000F) | value << 4 if cluster & 1 else (word & 0xF000) | value
            image[at:at + 2] = word.to_bytes(2, "little")
    return bytes(image)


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


class BrokenVolume(unittest.TestCase):
    # TAKT.EXE fills clusters 2 to 2 + n - 1 of the image, in order.
    def test_a_broken_chain_is_an_unreadable_disk(self):
        image = IMAGE.read_bytes()
        last = 2 + -(-takt_pc.takt_exe().stat().st_size // 512) - 1
        chains = [("loops back", {100: 50}), ("loops on its last cluster", {last: last}),
                  ("points to cluster 1", {100: 1}), ("ends before the size", {100: 0xFFF}),
                  ("goes on after the size", {last: last + 5, last + 5: 0xFFF}), ("a bad cluster", {100: 0xFF7})]
        cases = [(name, with_fat_entries(image, entries)) for name, entries in chains]
        cases.append(("no sectors a cluster", image[:0x0D] + b"\0" + image[0x0E:]))
        for name, disk in cases:
            with self.subTest(name):
                run = boot("", image=disk, time_limit=20)
                self.assertEqual(run.status, 255, run.stderr)
                self.assertIn("Диск не читается: TAKT.EXE не загружена.", run.plain())
                self.assertNotIn("TAKT.EXE закончила", run.plain())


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
