"""The harness itself, with GUEST.COM: keys in, screen and exit status out."""

import re
import subprocess
import sys
import time
import unittest

from takttest import dosbox_run
from harness_paths import TIME_LIMIT, helper

YELLOW_ON_BLUE = 0x1E
LIGHT_RED = 0x0C
GREY = 0x07


def run_guest(keys, **options):
    options.setdefault("timeout", TIME_LIMIT)
    return dosbox_run.run(helper("GUEST"), keys, **options)


class StatusChain(unittest.TestCase):
    def test_exact_exit_status(self):
        # The guest exits with the number typed; Backspace takes a digit back.
        for keys, status in [("0\r", 0), ("7\r", 7), ("106\r", 106),
                             ("255\r", 255), ("12\b06\r", 106)]:
            with self.subTest(keys=keys):
                result = run_guest(keys)
                self.assertEqual(result.status, status, result.screen.render())


class ScreenDump(unittest.TestCase):
    def test_text_colours_cursor_and_standard_output(self):
        result = run_guest("5\x1aA \\Ж\r")
        screen = result.screen
        self.assertEqual((screen.columns, screen.rows, screen.mode), (80, 25, 3))
        self.assertEqual(screen.line(0), "Guest Тест", screen.render())
        self.assertEqual(screen.chars[0][6:10], bytes([0x92, 0xA5, 0xE1, 0xE2]))
        self.assertEqual(list(screen.attrs[0][:10]),
                         [YELLOW_ON_BLUE] * 5 + [GREY] + [LIGHT_RED] * 4)
        # Ctrl-Z echoed as ^Z, a key in code page 866, and Enter with its
        # own scan code.
        self.assertEqual(screen.line(1), "status=5^ZA \\Ж [1C]")
        self.assertEqual(screen.line(2), "bye")   # through DOS standard output
        self.assertEqual(screen.cursor, (3, 0))
        self.assertTrue(all(screen.line(r) == "" for r in range(3, 25)))
        self.assertEqual(result.status, 5)

    def test_80x50(self):
        result = run_guest("7\r", rows50=True)
        screen = result.screen
        self.assertEqual((screen.columns, screen.rows), (80, 50))
        self.assertEqual(len(screen.text), 50)
        self.assertEqual(screen.find("Guest Тест"), (0, 0), screen.render())
        self.assertEqual(screen.cursor, (3, 0))
        self.assertEqual(result.status, 7)


class KeysHelper(unittest.TestCase):
    def test_fifteen_keys_fit(self):
        result = run_guest("00000000000042\r")
        self.assertEqual(result.status, 42, result.screen.render())

    def test_sixteenth_key_overflows(self):
        with self.assertRaises(dosbox_run.KeysRejected) as caught:
            run_guest("000000000000042\r")
        self.assertIn("stored 15 of 16 keys", caught.exception.screen.line(0))

    def test_helper_errors(self):
        # Each helper run as the program under test, with a bad command tail.
        cases = [
            ("KEYS", r"\q", 1, "KEYS: malformed key text"),
            ("KEYS", r"\x4", 1, "KEYS: malformed key text"),
            ("KEYS", r"\xg1", 1, "KEYS: malformed key text"),
            ("KEYS", "ab\\", 1, "KEYS: malformed key text"),
            ("KEYS", r"\R\X0d\\", 0, ""),
            ("SCRDUMP", "", 1, "SCRDUMP: usage"),
        ]
        for name, args, status, message in cases:
            with self.subTest(helper=name, args=args):
                result = dosbox_run.run(helper(name), args=args, timeout=TIME_LIMIT)
                self.assertEqual(result.status, status, result.screen.render())
                if message:
                    self.assertTrue(result.screen.line(0).startswith(message),
                                    result.screen.render())
                else:
                    self.assertEqual(result.screen.line(0), "")


class TimeLimit(unittest.TestCase):
    def test_hanging_program_is_killed(self):
        start = time.monotonic()
        with self.assertRaises(dosbox_run.DosboxTimeout):
            run_guest("h", timeout=3)
        self.assertLess(time.monotonic() - start, 10)


class CommandLine(unittest.TestCase):
    def test_prints_screen_and_status(self):
        out = subprocess.run([sys.executable, "-B", "-m", "takttest.dosbox_run",
                              str(helper("GUEST")), "--keys", r"9\r"],
                             capture_output=True, text=True, timeout=TIME_LIMIT + 10)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn("|status=9 [1C]", out.stdout)
        self.assertTrue(re.search(r"^exit status: 9\b", out.stdout, re.M), out.stdout)


class PlainText(unittest.TestCase):
    def test_the_programs_lines(self):
        # Blank rows at the top and the bottom go, a full row goes on into
        # the next, a row that is not full ends its line.
        rows = [b"    ", b"abcd", b"ef  ", b"gh\0\0", b"ijkl", b"    "]
        screen = dosbox_run.Screen(3, 4, len(rows), 0, 0, 0, rows, [bytes(4)] * len(rows))
        self.assertEqual(screen.plain(), "abcdef\ngh\nijkl")


if __name__ == "__main__":
    unittest.main()
