"""Each catalogue row's InstructionsPerPass, as linked into TAKT.EXE, is
what one pass of its kernel executes: takt-pc's instruction trace of the
kernel test harnesses (KTEST.EXE, K2TEST.EXE) running the kernel with
PassCount 1, counted in the unit its row of the catalogue's table names. The same trace holds
the body's length to the count of instructions executed that the
catalogue's table gives (driver/Catalogue.tsv)."""

import unittest

import catalogue
from takttest import catalogue_table
from takttest.dos_image import Elf, built
from takttest.harness_run import HarnessRun

CLI, STI = b"\xFA", b"\xFB"
# Per kernel module: the harness's EXE and ELF (which says where the
# kernel's far pointer lies), and what to build.
HARNESSES = {".kernels": ("TAKT_KTEST_EXE", "TAKT_KTEST_ELF", "KTEST.EXE (target ktest_exe)"),
             ".kernels2": ("TAKT_K2TEST_EXE", "TAKT_K2TEST_ELF", "K2TEST.EXE (target k2test_exe)")}


class OnePass(HarnessRun):
    def __init__(self, harness, kernel):
        exe, elf, what = harness
        self.PROGRAM = (exe, what)
        super().__init__("run", self.kernel_argument(Elf(built(elf, what)), kernel), "1", trace=True)
        if self.status != 0 or "kernel" not in self.report:
            raise AssertionError(f"{what} run {kernel} 1: status {self.status}\n"
                                 f"{self.output}\n{self.stderr}")

    def bodies(self):
        """The instructions (bytes) executed from each CLI of the kernel's
        segment up to its STI, wherever they ran."""
        segment = self.report["kernel"][1]
        found, body = [], None
        for cs, _, data in self.trace:
            if cs == segment and data == CLI:
                body = []
            elif cs == segment and data == STI and body is not None:
                found.append(body)
                body = None
            elif body is not None:
                body.append(data)
        return found


class CatalogueCounts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.elf = Elf(built("TAKT_ELF", "TAKT.EXE (target takt_exe)"))
        cls.rows = catalogue.catalogue_rows(cls.elf)

    def test_every_row_counts_what_its_kernel_executes_per_pass(self):
        for row in self.rows:
            with self.subTest(test=row.test, label=row.label):
                _, section = self.elf.symbols[row.kernel]
                run = OnePass(HARNESSES[section], row.kernel)
                bodies = run.bodies()
                table = catalogue_table.TESTS[row.test - 1]
                fix = f"change its row, driver/Catalogue.tsv line {table.line}"
                if catalogue.is_calibration(row.kernel):
                    self.assertEqual(bodies, [], "a calibration kernel has no body")
                    self.assertIsNone(table.executed, f"{row.kernel} has no body to count (-): {fix}")
                    pop = self.elf.symbol("PopReal48", ".kernels")
                    passes = sum(1 for ip, _ in run.kernel_trace() if ip == pop)
                    units = catalogue.empty_pass_units(row.kernel, passes)
                else:
                    self.assertEqual(len(bodies), 1, "one body per pass")
                    self.assertEqual(len(bodies[0]), table.executed,
                                     f"{row.kernel}'s body executes {len(bodies[0])} instructions per pass: {fix}")
                    units = catalogue.timed_units(row.kernel, bodies[0])
                made_of = " (the body is not made of them)" if units < 0 else ""
                self.assertEqual(units, row.instructions_per_pass,
                                 f"{row.kernel} executes {units} units ({table.unit}) per pass{made_of}, the row "
                                 f"counts {row.instructions_per_pass:g} (driver/Catalogue.tsv line {table.line})")

    def test_rows_name_each_kernel_once(self):
        kernels = [row.kernel for row in self.rows]
        self.assertEqual(len(kernels), len(set(kernels)), kernels)
        self.assertEqual([row.test for row in self.rows], list(range(1, len(self.rows) + 1)))


if __name__ == "__main__":
    unittest.main()
