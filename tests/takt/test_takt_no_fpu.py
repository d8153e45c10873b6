"""TAKT.EXE in takt-pc on a PC without an x87 (--no-fpu): the program's own
emulator runs the whole catalogue, its figures agree with the FPU's, and
every way out gives back CR0's EM and MP bits, vector 07h, the timer and
the other vectors."""

import re
import unittest

from takttest import catalogue_table, expected_run
from takttest.expected_run import PROMPT
from test_takt_pc import FIRST_HEADING, FPU_LOOP_KERNELS, RUNTIME_VECTORS, ExitChecks, number, run_takt

NO_FPU = ["--no-fpu", "--stats"]
VIRTUAL_5MHZ = ["--clock", "virtual", "--cpu", "uniform", "--mhz", "5"]
# As takt-pc's ROM leaves CR0 for the program: EM and MP set.
CR0_AT_START = "cr0 em 1 mp 1"
EMULATOR_VECTOR = 0x07
# The one-instruction lines: one copy of the instruction per count.
ONE_INSTRUCTION = [label for label, (copies, per_pass) in FPU_LOOP_KERNELS.items()
                   if copies - 2 == per_pass]


def traps(run):
    match = re.search(r"int07 traps (\d+)", run.stderr)
    return int(match.group(1)) if match else 0


class NoFpuChecks(ExitChecks):
    def assert_machine_given_back(self, run):
        """CR0 as at the start; vector 07h and the runtime's vectors taken
        and given back through DOS."""
        self.assertIn(CR0_AT_START, run.stderr)
        self.assert_vectors_given_back(run, RUNTIME_VECTORS | {EMULATOR_VECTOR})
        self.assertGreater(traps(run), 0, run.stderr)


class WholeRunWithoutFpu(NoFpuChecks):
    def test_figures_agree_with_the_fpu_run(self):
        with_fpu = run_takt("0.005\r\r", options=VIRTUAL_5MHZ, time_limit=240)
        without = run_takt("0.005\r\r", options=VIRTUAL_5MHZ + NO_FPU, time_limit=600)
        self.assertEqual(without.status, 0, without.stderr)
        self.assertEqual(with_fpu.status, 0, with_fpu.stderr)
        self.assert_machine_given_back(without)
        self.assertEqual(without.dos_output, b"")
        rows = without.cells()
        self.assertEqual([expected_run.text_of(r) for r in rows[:3]], ["", "", PROMPT + "0.005"])
        figures = expected_run.check_report_lines(self, expected_run.logical_lines(rows[3:], 80))
        reference = expected_run.check_report_lines(
            self, expected_run.logical_lines(with_fpu.cells()[3:], 80))
        for label in ONE_INSTRUCTION:
            with self.subTest(label=label):
                clocks, relative = number(figures[label][3]), number(figures[label][2])
                ref_clocks, ref_relative = number(reference[label][3]), number(reference[label][2])
                # Both lines' uncertainties, plus the rounding of each
                # printed figure to whole per cent.
                allowed = clocks * relative / 100 + ref_clocks * ref_relative / 100 + 1.0
                self.assertLessEqual(abs(clocks - ref_clocks), allowed,
                                     f"{label}: {figures[label]} against {reference[label]}")


class WaysOutWithoutFpu(NoFpuChecks):
    def test_errors_at_the_prompt_as_with_an_fpu(self):
        # The same message, at the same place, and the same status.
        for keys, status in [("3,066\r", 106), ("1e39\r", 205), ("2e29\r", 205)]:
            with self.subTest(keys=keys):
                with_fpu = run_takt(keys)
                without = run_takt(keys, options=NO_FPU)
                self.assertEqual(without.status, status, without.stderr)
                self.assertEqual(without.dos_output, with_fpu.dos_output)
                self.assertEqual(without.ports, [])
                self.assert_machine_given_back(without)

    def test_ctrl_break(self):
        # Ctrl-Z gives the frequency 0. The break falls in the calibration
        # run, or in a kernel of the catalogue after the first lines, and is
        # acted on at the next console operation.
        for name, ms, before in [("calibration", 50, FIRST_HEADING + "\n"),
                                 ("kernel", 20000, catalogue_table.GROUPS[2].heading + "\n")]:
            with self.subTest(during=name):
                run = run_takt("\\z", options=VIRTUAL_5MHZ + NO_FPU + ["--break-after-ms", str(ms)])
                self.assertEqual(run.status, 255, run.stderr)
                self.assertTrue(run.plain().startswith("\n\n" + PROMPT + "\n" + FIRST_HEADING),
                                run.plain())
                self.assertIn(before, run.plain())
                self.assertTrue(run.plain().endswith("^C\n"), run.plain())
                self.assertGreaterEqual(self.assert_timer_runs_paired(run), 1)
                self.assert_machine_given_back(run)
                self.assert_vectors_given_back(run, {0x1C})


if __name__ == "__main__":
    unittest.main()
