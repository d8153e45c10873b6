"""The program built from its NASM rooms (TAKTN.EXE) on the processors
below the 386, on takt-pc's own core: the 80186 and the 80286 models run
the whole catalogue to status 0 with every report line in form, and the
8086 model gets the refusal with status 1 before anything else."""
import unittest

from takttest import expected_run, takt_pc
from takttest.expected_run import PROMPT

REFUSAL = "Для работы нужен процессор 80186 или новее.\r\n".encode("cp866")


class Processors(unittest.TestCase):
    def test_whole_run_below_the_386(self):
        for cpu, mhz in (("80186", "8"), ("80286", "12")):
            with self.subTest(cpu=cpu):
                typed = f"0.{int(mhz):03d}"
                run = takt_pc.run(takt_pc.takt_exe(), typed + "\\r\\r",
                                  options=("--backend", "core", "--clock", "virtual", "--cpu", cpu, "--mhz", mhz),
                                  time_limit=600)
                self.assertEqual(run.status, 0, run.stderr)
                rows = run.cells()
                self.assertEqual([expected_run.text_of(r) for r in rows[:3]], ["", "", PROMPT + typed])
                expected_run.check_report_lines(self, expected_run.logical_lines(rows[3:], 80))
                self.assertEqual(run.dos_output, b"")

    def test_the_8086_is_refused(self):
        run = takt_pc.run(takt_pc.takt_exe(), "3.066\\r\\r",
                          options=("--backend", "core", "--clock", "virtual", "--cpu", "8086"), time_limit=60)
        self.assertEqual(run.status, 1, run.stderr)
        self.assertEqual(run.dos_output, REFUSAL)
        self.assertEqual(run.vectors, [], "the refusal comes before any vector is taken")


if __name__ == "__main__":
    unittest.main()
