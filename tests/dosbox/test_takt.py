"""TAKT.EXE end to end in DOSBox: the frequency dialogue and its exits."""

import re
import unittest

import dosbox_run
from harness_paths import TIME_LIMIT, takt_exe

PROMPT = "Введите частоту CPU в GHz(например, 3.066)="
RUNTIME_ERROR_106 = re.compile(r"Runtime error 106 at [0-9A-F]{4}:[0-9A-F]{4}\.")


def run_takt(keys):
    return dosbox_run.run(takt_exe(), keys, timeout=TIME_LIMIT)


def prompt_row(test, screen):
    """The one row that begins with the prompt; the program starts wherever
    the DOS cursor was, so only its position relative to the prompt counts."""
    rows = [r for r in range(screen.rows) if screen.text[r].startswith(PROMPT)]
    test.assertEqual(len(rows), 1, "the prompt, once, at the start of a row:\n" + screen.render())
    return rows[0]


class Dialogue(unittest.TestCase):
    def test_prompt_echo_and_normal_end(self):
        result = run_takt("3.066\r\r")
        screen = result.screen
        row = prompt_row(self, screen)
        self.assertGreaterEqual(row, 2, screen.render())
        self.assertEqual((screen.line(row - 2), screen.line(row - 1)), ("", ""),
                         "two empty lines before the prompt:\n" + screen.render())
        self.assertEqual(screen.line(row), PROMPT + "3.066", screen.render())
        self.assertEqual(screen.chars[row][:len(PROMPT)], PROMPT.encode("cp866"))
        self.assertEqual(result.status, 0, screen.render())

    def test_comma_is_runtime_error_106(self):
        result = run_takt("3,066\r")
        screen = result.screen
        row = prompt_row(self, screen)
        self.assertEqual(screen.line(row), PROMPT + "3,066", screen.render())
        errors = [r for r in range(screen.rows) if RUNTIME_ERROR_106.fullmatch(screen.line(r))]
        self.assertEqual(len(errors), 1, "one line 'Runtime error 106 at SSSS:OOOO.':\n" +
                         screen.render())
        self.assertGreater(errors[0], row, screen.render())
        self.assertEqual(result.status, 106, screen.render())


if __name__ == "__main__":
    unittest.main()
