"""takt.img in takt-pc (--boot): the same run as TAKT.EXE loaded directly,
the ways a run ends, the screen kept in RESULTS.TXT and when the layer
leaves that file alone, what --boot refuses, a volume the layer cannot read,
and the DOS functions the resident layer must serve, as takt-pc's own DOS
sees TAKT.EXE use them."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from takttest import takt_pc
from takttest.expected_run import PROMPT

IMAGE = Path(os.environ.get("TAKT_IMG", "takt.img"))
TAKT_RESULTS = Path(os.environ.get("TAKT_RESULTS", "takt-results"))
RESULTS_SIZE = 32 * 512                 # boot/BootLayout.inc: ResultsSectors
RESULTS_SIGNATURE = b"takt.img: what TAKT.EXE wrote on the screen, in code page 866\r\n"
WRITTEN = "Экран записан в файл RESULTS.TXT на этом диске."
CHOICE = "Enter - запустить TAKT.EXE снова, Esc - перезагрузить компьютер."
VIRTUAL = ["--clock", "virtual", "--cpu", "uniform", "--mhz", "5"]
STATUS_LINE = {0: "TAKT.EXE закончила работу (статус 0).",
               255: "TAKT.EXE прервана клавишами Ctrl-Break (статус 255).",
               106: "TAKT.EXE не смогла прочитать частоту: ошибка 106 (статус 106).",
               205: "TAKT.EXE остановлена ошибкой 205: переполнение (статус 205)."}
# The DOS functions of the layer's INT 21h (boot/DosCalls.inc), and its other DOS vectors.
LAYER_INT21 = {0x00, 0x02, 0x09, 0x25, 0x30, 0x33, 0x35, 0x40, 0x4C, 0x51, 0x62}
LAYER_VECTORS = {0x20, 0x21, 0x29}


def boot(keys, options=(), *, image=None, time_limit=120, read_only=False):
    """Boots a copy of the image, or the given bytes (the layer may write
    to its disk); the run's `disk` is the image as the run left it. A
    file takt-pc cannot write is a write-protected disk: read-only, or for
    root, who writes any file, immutable."""
    with tempfile.TemporaryDirectory(prefix="takt-boot-") as work:
        disk = Path(work) / "takt.img"
        if image is None:
            shutil.copy(IMAGE, disk)
        else:
            disk.write_bytes(image)
        if read_only:
            protect(disk, True)
        try:
            run = takt_pc.run(disk, keys, options=["--boot", *VIRTUAL, *options], time_limit=time_limit)
        finally:
            if read_only:
                protect(disk, False)
        run.disk = disk.read_bytes()
        return run


def protect(path, on):
    if os.geteuid() != 0:
        path.chmod(0o444 if on else 0o644)
    elif subprocess.run(["chattr", "+i" if on else "-i", str(path)], capture_output=True).returncode != 0 and on:
        raise unittest.SkipTest("root cannot make a file immutable here: no write-protected disk to boot")


def results_txt(image):
    """RESULTS.TXT of an image, copied out with mtools."""
    with tempfile.TemporaryDirectory(prefix="takt-results-txt-") as work:
        disk, out = Path(work) / "takt.img", Path(work) / "RESULTS.TXT"
        disk.write_bytes(image)
        subprocess.run(["mcopy", "-n", "-i", str(disk), "::RESULTS.TXT", str(out)], check=True, capture_output=True)
        return out.read_bytes()


def stream(results):
    """The characters RESULTS.TXT keeps: after its signature line, up to the Ctrl-Z that fills the rest."""
    assert results.startswith(RESULTS_SIGNATURE), results[:80]
    return results[len(RESULTS_SIGNATURE):].split(b"\x1a")[0].decode("cp866")


def results_json(text_file):
    done = subprocess.run([str(TAKT_RESULTS), str(text_file), "-", "--format", "json"], capture_output=True,
                          text=True, timeout=30)
    if done.returncode != 0:
        raise AssertionError(f"takt-results {text_file.name}: {done.stderr}")
    return json.loads(done.stdout)


def volume(image):
    """(reserved sectors, first root directory byte, root entries, first data sector, sectors a cluster)."""
    reserved, fats, root_entries, per_fat = (int.from_bytes(image[0x0E:0x10], "little"), image[0x10],
                                             int.from_bytes(image[0x11:0x13], "little"),
                                             int.from_bytes(image[0x16:0x18], "little"))
    root = reserved + fats * per_fat
    return reserved, root * 512, root_entries, root + root_entries * 32 // 512, image[0x0D]


def directory_entry(image, name):
    """The byte offset of a file's entry in the root directory of a FAT12 image."""
    _, root, entries, _, _ = volume(image)
    for at in range(root, root + entries * 32, 32):
        if image[at:at + 11] == name:
            return at
    raise AssertionError(f"{name} is not on the image")


def file_sectors(image, name):
    """The sectors of a root-directory file of a FAT12 image, along its chain."""
    reserved, _, _, data, per_cluster = volume(image)
    at = directory_entry(image, name)
    cluster, sectors = int.from_bytes(image[at + 0x1A:at + 0x1C], "little"), set()
    while 2 <= cluster < 0xFF8:
        first = data + (cluster - 2) * per_cluster
        sectors |= set(range(first, first + per_cluster))
        at = reserved * 512 + cluster * 3 // 2
        word = int.from_bytes(image[at:at + 2], "little")
        cluster = word >> 4 if cluster & 1 else word & 0xFFF
    return sectors


def changed_sectors(before, after):
    return {i // 512 for i in range(0, len(before), 512) if before[i:i + 512] != after[i:i + 512]}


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
        # The screen kept in RESULTS.TXT, in its own sectors only, reads as
        # the same complete run; the layer names the file before the choice.
        self.assertLessEqual(changed_sectors(IMAGE.read_bytes(), booted.disk),
                             file_sectors(booted.disk, b"RESULTS TXT"))
        self.assertTrue(booted.plain().endswith(f"{STATUS_LINE[0]}\n{WRITTEN}\n{CHOICE}"), booted.plain()[-300:])
        with tempfile.TemporaryDirectory(prefix="takt-boot-results-") as work:
            kept, shown = Path(work) / "RESULTS.TXT", Path(work) / "transcript"
            kept.write_bytes(results_txt(booted.disk))
            shown.write_text(booted.transcript, encoding="utf-8")
            from_file, from_screen = results_json(kept), results_json(shown)
        self.assertTrue(from_file["complete"])
        self.assertEqual(from_file, from_screen)

    def test_each_way_a_run_ends(self):
        cases = [("3,066\\r", (), 106), ("1e39\\r", (), 205), ("0.005\\r", ("--break-after-ms", "1500"), 255)]
        for keys, options, status in cases:
            with self.subTest(keys=keys, status=status):
                run = boot(keys, options)
                self.assertEqual(run.status, status, run.stderr)
                self.assertIn(STATUS_LINE[status], run.plain())
                # Every character up to the end, the run-time error's line too.
                plain = run.plain()
                self.assertEqual(stream(results_txt(run.disk)).replace("\r", ""),
                                 plain[:plain.rindex("\n" + STATUS_LINE[status])])
                if status in (106, 205):
                    self.assertRegex(run.plain(), rf"Runtime error {status} at [0-9A-F]{{4}}:[0-9A-F]{{4}}\.")


class ResultsFile(unittest.TestCase):
    # "3,066" ends a run at once, with error 106.
    def test_a_file_the_build_did_not_make_is_left_as_it_is(self):
        image = IMAGE.read_bytes()
        results = file_sectors(image, b"RESULTS TXT")
        first = min(results) * 512
        entry = directory_entry(image, b"RESULTS TXT")
        size = entry + 0x1C
        cluster = int.from_bytes(image[entry + 0x1A:entry + 0x1C], "little")
        foreign = "Файл RESULTS.TXT не записан: на диске другой файл с этим именем."
        cases = [
            ("missing", image[:entry] + b"\xe5" + image[entry + 1:], "Файл RESULTS.TXT не записан: его нет на диске."),
            ("another size", image[:size] + (RESULTS_SIZE - 512).to_bytes(4, "little") + image[size + 4:], foreign),
            ("another text", image[:first] + b"my notes\r\n".ljust(512, b" ") + image[first + 512:], foreign),
            ("a chain cut short", with_fat_entries(image, {cluster + 3: 0xFFF}), foreign),
            ("a chain into the system area", with_fat_entries(image, {cluster + 3: 1}), foreign),
        ]
        for name, disk, message in cases:
            with self.subTest(name):
                run = boot("3,066\\r", image=disk, time_limit=30)
                self.assertEqual(run.status, 106, run.stderr)
                self.assertIn(f"{STATUS_LINE[106]}\n{message}\n{CHOICE}", run.plain())
                self.assertEqual(changed_sectors(disk, run.disk), set())

    def test_a_write_protected_disk_is_said(self):
        run = boot("3,066\\r", read_only=True, time_limit=30)
        self.assertEqual(run.status, 106, run.stderr)
        self.assertIn(f"{STATUS_LINE[106]}\nФайл RESULTS.TXT не записан: диск защищён от записи.\n{CHOICE}",
                      run.plain())
        self.assertEqual(run.disk, IMAGE.read_bytes())

    def test_a_stream_longer_than_the_file_is_cut_at_its_end(self):
        # Each typing error put right writes four characters: x, Backspace,
        # a blank over it, Backspace.
        run = boot("x\\b" * (RESULTS_SIZE // 4) + "3,066\\r", time_limit=60)
        self.assertEqual(run.status, 106, run.stderr)
        self.assertIn(f"{STATUS_LINE[106]}\nЭкран записан в файл RESULTS.TXT на этом диске, но не весь: файл полон.",
                      run.plain())
        self.assertLessEqual(changed_sectors(IMAGE.read_bytes(), run.disk), file_sectors(run.disk, b"RESULTS TXT"))
        kept = results_txt(run.disk)
        self.assertEqual(len(kept), RESULTS_SIZE)
        self.assertTrue(kept.startswith(RESULTS_SIGNATURE))
        body, prompt = kept[len(RESULTS_SIGNATURE):], b"\r\n\r\n" + PROMPT.encode("cp866")
        self.assertEqual(body[:len(prompt)], prompt)
        self.assertEqual(body[len(prompt):], (b"x\b \b" * RESULTS_SIZE)[:len(body) - len(prompt)])


class TheLayersChoice(unittest.TestCase):
    def test_enter_runs_again_and_esc_ends_takt_pc(self):
        # After a run the layer waits: Enter runs the program again, Esc
        # resets the PC, which ends takt-pc with the last run's status; so
        # does a wait when the keys are used up.
        prompt = "Введите частоту CPU в GHz"
        cases = [("3,066\\r", 106, 1), ("3,066\\r\\r3,066\\r\\e", 106, 2),
                 ("3,066\\r\\r1e39\\r\\e", 205, 2), ("3,066\\r\\e", 106, 1)]
        for keys, status, runs in cases:
            with self.subTest(keys=keys):
                run = boot(keys, time_limit=30)
                self.assertEqual(run.status, status, run.stderr)
                self.assertEqual(run.plain().count(prompt), runs)
                self.assertEqual(run.stderr, "")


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
