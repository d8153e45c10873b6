"""takt.img: its file system and boot sector, its font, and whole runs of
TAKT.EXE booted from it in DOSBox as a floppy and as a hard disk, with the
screen they keep in RESULTS.TXT."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unicodedata
import unittest
from pathlib import Path

from takttest import catalogue_table, expected_run

import boot_run

ROOT = Path(__file__).resolve().parents[2]
IMAGE = Path(os.environ.get("TAKT_IMG", "takt.img"))
TEST_IMAGE = Path(os.environ.get("TAKT_TEST_IMG", "takttest.img"))
TAKT_EXE = Path(os.environ.get("TAKT_EXE", "TAKT.EXE"))
FONT = Path(os.environ.get("TAKT_BOOT_FONT", "boot/Cp866Font8.inc"))
TAKT_RESULTS = Path(os.environ.get("TAKT_RESULTS", "takt-results"))
TAKT_RECORDER = Path(os.environ.get("TAKT_RECORDER", "TAKTREC.COM"))
DOSBOX_TIMEOUT = 400
LETTERS = [*range(0x80, 0xB0), *range(0xE0, 0xF2)]
BOX_DRAWING = range(0xB0, 0xE0)


def image_bytes(path):
    if not path.is_file():
        raise AssertionError(f"{path} not found: build the project first")
    return path.read_bytes()


class FileSystem(unittest.TestCase):
    def test_volume_holds_the_program_its_readme_the_results_file_and_the_recorder(self):
        image = image_bytes(IMAGE)
        listing = subprocess.run(["mdir", "-b", "-i", str(IMAGE), "::"], capture_output=True, text=True,
                                 check=True).stdout.split()
        self.assertEqual(sorted(listing), ["::/README.TXT", "::/RESULTS.TXT", "::/TAKT.EXE", "::/TAKTREC.COM"])
        copy = subprocess.run(["mtype", "-i", str(IMAGE), "::TAKT.EXE"], capture_output=True, check=True).stdout
        self.assertEqual(copy, image_bytes(TAKT_EXE))
        copy = subprocess.run(["mtype", "-i", str(IMAGE), "::TAKTREC.COM"], capture_output=True, check=True).stdout
        self.assertEqual(copy, image_bytes(TAKT_RECORDER))
        # RESULTS.TXT as the layer checks it before writing: its signature
        # line, and the size of the layer's buffer (nothing but Ctrl-Z yet).
        results = subprocess.run(["mtype", "-i", str(IMAGE), "::RESULTS.TXT"], capture_output=True,
                                 check=True).stdout
        signature = b"takt.img: what TAKT.EXE wrote on the screen, in code page 866\r\n"
        self.assertEqual(results, signature + b"\x1a" * (32 * 512 - len(signature)))
        check = subprocess.run(["fsck.fat", "-n", str(IMAGE)], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(len(image), 1474560)

    def test_boot_sector_boots_as_floppy_and_as_hard_disk(self):
        sector = image_bytes(IMAGE)[:512]
        self.assertEqual(sector[510:], b"\x55\xaa")
        self.assertEqual(sector[0], 0xEB)                        # a jump over the parameter block
        self.assertEqual(int.from_bytes(sector[0x0B:0x0D], "little"), 512)
        self.assertEqual(int.from_bytes(sector[0x13:0x15], "little"), 2880)
        entry = sector[0x1BE:0x1CE]
        self.assertEqual(entry[0], 0x80, "active")
        self.assertEqual(entry[4], 0x01, "FAT12")
        self.assertEqual(int.from_bytes(entry[8:12], "little"), 0)
        self.assertEqual(int.from_bytes(entry[12:16], "little"), 2880)
        self.assertEqual(sector[0x1CE:0x1FE], bytes(48), "one partition only")


def built_font():
    """The layer's 256 glyphs of 8 rows as the build made them (None where
    the VGA ROM's glyph stays)."""
    if not FONT.is_file():
        raise AssertionError(f"{FONT} not found: build the project first")
    rows = {"FontPresent": [], "FontGlyphs": []}
    table = None
    for line in FONT.read_text(encoding="ascii").splitlines():
        if line.rstrip(":") in rows:
            table = rows[line.rstrip(":")]
        elif line.split(";")[0].split()[:1] == ["db"]:
            table += [int(v.strip().rstrip("h"), 16) for v in line.split(";")[0].split(None, 1)[1].split(",")]
    present, glyphs = rows["FontPresent"], rows["FontGlyphs"]
    return [bytes(glyphs[b * 8:b * 8 + 8]) if present[b >> 3] >> (b & 7) & 1 else None for b in range(256)]


def printed_characters():
    """Every character of the program's string literals and of the layer's
    own texts."""
    printed = set()
    sources = [*(ROOT / "driver").glob("*.cpp"), *(ROOT / "runtime").glob("*.cpp"),
               *(ROOT / "runtime").glob("*.asm"), *(ROOT / "boot").glob("*.asm"),
               *(ROOT / "boot").glob("*.inc")]
    for source in sources:
        for literal in re.findall(r'"([^"\n]*)"|\'([^\'\n]*)\'', source.read_text(encoding="utf-8")):
            printed |= {c for c in "".join(literal) if ord(c) >= 0x20}
    # The headings and labels stand in the catalogue's table, not in quotes.
    for text in [g.heading for g in catalogue_table.GROUPS] + [t.label for t in catalogue_table.TESTS]:
        printed |= {c for c in text if ord(c) >= 0x20}
    return printed


def cp866(b):
    return bytes([b]).decode("cp866")


def same_by_design(a, b):
    """Two characters a font may draw alike: the space and the no-break
    space, and a Latin and a Cyrillic letter (A and А)."""
    if {a, b} == {" ", "\u00a0"}:
        return True
    scripts = {unicodedata.name(c, "").split()[0] for c in (a, b)}
    return scripts == {"LATIN", "CYRILLIC"} and a.isalpha() and b.isalpha()


class Font(unittest.TestCase):
    def test_letters_are_drawn_as_letters(self):
        # A box-drawing glyph reaches the cell's right-hand column, to join
        # the next cell; a letter leaves it blank, the gap between letters.
        font = built_font()
        for b in LETTERS:
            with self.subTest(letter=cp866(b)):
                self.assertIsNotNone(font[b], "left to the ROM, which draws code page 437")
                self.assertEqual([cp866(d) for d in BOX_DRAWING if font[d] == font[b]], [], "drawn as box drawing")
                self.assertFalse(any(row & 1 for row in font[b]), "reaches into the next cell")

    def test_every_character_the_program_prints_has_its_own_glyph(self):
        font = built_font()
        printed = printed_characters()
        self.assertTrue({"ё", "П"} <= printed, "the scan of the sources finds the texts")
        for c in sorted(printed):
            with self.subTest(character=c):
                b = c.encode("cp866")[0]    # every one is a code page 866 character
                self.assertIsNotNone(font[b], "left to the ROM, which draws code page 437")
                alike = [cp866(d) for d in range(0x20, 0x100)
                         if d != b and font[d] == font[b] and not same_by_design(cp866(d), c)]
                self.assertEqual(alike, [], "drawn as another character")


@unittest.skipUnless(shutil.which("dosbox"), "dosbox not installed")
def results_json(test, text_file):
    done = subprocess.run([str(TAKT_RESULTS), str(text_file), "-", "--format", "json"], capture_output=True,
                          text=True, timeout=30)
    test.assertEqual(done.returncode, 0, f"takt-results {text_file.name}: {done.stderr}")
    return json.loads(done.stdout)


class DosboxBoot(unittest.TestCase):
    def check_whole_run(self, run):
        self.assertEqual(run.status, 0, run.log)
        self.assertEqual((run.columns, run.rows), (80, 50))
        lines = expected_run.logical_lines(run.cells, run.columns)
        texts = [expected_run.text_of(l).rstrip() for l in lines]
        prompt = next(i for i, t in enumerate(texts) if t.startswith(expected_run.PROMPT))
        self.assertEqual(texts[prompt], expected_run.PROMPT + "0.005")
        end = next(i for i, t in enumerate(texts) if t.startswith("TAKT.EXE закончила работу"))
        self.assertEqual(texts[end], "TAKT.EXE закончила работу (статус 0).")
        expected_run.check_report_lines(self, lines[prompt + 1:end])
        # RESULTS.TXT reads as the same complete run as the screen.
        with tempfile.TemporaryDirectory(prefix="takt-boot-results-") as work:
            kept, shown = Path(work) / "RESULTS.TXT", Path(work) / "screen.txt"
            kept.write_bytes(run.results)
            shown.write_text("\n".join("".join(c for c, _ in row) for row in run.cells) + "\n", encoding="utf-8")
            from_file, from_screen = (results_json(self, f) for f in (kept, shown))
        self.assertTrue(from_file["complete"])
        self.assertEqual(from_file, from_screen)

    def test_floppy(self):
        self.check_whole_run(boot_run.boot(TEST_IMAGE, hard_disk=False, timeout=DOSBOX_TIMEOUT))

    def test_hard_disk(self):
        self.check_whole_run(boot_run.boot(TEST_IMAGE, hard_disk=True, timeout=DOSBOX_TIMEOUT))


if __name__ == "__main__":
    unittest.main()
