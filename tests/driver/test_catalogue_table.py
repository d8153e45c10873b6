"""The catalogue's one table, driver/Catalogue.tsv, against every place
that shows or links it and is not made from it: the README's table of
English names and the test column of its expected figures, the prose that
counts the tests or names the software pass loop's lines, TAKT.EXE's
rows and headings as linked (each kernel on the pass loop its row names),
and the NASM table the build makes beside them (CatalogueTable.inc),
assembled. Each failure names the file to change.

    PYTHONPATH=tests/support python3 tests/driver/test_catalogue_table.py --update-readme

(from the source folder) writes the README's table of English names from
the catalogue's table."""

import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from takttest import catalogue_table
from takttest.catalogue_table import GROUPS, TESTS, TABLE

ROOT = Path(__file__).resolve().parents[2]
README = ROOT / "README.md"
TABLE_NAME = TABLE.relative_to(ROOT).as_posix()
NAMES_HEADER = "| printed | in English |"
FIGURES_HEADER = "| test | "
UPDATE_NAMES = ("write it from the table: PYTHONPATH=tests/support python3 "
                "tests/driver/test_catalogue_table.py --update-readme")
UPDATE_FIGURES = ("rewrite that table from fresh runs as its section says "
                  "(tests/proof/figures_table.py build --update-readme)")
LOOP_SECTIONS = {"fpu": ".kernels", "soft": ".kernels2"}


def cell(text):
    return text.replace("|", "\\|")


def names_table():
    """The README's table of English names: each heading, and each label
    whose English differs from the printed text (an instruction reads the
    same)."""
    lines = [NAMES_HEADER, "| --- | --- |"]
    for test in TESTS:
        if catalogue_table.first_of_its_group(test):
            group = GROUPS[test.group - 1]
            lines.append(f"| {cell(group.heading)} | {cell(group.heading_en)} |")
        if test.label_en != test.label:
            lines.append(f"| {cell(test.label)} | {cell(test.label_en)} |")
    return lines


def table_at(lines, header):
    """(first, past the last) line of the README's table whose first line
    starts with HEADER; None if there is none."""
    start = next((i for i, line in enumerate(lines) if line.startswith(header)), None)
    if start is None:
        return None
    end = start
    while end < len(lines) and lines[end].startswith("|"):
        end += 1
    return start, end


def first_cells(lines):
    """The first cell of each row of a table (header and rule left out)."""
    return [line.split(" | ")[0][2:].replace("\\|", "|") for line in lines[2:]]


def update_readme():
    lines = README.read_text(encoding="utf-8").splitlines()
    place = table_at(lines, NAMES_HEADER)
    if place is None:
        raise SystemExit(f"{README} has no table that starts {NAMES_HEADER!r}")
    README.write_text("\n".join(lines[:place[0]] + names_table() + lines[place[1]:]) + "\n", encoding="utf-8")


class Readme(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.lines = README.read_text(encoding="utf-8").splitlines()

    def test_english_names_are_the_tables(self):
        place = table_at(self.lines, NAMES_HEADER)
        self.assertIsNotNone(place, f"README.md has no table of English names ({NAMES_HEADER}): {UPDATE_NAMES}")
        shown = self.lines[place[0]:place[1]]
        self.assertEqual(shown, names_table(),
                         f"README.md's table of English names is not that of {TABLE_NAME}: {UPDATE_NAMES}")

    def test_expected_figures_name_the_tables_tests(self):
        place = table_at(self.lines, FIGURES_HEADER)
        self.assertIsNotNone(place, f"README.md has no table of expected figures ({FIGURES_HEADER!r})")
        self.assertEqual(first_cells(self.lines[place[0]:place[1]]), [f"{t.number} {t.label}" for t in TESTS],
                         f"README.md's expected figures are not of the tests of {TABLE_NAME}: {UPDATE_FIGURES}")


class Prose(unittest.TestCase):
    """Sentences that count the catalogue's tests or name its lines by
    number, which a new row leaves behind."""

    COUNT = re.compile(r"\b(\d+)\s+(?:instruction\s+)?tests\b")
    LINE_LIST = r"(\d+(?:-\d+)?(?:(?:,\s+|\s+and\s+)\d+(?:-\d+)?)*)"
    SOFT_LINES = re.compile(r"lines\s+" + LINE_LIST + r"\s+run\s+the\s+software\s+pass\s+loop")

    def test_number_of_tests(self):
        for path in (README, ROOT / "boot" / "README.TXT"):
            text = path.read_bytes().decode("utf-8" if path.suffix == ".md" else "cp866")
            for m in self.COUNT.finditer(text):
                with self.subTest(file=path.name, line=line_of(text, m)):
                    self.assertEqual(int(m.group(1)), len(TESTS),
                                     f"{path.relative_to(ROOT)} line {line_of(text, m)} counts {m.group(1)} tests, "
                                     f"{TABLE_NAME} has {len(TESTS)}: change the text")

    def test_lines_on_the_software_pass_loop(self):
        text = README.read_text(encoding="utf-8")
        soft = {t.number for t in TESTS if t.loop == "soft"}
        found = list(self.SOFT_LINES.finditer(text))
        self.assertTrue(found, "README.md no longer says which lines run the software pass loop")
        for m in found:
            self.assertEqual(numbers(m.group(1)), soft,
                             f"README.md line {line_of(text, m)} names lines {m.group(1)} on the software pass loop, "
                             f"{TABLE_NAME} has {sorted(soft)}: change the text")


def line_of(text, match):
    return text.count("\n", 0, match.start()) + 1


def numbers(listed):
    """{17, 18, 20, ..., 31} from "17, 18 and 20-31"."""
    found = set()
    for item in re.split(r",\s+|\s+and\s+", listed):
        first, _, last = item.partition("-")
        found.update(range(int(first), int(last or first) + 1))
    return found


class Linked(unittest.TestCase):
    """TAKT.EXE is made from the table; this catches a build that is not,
    and a kernel on the other pass loop than its row says."""

    @classmethod
    def setUpClass(cls):
        import catalogue     # tests/proof: the rows as linked
        from takttest.dos_image import Elf, built
        cls.elf = Elf(built("TAKT_ELF", "TAKT.EXE (target takt_exe)"))
        cls.rows = catalogue.catalogue_rows(cls.elf)
        at = cls.elf.symbol("GroupHeadings", ".maintext")
        pointers = cls.elf.read(".maintext", at, at + 4 * len(GROUPS))
        cls.headings = [catalogue.c_string(cls.elf, int.from_bytes(pointers[i:i + 4], "little"))
                        for i in range(0, len(pointers), 4)]

    def test_rows_and_headings_as_linked(self):
        self.assertEqual([(r.test, r.group, r.label, r.kernel, r.instructions_per_pass) for r in self.rows],
                         [(t.number, t.group, t.label, t.kernel, t.per_pass) for t in TESTS],
                         f"TAKT.elf's catalogue is not {TABLE_NAME}'s: rebuild")
        self.assertEqual(self.headings, [g.heading for g in GROUPS], f"TAKT.elf's headings are not {TABLE_NAME}'s: rebuild")

    def test_each_kernel_on_its_rows_pass_loop(self):
        for test in TESTS:
            with self.subTest(test=test.number):
                _, section = self.elf.symbols[test.kernel]
                self.assertEqual(section, LOOP_SECTIONS[test.loop],
                                 f"{TABLE_NAME}:{test.line}: test {test.number} names the {test.loop} pass loop, "
                                 f"but {test.kernel} is in {section}: change the row's loop")


class NasmTable(unittest.TestCase):
    """driver/CatalogueTable.inc, the rows for NASM, assembled on its own
    with a far pointer 4 bytes apart for each kernel in the order of the
    run: the same rows, texts and headings as the linked C++, and each
    InstructionsPerPass the very Real48 of the C++ row."""

    POINTERS = 0x8000           # where the stand-in far pointers start

    @classmethod
    def setUpClass(cls):
        import catalogue
        from takttest.dos_image import Elf, built
        table = built("TAKT_CATALOGUE_INC", "the configure run")
        pointers = "\n".join(f"{t.kernel}Pointer equ {cls.POINTERS + 4 * i:#x}" for i, t in enumerate(TESTS))
        with tempfile.TemporaryDirectory() as work:
            source, image = Path(work) / "table.asm", Path(work) / "table.bin"
            source.write_text(f"bits 16\norg 0\n{pointers}\n%include \"{table}\"\n"
                              "Counts: dw CatalogueRowCount, CatalogueGroupCount, CatalogueRowBytes\n"
                              "Places: dw CatalogueRows, CatalogueHeadings, Counts\n")
            subprocess.run([os.environ.get("NASM", "nasm"), "-f", "bin", f"-I{os.environ['TAKT_LAYOUT_DIR']}/",
                            "-o", str(image), str(source)], check=True)
            cls.image = image.read_bytes()
        rows_at, headings_at, counts_at = struct.unpack_from("<3H", cls.image, len(cls.image) - 6)
        cls.counts = struct.unpack_from("<3H", cls.image, counts_at)
        row_bytes = cls.counts[2]
        cls.rows = [struct.unpack_from("<BBHH3H", cls.image, rows_at + row_bytes * i) for i in range(cls.counts[0])]
        cls.headings = [cls.text(at) for at in struct.unpack_from(f"<{cls.counts[1]}H", cls.image, headings_at)]
        elf = Elf(built("TAKT_ELF", "TAKT.EXE (target takt_exe)"))
        at = elf.symbol("CatalogueRows", ".maintext")
        cls.linked_words = [struct.unpack_from("<3H", elf.read(".maintext", at + catalogue.ROW_BYTES * i + 12,
                                                               at + catalogue.ROW_BYTES * i + 18))
                            for i in range(len(TESTS))]

    @classmethod
    def text(cls, at):
        return cls.image[at:cls.image.index(0, at)].decode("cp866")

    def test_rows_and_headings(self):
        stale = f"the build's CatalogueTable.inc is not {TABLE_NAME}'s: configure again (driver/MakeCatalogue.py)"
        self.assertEqual(self.counts[:2], (len(TESTS), len(GROUPS)), stale)
        self.assertEqual([(number, group, self.text(label), kernel) for number, group, label, kernel, *_ in self.rows],
                         [(t.number, t.group, t.label, self.POINTERS + 4 * i) for i, t in enumerate(TESTS)], stale)
        self.assertEqual(self.headings, [g.heading for g in GROUPS], stale)

    def test_instructions_per_pass_as_the_cxx_has_it(self):
        self.assertEqual([tuple(row[4:]) for row in self.rows], self.linked_words,
                         "driver/MakeCatalogue.py writes another Real48 than Real48FromInt32 in CatalogueRows.cpp")


if __name__ == "__main__":
    if sys.argv[1:] == ["--update-readme"]:
        update_readme()
    else:
        unittest.main()
