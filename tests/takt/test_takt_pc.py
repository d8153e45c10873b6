"""TAKT.EXE in takt-pc: the dialogue, every way out, and what the program
did to the timer and the interrupt vectors on the way."""

import re
import unittest

from takttest import catalogue_table, expected_run, takt_pc
from takttest.expected_run import PROMPT, number

RUNTIME_ERROR = re.compile(rb"Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n")
FIRST_HEADING = catalogue_table.GROUPS[0].heading
START_BYTES = [(0x43, 0x3C), (0x40, 0xA9), (0x40, 0x04)]   # divisor 1193, low byte first
STOP_BYTES = [(0x43, 0x3C), (0x40, 0xFF), (0x40, 0xFF)]    # mode 2, divisor 65535
RUNTIME_VECTORS = {0x00, 0x1B, 0x23}                       # divide error, Ctrl-Break


def run_takt(keys, options=(), time_limit=60):
    return takt_pc.run(takt_pc.takt_exe(), keys, options=options, time_limit=time_limit)


class ExitChecks(unittest.TestCase):
    def assert_vectors_given_back(self, run, vectors):
        """Each vector was set to the program's handler and, by its last
        change, back to what it held before the first."""
        for vector in vectors:
            changes = [c for c in run.vectors if c.vector == vector]
            self.assertGreaterEqual(len(changes), 2, f"vector {vector:02X}h taken and given back")
            self.assertNotEqual(changes[0].new, changes[0].old)
            self.assertEqual(changes[-1].new, changes[0].old, f"vector {vector:02X}h given back")
            self.assertTrue(all(c.how == "int21/25h" for c in changes), changes)

    def assert_timer_runs_paired(self, run):
        """The ports saw whole start and stop sequences, alternating, ending
        with a stop; returns the number of runs."""
        writes = [(w.port, w.value) for w in run.ports]
        self.assertEqual(len(writes) % 6, 0, writes)
        for at in range(0, len(writes), 6):
            self.assertEqual(writes[at:at + 3], START_BYTES, f"start of run {at // 6}")
            self.assertEqual(writes[at + 3:at + 6], STOP_BYTES, f"stop of run {at // 6}")
        return len(writes) // 6


class Dialogue(ExitChecks):
    def test_two_empty_lines_prompt_and_echo(self):
        run = run_takt("3,066\r")
        self.assertTrue(run.plain().startswith("\n\n" + PROMPT + "3,066\n"), run.plain())
        # Text before the first heading keeps the colour found on the screen.
        self.assertEqual({a for row in run.cells() for _, a in row if a is not None}, {0x07})

    def test_backspace_takes_characters_back(self):
        # "3," would be error 106; rubbed out (and one Backspace more than
        # there is), the line is empty and skipped, and the reader waits on.
        run = run_takt("3,\\b\\b\\b\\r\\B")
        self.assertEqual(run.status, 255, run.stderr)
        self.assertEqual(run.dos_output, b"")
        self.assertTrue(run.plain().endswith(PROMPT + "3,{BS} {BS}{BS} {BS}\n^C\n"), run.plain())

    def test_entries_the_line_editor_shapes_are_accepted(self):
        # keys typed, what the prompt's line then shows
        cases = [
            # a control key stays in the line, shown as "^A", and ends the token
            ("3.066\x01x\r", "3.066^Ax"),
            # the line holds 127 characters: the last two keys ring the bell
            (" " * 124 + "3.066\r", " " * 124 + "3.0{BEL}{BEL}"),
            # every digit of a long entry is read (it lies just above a halfway point)
            ("3.0660000000007130438461899757385253906251\r", "3.0660000000007130438461899757385253906251"),
        ]
        for keys, shown in cases:
            with self.subTest(keys=keys):
                # Ended by Ctrl-Break in the calibration run, after the first heading.
                run = run_takt(keys, options=["--clock", "virtual", "--mhz", "5", "--break-after-ms", "50"])
                self.assertEqual(run.status, 255, run.stderr)
                self.assertEqual(run.dos_output, b"", "no run-time error")
                # The screen's rows joined: a long line wraps at column 80.
                self.assertIn(PROMPT + shown + FIRST_HEADING, run.plain().replace("\n", ""))

    def test_entries_that_end_the_program_before_any_heading(self):
        # entry, exit status (run-time error number)
        cases = [
            ("3,066\r", 106),            # a comma is not a decimal point
            ("3.066GHz\r", 106),         # letters right after the digits
            ("\r \r\t3,0\r", 106),       # empty lines are skipped, the token is checked
            ("1e39\r", 205),             # beyond the largest Real48
            ("2e29\r", 205),             # fits, but not once multiplied by 10^9
        ]
        for keys, status in cases:
            with self.subTest(keys=keys):
                run = run_takt(keys)
                self.assertEqual(run.status, status, run.stderr)
                match = RUNTIME_ERROR.fullmatch(run.dos_output)
                self.assertIsNotNone(match, run.dos_output)
                self.assertEqual(int(match.group(1)), status)
                self.assertNotIn(FIRST_HEADING, run.plain())
                self.assertEqual(run.ports, [], "the timer never ran")
                self.assert_vectors_given_back(run, RUNTIME_VECTORS)
                self.assertFalse([c for c in run.vectors if c.vector == 0x1C])


class CtrlBreak(ExitChecks):
    def test_at_the_prompt(self):
        run = run_takt("3.0\\B")
        self.assertEqual(run.status, 255, run.stderr)
        self.assertTrue(run.plain().endswith(PROMPT + "3.0^C\n"), run.plain())
        self.assertEqual(run.dos_output, b"")
        self.assertEqual(run.ports, [])
        self.assert_vectors_given_back(run, RUNTIME_VECTORS)

    def test_during_the_calibration_run(self):
        # Ctrl-Z gives the frequency 0; Ctrl-Break falls while the first
        # kernel runs and is acted on at the report line's first write.
        run = run_takt("\\z", options=["--clock", "virtual", "--mhz", "5", "--break-after-ms", "50"])
        self.assertEqual(run.status, 255, run.stderr)
        self.assertTrue(run.plain().endswith(PROMPT + "\n" + FIRST_HEADING + "\n^C\n"),
                        run.plain())
        self.assertGreaterEqual(self.assert_timer_runs_paired(run), 1)
        self.assert_vectors_given_back(run, RUNTIME_VECTORS | {0x1C})
        # Every run gave interrupt 1Ch back before the next began.
        tick = [c for c in run.vectors if c.vector == 0x1C]
        self.assertTrue(all(c.new == tick[0].old for c in tick[1::2]), tick)


# Instructions executed per pass beyond the empty pass loop, for the kernels
# on the x87 pass loop: the body's (the catalogue's count of them) and CLI
# and STI. With one cycle per instruction and the frequency typed equal to
# the emulated clock, the clock figure must be 100 x this / the count the
# catalogue divides by.
FPU_LOOP_KERNELS = {test.label: (test.executed + 2, test.per_pass) for test in catalogue_table.TESTS
                    if test.loop == "fpu" and test.executed is not None}


class WholeRun(unittest.TestCase):
    def test_whole_catalogue_on_a_one_cycle_per_instruction_cpu(self):
        # A 5 MHz CPU on the virtual clock, one cycle per instruction, and
        # its frequency typed in: deterministic, and every figure predictable.
        # Without a final Enter the program must be left waiting for it,
        # silently, after the last line: takt-pc then ends with 126.
        run = run_takt("0.005\r", options=["--clock", "virtual", "--cpu", "uniform",
                                           "--mhz", "5"], time_limit=240)
        self.assertEqual(run.status, 126, run.stderr)
        self.assertIn("waits for a key", run.stderr)
        rows = run.cells()
        self.assertEqual(rows[-1], [], "nothing written after the last line end")
        self.assertEqual([expected_run.text_of(r) for r in rows[:3]], ["", "", PROMPT + "0.005"])
        lines = expected_run.logical_lines(rows[3:], 80)
        figures = expected_run.check_report_lines(self, lines)
        self.assertEqual(run.dos_output, b"")
        for label, (copies, per_pass) in FPU_LOOP_KERNELS.items():
            with self.subTest(label=label):
                clocks = number(figures[label][3])
                relative = number(figures[label][2])
                expected = 100 * copies / per_pass
                # Within the line's own uncertainty, plus the rounding of
                # the printed figure to whole per cent.
                self.assertLessEqual(abs(clocks - expected), expected * relative / 100 + 0.5,
                                     f"{label}: {figures[label]}")
        # The check test of two empty loops comes out as the calibrated loop.
        empty, two_loops = catalogue_table.TESTS[0].label, catalogue_table.TESTS[1].label
        calibration = number(figures[empty][0])
        self.assertAlmostEqual(number(figures[two_loops][0]) / calibration,
                               1.0, delta=0.01)

    def test_whole_catalogue_in_real_time(self):
        # The run a user sees: figures describe the emulator, so only their
        # form and colours are checked, and the end after the final Enter.
        run = run_takt("3.066\r\r", time_limit=600)
        self.assertEqual(run.status, 0, run.stderr)
        rows = run.cells()
        self.assertEqual([expected_run.text_of(r) for r in rows[:3]], ["", "", PROMPT + "3.066"])
        expected_run.check_report_lines(self, expected_run.logical_lines(rows[3:], 80))
        self.assertEqual(run.dos_output, b"")


if __name__ == "__main__":
    unittest.main()
