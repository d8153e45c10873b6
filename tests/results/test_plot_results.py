"""tools/plot-results with a processor model's published counts: the
counts worked out from the model's table through the figure prediction, by
test number; the picture drawn with them, doubtful runs marked, reference
runs added by name; what it refuses, in one line each."""

import importlib.machinery
import importlib.util
import json
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

from takttest import catalogue_table

PLOT_RESULTS = Path(__file__).resolve().parents[2] / "tools" / "plot-results"
BUILD = Path(os.environ.get("TAKT_BUILD", "build"))


def plot_module():
    loader = importlib.machinery.SourceFileLoader("plot_results", str(PLOT_RESULTS))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("plot_results", loader))
    loader.exec_module(module)
    return module


def results_file(path, cpu, lost_ticks=0, calibration_holds=True):
    """A results file of three tests: a calibration line, a register move
    and the push/pop pair."""
    tests = [{"number": 1, "label_en": "empty loop", "clocks_percent": 1000},
             {"number": 3, "label_en": "mov ax, bx", "clocks_percent": 101},
             {"number": 9, "label_en": "push ax; pop bx", "clocks_percent": 202}]
    path.write_text(json.dumps({"machine": {"cpu": cpu, "clock": "virtual", "mhz": 1, "frequency_typed": "0.001"},
                                "lost_ticks": lost_ticks,
                                "calibration_holds": calibration_holds, "tests": tests}))


class PublishedCounts(unittest.TestCase):
    def test_counts_of_the_one_cycle_model(self):
        # One clock an instruction: a unit that is a pair (push/pop, the two
        # calls) two, every other unit one; the calibration lines have none.
        name, counts, model = plot_module().published_of_model("uniform", BUILD)
        self.assertEqual((name, model), ("uniform model", "uniform"))
        self.assertEqual(counts, {t.number: 2.0 if t.unit.startswith("pair ") else 1.0
                                  for t in catalogue_table.TESTS if t.unit != "pass"})

    def test_picture_and_refusals(self):
        with tempfile.TemporaryDirectory() as work:
            work = Path(work)
            results_file(work / "uniform.json", "uniform")
            results_file(work / "other.json", "80486")

            def plot(*args):
                return subprocess.run([str(PLOT_RESULTS), *map(str, args)], capture_output=True, text=True,
                                      timeout=120)

            done = plot(work / "plot.svg", work / "uniform.json", work / "other.json", "--published", "uniform",
                        "--build", BUILD)
            self.assertEqual(done.returncode, 0, done.stderr)
            svg = (work / "plot.svg").read_text()
            self.assertIn("uniform model (published)", svg)
            self.assertIn("PathCollection", svg, "the markers")

            # A run that lost ticks, one whose calibration check failed.
            results_file(work / "lost.json", "8086", lost_ticks=258)
            results_file(work / "disturbed.json", "80386", calibration_holds=False)
            done = plot(work / "doubtful.svg", work / "uniform.json", work / "lost.json", work / "disturbed.json")
            self.assertEqual(done.returncode, 0, done.stderr)
            svg = (work / "doubtful.svg").read_text()
            self.assertIn("8086 virtual 1 MHz, typed 0.001 GHz (doubtful: 258 ticks lost)", svg)
            self.assertIn("80386 virtual 1 MHz, typed 0.001 GHz (doubtful: calibration check failed)", svg)
            self.assertNotIn("uniform virtual 1 MHz, typed 0.001 GHz (doubtful", svg)
            self.assertIn("lines 1-2: clocks per pass", svg, "the title")
            self.assertIn("<pattern", svg, "hatched bars")

            # The reference runs kept in the repository, by name.
            done = plot(work / "reference.svg", work / "uniform.json", "--reference", "80486", "--reference", "8086")
            self.assertEqual(done.returncode, 0, done.stderr)
            svg = (work / "reference.svg").read_text()
            self.assertIn("takt-pc 80486 model, virtual clock, 10 MHz", svg)
            self.assertIn("takt-pc 8086 model, virtual clock, 40 MHz", svg)

            # The machine as described and the frequency typed, from a CSV too.
            (work / "dosbox.csv").write_text("number,label_en,clocks_percent,machine,frequency_typed\r\n"
                                             "3,\"mov ax, bx\",9000,\"DOSBox, cycles=max\",3.0\r\n")
            done = plot(work / "named.svg", work / "dosbox.csv")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("DOSBox, cycles=max, typed 3.0 GHz", (work / "named.svg").read_text())

            (work / "binary.json").write_bytes(bytes(range(256)) * 4)
            (work / "binary.csv").write_bytes(bytes(range(256)) * 4)
            (work / "binary.tsv").write_bytes(bytes(range(256)) * 4)
            (work / "empty.json").write_bytes(b"")
            (work / "none.json").write_text('{"machine": {}, "complete": false, "tests": []}')
            (work / "none.csv").write_text("number,group,group_en,label,label_en,rate,error,error_percent,"
                                           "clocks_percent,machine,clock,cpu,mhz,frequency_ghz\r\n")
            uniform = work / "uniform.json"
            cases = [([uniform, "--published", "80487"], "neither a processor model (8086, 80186, 80286"),
                     ([uniform, "--published", "80486", "--build", work / "nothing"], "TAKT.elf not found"),
                     ([work / "binary.json"], "binary.json: not a takt-results JSON file (not UTF-8 text)"),
                     ([work / "binary.csv"], "binary.csv: not a takt-results CSV file (not UTF-8 text)"),
                     ([uniform, "--published", work / "binary.tsv"],
                      "binary.tsv: not a table of published counts (not UTF-8 text)"),
                     ([work / "empty.json"], "empty.json: an empty file"),
                     ([work / "none.json"], "none.json: no tests in it"),
                     ([work / "none.csv"], "none.csv: no tests in it"),
                     ([work], "a results file ends in .json or .csv"),
                     (["--reference", "80487"],
                      "--reference 80487: no such reference run (there are: 8086, 80186, 80286, 80386, 80486, uniform)"),
                     ([], "nothing to draw: give results files or --reference NAME")]
            for args, message in cases:
                with self.subTest(args=args):
                    done = plot(work / "bad.png", *args)
                    self.assertEqual(done.returncode, 1)
                    self.assertIn(message, done.stderr)
                    self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                    self.assertFalse((work / "bad.png").exists())

    def test_version(self):
        done = subprocess.run([str(PLOT_RESULTS), "--version"], capture_output=True, text=True, timeout=60)
        self.assertEqual((done.returncode, done.stdout), (0, "plot-results 1.0\n"))


if __name__ == "__main__":
    unittest.main()
