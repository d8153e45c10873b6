"""tools/run.sh's own options, on the programs of this build (TAKT_BUILD):
help, its errors (all before the banner and the run), the clock choice it
completes and passes to takt-pc, the hint after error 106, a results file
from a whole run on the virtual clock, what the program showed kept where
the run fails, and DOSBox given further arguments or lacking a display.

Whole runs are of the one-cycle model at 1 MHz, a few seconds each: ticks
are lost there and the figures come out low, which the files do not mind."""

import csv
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from takttest.catalogue_table import TESTS
from terminal import run_on_terminal

RUN_SH = Path(__file__).resolve().parents[2] / "tools" / "run.sh"


def run(args, keys=b"", env=None):
    """run.sh on the programs of TAKT_BUILD (set by CTest), or of env's."""
    environment = dict(os.environ, **(env or {}))
    return subprocess.run([str(RUN_SH), *args], input=keys, capture_output=True, timeout=120, env=environment)


class Options(unittest.TestCase):
    def test_help(self):
        for flag in ("--help", "-h"):
            done = run([flag])
            self.assertEqual(done.returncode, 0, done.stderr)
            text = done.stdout.decode()
            self.assertTrue(text.startswith("usage: tools/run.sh"), text)
            for mentioned in ("--dosbox", "--headless", "--results", "--clock", "TAKT_BUILD"):
                self.assertIn(mentioned, text)

    def test_errors(self):
        with tempfile.TemporaryDirectory() as work:
            locked = Path(work) / "locked"
            locked.mkdir(mode=0o500)
            cases = [
                (["--results"], 2, "run.sh: --results needs a value"),
                (["--dosbox", "--headless", "--ghz"], 2, "run.sh: --ghz needs a value"),
                (["--headless"], 2, "run.sh: --headless is for --dosbox"),
                (["--dosbox", "--results", "x.json"], 2, "run.sh: --results needs --headless"),
                (["--dosbox", "--ghz", "3.0"], 2, "run.sh: --ghz needs --headless with --dosbox"),
                (["--ghz", "0,033"], 2, "--ghz takes the clock in GHz with a decimal point (0.033 for 33 MHz), "
                                        "not 0,033"),
                (["--ghz", "0.033", "--keys", "x"], 2, "give it or takt-pc's --keys, not both"),
                # The results file, checked before the run.
                (["--results", "run.txt"], 2, "--results: the file ends in .json or .csv: run.txt"),
                (["--results", f"{work}/no/run.json"], 2, f"--results: no folder {work}/no"),
                (["--results", f"{work}/is.json"], 2, f"--results: {work}/is.json is a folder"),
                *([] if os.geteuid() == 0 else
                  [(["--results", f"{locked}/run.csv"], 2, f"--results: cannot write in {locked}")]),
                # Not run.sh's: takt-pc refuses it, before the program starts.
                (["--bogus"], 125, "unknown option --bogus"),
                (["--mhz", "fast"], 125, "--mhz: not a number: fast"),
                (["--mhz", "-5"], 125, "--mhz: out of range (MHz above 0, at most 1000000): -5"),
            ]
            (Path(work) / "is.json").mkdir()
            for args, status, message in cases:
                with self.subTest(args=args):
                    done = run(args)
                    self.assertEqual(done.returncode, status, done.stderr)
                    err = done.stderr.decode()
                    self.assertIn(message, err)
                    self.assertEqual(len(err.splitlines()), 1, "no banner, no run: " + err)

    def test_clock_choice(self):
        # Each option replaces its own part of the default; "x" at the
        # prompt ends the program at once (run-time error 106).
        cases = [
            ([], "clock virtual cpu 80486 mhz 33", "486DX at 33 MHz, virtual clock: type 0.033 Enter, at the end Enter"),
            (["--cpu", "80386", "--mhz", "16"], "clock virtual cpu 80386 mhz 16", "80386 at 16 MHz"),
            (["--mhz=4.77"], "clock virtual cpu 80486 mhz 4.77", "type 0.00477 Enter, at the end Enter"),
            (["--clock=virtual", "--cpu=uniform", "--mhz=4.77"], "clock virtual cpu uniform mhz 4.77",
             "uniform CPU at 4.77 MHz: type 0.00477 Enter"),
            (["--clock", "real"], "clock real\n", "on the host's clock: type the host's GHz Enter, at the end"),
        ]
        for args, stats, banner in cases:
            with self.subTest(args=args):
                done = run([*args, "--stats"], b"x\r")
                err = done.stderr.decode()
                self.assertEqual(done.returncode, 106, err)
                self.assertIn(f"takt-pc stats: {stats}", err)
                first = err.splitlines()[0]
                self.assertIn(banner, first)
                self.assertLessEqual(len(first), 79, "the banner is the status line too")
                self.assertIn("run.sh: error 106: the clock is typed in GHz with a decimal point", err)


class Results(unittest.TestCase):
    def check_whole(self, machine, numbers, last):
        self.assertEqual((machine["clock"], machine["cpu"], float(machine["mhz"])), ("virtual", "uniform", 1.0))
        self.assertEqual(numbers, [test.number for test in TESTS])
        self.assertEqual(last, TESTS[-1].label_en)

    def test_results_through_a_pipe(self):
        # takt-pc's --stats is taken for its lost ticks, and shown only
        # when asked for; its message of the lost ticks is shown either way.
        for asked in ([], ["--stats"]):
            with self.subTest(asked=asked), tempfile.TemporaryDirectory() as work:
                out = Path(work) / "run.json"
                done = run(["--cpu", "uniform", "--mhz", "1", *asked, "--results", str(out)], b"0.001\r\r")
                err = done.stderr.decode()
                self.assertEqual(done.returncode, 0, err)
                data = json.loads(out.read_text(encoding="utf-8"))
                self.assertTrue(data["complete"])
                self.assertEqual(data["machine"]["frequency_typed"], "0.001")
                self.check_whole(data["machine"], [t["number"] for t in data["tests"]], data["tests"][-1]["label_en"])
                lost = re.search(r"takt-pc: (\d+) of \d+ timer ticks were lost", err)
                self.assertIsNotNone(lost, err)
                self.assertEqual(data["lost_ticks"], int(lost.group(1)))
                self.assertIn(data["calibration_holds"], (True, False))
                self.assertEqual("takt-pc stats:" in err, bool(asked), err)
                # The text is shown as well as kept.
                self.assertIn(f"\n{TESTS[-1].label}=", done.stdout.decode())

    def test_ghz_types_the_keys(self):
        # No keys from anywhere but --ghz: the frequency and both Enters.
        with tempfile.TemporaryDirectory() as work:
            out = Path(work) / "run.json"
            done = run(["--cpu", "uniform", "--mhz", "1", "--ghz", "0.001", "--results", str(out)])
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("typing 0.001 Enter, at the end Enter", done.stderr.decode().splitlines()[0])
            data = json.loads(out.read_text(encoding="utf-8"))
            self.assertEqual((data["complete"], data["machine"]["frequency_typed"]), (True, "0.001"))
            self.assertEqual(data["machine"]["description"], "takt-pc --clock virtual --cpu uniform --mhz 1",
                             "the options that choose the run, not the keys or run.sh's own files")
            self.assertEqual([p.name for p in Path(work).iterdir()], ["run.json"], "nothing left beside it")

    def test_what_the_program_showed_is_kept_when_the_run_fails(self):
        with tempfile.TemporaryDirectory() as work:
            done = run(["--cpu", "uniform", "--mhz", "1", "--results", f"{work}/run.json"], b"x\r")
            err = done.stderr.decode()
            self.assertEqual(done.returncode, 106, err)
            kept = re.search(r"kept in (\S+) ", err)
            self.assertIsNotNone(kept, err)
            self.assertIn("Runtime error 106", Path(kept.group(1)).read_text(encoding="utf-8"))
            self.assertFalse((Path(work) / "run.json").exists())

    def test_status_line_beside_tee_with_results(self):
        # stderr stays the terminal's: the status line shows during the run.
        with tempfile.TemporaryDirectory() as work:
            out, log = Path(work) / "run.json", Path(work) / "log"
            status, shown = run_on_terminal(
                ["/bin/sh", "-c", '"$0" --cpu=uniform --mhz=1 --results="$1" | tee "$2"', str(RUN_SH), str(out),
                 str(log)], [(b"GHz", b"0.001\r"), (b"all 31 tests done; the program waits for Enter", b"\r")],
                40, 100)
            self.assertEqual(status, 0, shown[-800:])
            self.assertIn(b"takt-pc: timing test", shown)
            self.assertTrue(json.loads(out.read_text(encoding="utf-8"))["complete"])

    def test_results_from_a_terminal(self):
        with tempfile.TemporaryDirectory() as work:
            out = Path(work) / "run.csv"
            status, shown = run_on_terminal([str(RUN_SH), "--cpu=uniform", "--mhz=1", f"--results={out}"],
                                            [(b"GHz", b"0.001\r\r")], 40, 100)
            self.assertEqual(status, 0, shown[-800:])
            rows = list(csv.DictReader(out.read_text(encoding="utf-8").splitlines()))
        self.check_whole(rows[0], [int(r["number"]) for r in rows], rows[-1]["label_en"])
        self.assertGreater(int(rows[0]["lost_ticks"]), 0)


@unittest.skipUnless(shutil.which("dosbox"), "DOSBox is not installed")
class Dosbox(unittest.TestCase):
    def test_further_arguments_reach_dosbox(self):
        build = Path(os.environ["TAKT_BUILD"])
        with tempfile.TemporaryDirectory() as work:
            # A build folder of its own, for the files the run writes there.
            os.symlink(build / "TAKT.EXE", Path(work) / "TAKT.EXE")
            done = run(["--dosbox", "-version"], env={"TAKT_BUILD": work, "SDL_VIDEODRIVER": "dummy",
                                                       "SDL_AUDIODRIVER": "dummy"})
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn(b"DOSBox version", done.stdout)
            conf = (Path(work) / "dosbox-takt.conf").read_text()
        for setting in ("cycles=max", "keyb ru 866", "MODE50", "TAKT"):
            self.assertIn(setting, conf)

    def test_no_display(self):
        environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY",
                                                                       "SDL_VIDEODRIVER")}
        done = subprocess.run([str(RUN_SH), "--dosbox"], capture_output=True, timeout=60, env=environment)
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertIn(b"--dosbox needs a display (DISPLAY is not set): --dosbox --headless runs DOSBox without one",
                      done.stderr)


if __name__ == "__main__":
    unittest.main()
