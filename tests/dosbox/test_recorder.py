"""TAKTREC.COM in DOSBox: a whole run of TAKT.EXE on an 80x25 screen, kept
in a file that reads as the complete run while the screen keeps only its
end, with every interrupt vector as it was; and what it says and returns
where it cannot do its job."""

import json
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness_paths import TIME_LIMIT, helper, takt_exe
from takttest import dosbox_run
from takttest.expected_run import PROMPT

WHOLE_RUN_LIMIT = 600.0
VECTORS = {"before": ("VECTORS BEFORE.BIN",), "after": ("VECTORS AFTER.BIN",)}
USAGE = "TAKTREC запускает TAKT.EXE и записывает в файл всё, что она пишет на экран:"


def program(variable):
    path = os.environ.get(variable)
    if not path or not Path(path).is_file():
        raise AssertionError(f"${variable} names no file ({path!r}): build the project first")
    return Path(path)


def recorded(keys, args, *, takt=True, timeout=TIME_LIMIT):
    """The run, and the files on C: after it."""
    files = {}
    extra = (takt_exe(), helper("VECTORS")) if takt else (helper("VECTORS"),)
    result = dosbox_run.run(program("TAKT_RECORDER"), keys, args=args, files=extra, drive_files=files,
                            timeout=timeout, **VECTORS)
    return result, files


def results_json(test, name, text, *options):
    with tempfile.TemporaryDirectory(prefix="takt-recorder-") as work:
        path = Path(work) / name
        path.write_bytes(text)
        done = subprocess.run([str(program("TAKT_RESULTS")), *options, str(path), "-", "--format", "json"],
                              capture_output=True, text=True, timeout=30)
    test.assertEqual(done.returncode, 0, f"takt-results {name}: {done.stderr}")
    return json.loads(done.stdout)


class Recorder(unittest.TestCase):
    def check_vectors_given_back(self, files):
        before, after = files["BEFORE.BIN"], files["AFTER.BIN"]
        changed = [f"{i // 4:02X}h" for i in range(0, 1024, 4) if before[i:i + 4] != after[i:i + 4]]
        self.assertEqual(changed, [], "interrupt vectors changed by the run")


class WholeRun(Recorder):
    def test_the_file_holds_the_run_the_screen_lost(self):
        result, files = recorded("3.066\r\r", "RUN.TXT", timeout=WHOLE_RUN_LIMIT)
        screen = result.screen
        self.assertEqual(result.status, 0, screen.render())
        self.assertEqual(screen.rows, 25)
        self.check_vectors_given_back(files)
        kept = files["RUN.TXT"]
        last = max(r for r in range(screen.rows) if screen.line(r))
        self.assertEqual(screen.line(last), f"Экран TAKT.EXE записан в файл C:\\RUN.TXT (символов: {len(kept)}).")
        from_file = results_json(self, "RUN.TXT", kept)
        self.assertTrue(from_file["complete"])
        self.assertEqual(from_file["machine"]["frequency_typed"], "3.066")
        # The screen keeps only the last lines, the same as the file's.
        text = "\n".join(screen.line(r) for r in range(last)) + "\n"
        from_screen = results_json(self, "screen.txt", text.encode("utf-8"), "--partial")
        self.assertFalse(from_screen["complete"], "the first lines scrolled away")
        shown = from_screen["tests"]
        self.assertEqual(shown, from_file["tests"][-len(shown):])


class Refusals(Recorder):
    def test_each_way_it_cannot_keep_the_run(self):
        prompt = b"\r\n\r\n" + PROMPT.encode("cp866")
        cases = [
            # args, TAKT.EXE beside it, exit status, what it says, the file it leaves
            ("OUT.TXT", True, 106, "Экран TAKT.EXE записан в файл C:\\OUT.TXT (символов: 54).",
             ("OUT.TXT", prompt + b"3,066\r\n")),
            ("", True, 3, USAGE, None),
            ("A.TXT B.TXT", True, 3, USAGE, None),
            ("Z:\\NO\\X.TXT", True, 4, "TAKTREC: не создаётся файл Z:\\NO\\X.TXT", None),
            ("X.TXT", False, 5, "TAKTREC: не запускается C:\\TAKT.EXE", None),
            # Never over the programs themselves, however they are written.
            ("TAKT.EXE", True, 3, "TAKTREC: экран не записывается поверх программы TAKT.EXE", None),
            ("c:\\takt.exe", True, 3, "TAKTREC: экран не записывается поверх программы c:\\takt.exe", None),
            ("TAKTREC.COM", True, 3, "TAKTREC: экран не записывается поверх программы TAKTREC.COM", None),
        ]
        for args, takt, status, said, left in cases:
            with self.subTest(args=args, takt=takt):
                result, files = recorded("3,066\r", args, takt=takt)
                self.assertEqual(result.status, status, result.screen.render())
                self.assertIsNotNone(result.screen.find(said), result.screen.render())
                self.check_vectors_given_back(files)
                written = {name: data for name, data in files.items() if name.endswith(".TXT") and name != "STATUS.TXT"}
                self.assertEqual(written, dict([left]) if left else {})
                self.assertEqual(files["TAKTREC.COM"], program("TAKT_RECORDER").read_bytes())
                if takt:
                    self.assertEqual(files["TAKT.EXE"], takt_exe().read_bytes())


if __name__ == "__main__":
    unittest.main()
