"""driver/MakeCatalogue.py refuses a faulty catalogue table with the line
at fault, so that the configure run stops with it: each case is the real
table with one line changed."""

import tempfile
import unittest
from pathlib import Path

import MakeCatalogue
from takttest.catalogue_table import TABLE

LINES = TABLE.read_text(encoding="utf-8").splitlines()
TEST_LINES = [i for i, line in enumerate(LINES) if line.startswith("test\t")]
FIRST_TEST, LAST_TEST = TEST_LINES[0], TEST_LINES[-1]


def row(number):
    """The index in LINES of test NUMBER."""
    return FIRST_TEST + number - 1


def replaced(index, field, value):
    fields = LINES[index].split("\t")
    fields[field] = value
    return {index: "\t".join(fields)}


class Refusals(unittest.TestCase):
    def test_each_fault_names_its_line(self):
        group2 = LINES.index(next(line for line in LINES if line.startswith("group\t2\t")))
        cases = [
            ("unknown kind", {row(3): "tests" + LINES[row(3)][4:]}, row(3), "not group or test"),
            ("a field missing", {row(3): LINES[row(3)].rsplit("\t", 1)[0]}, row(3), "9 tab-separated fields, not 10"),
            ("numbers skip", replaced(row(3), 1, "4"), row(3), "test 4 follows test 2"),
            ("group goes back", replaced(row(9), 2, "2"), row(9), "goes back to group 2"),
            ("no such group", replaced(LAST_TEST, 2, "99"), LAST_TEST, "group 99, which no group line names"),
            ("kernel name", replaced(row(3), 3, "MovAxBx"), row(3), "not a symbol Kernel<Name>"),
            ("kernel twice", replaced(row(4), 3, "KernelMovAxBx"), row(4), "KernelMovAxBx has a row already"),
            ("pass loop", replaced(row(3), 4, "x87"), row(3), "'x87' is not fpu or soft"),
            ("unit", replaced(row(9), 5, "pair push pop"), row(9), "unit 'pair push pop' is not pass, copy"),
            ("a body counted in passes", replaced(row(3), 5, "pass"), row(3), "a unit of passes goes with no body"),
            ("no body in copies", replaced(row(1), 5, "copy"), row(1), "a unit of passes goes with no body"),
            ("no count", replaced(row(3), 6, "0"), row(3), "instructions per pass '0'"),
            ("executed", replaced(row(3), 7, "many"), row(3), "instructions executed 'many'"),
            ("not code page 866", replaced(row(3), 8, "mov ax, bx ✓"), row(3), "'✓' is not in code page 866"),
            ("too long", replaced(row(3), 8, "x" * 256), row(3), "longer than 255"),
            ("no English", replaced(row(3), 9, ""), row(3), "English label '' is empty"),
            ("heading", replaced(group2, 2, " Процессор:"), group2, "starts or ends with a space"),
            ("group after tests", {LAST_TEST: LINES[LAST_TEST] + "\ngroup\t99\tЕщё:\tMore"}, LAST_TEST + 1,
             "groups come before the tests"),
        ]
        for name, changes, index, message in cases:
            with self.subTest(name):
                error = self.refusal(changes)
                self.assertIn(f":{index + 1}: ", error)
                self.assertIn(message, error)

    def test_a_group_without_tests(self):
        # The last group's tests moved into the group before it.
        last = LINES[LAST_TEST].split("\t")[2]
        changes = {}
        for i in TEST_LINES:
            if LINES[i].split("\t")[2] == last:
                changes.update(replaced(i, 2, str(int(last) - 1)))
        self.assertIn(f"group {last} has no test", self.refusal(changes))

    def refusal(self, changes):
        text = "\n".join(changes.get(i, line) for i, line in enumerate(LINES)) + "\n"
        with tempfile.TemporaryDirectory() as work:
            path = Path(work) / "Catalogue.tsv"
            path.write_text(text, encoding="utf-8")
            with self.assertRaises(MakeCatalogue.TableError) as raised:
                MakeCatalogue.read_table(path)
        return str(raised.exception)


class Writing(unittest.TestCase):
    def test_unchanged_outputs_are_left_alone(self):
        with tempfile.TemporaryDirectory() as work:
            header = Path(work) / "driver" / "CatalogueTable.h"
            table = Path(work) / "driver" / "CatalogueTable.inc"
            args = ["MakeCatalogue.py", str(TABLE), str(header), str(table)]
            MakeCatalogue.main(args)
            header.touch()
            table.touch()
            before = header.stat().st_mtime_ns, table.stat().st_mtime_ns
            text = header.read_text(encoding="utf-8")
            MakeCatalogue.main(args)
            self.assertEqual((header.stat().st_mtime_ns, table.stat().st_mtime_ns), before)
            self.assertEqual(text.count("\n  T("), len(TEST_LINES))


if __name__ == "__main__":
    unittest.main()
