"""TAKT.EXE's figures on each processor model of takt-pc's virtual clock,
held to the prediction of prediction.py, which reads the model's count
table and the kernels' bytes but nothing of takt-pc's charging.

One whole run per model, with its clock rate typed in: every line's clock
figure equals the prediction within 0.5 % (beyond the rounding of the
figure as written), and every speed lies within its own printed
uncertainty of the predicted speed (or within what one tick more or less
in its duration or the calibration's moves it, where that is more: the
printed uncertainty of a line whose pass loop outweighs its body is far
smaller than a tick). The rates are chosen so that no body
under CLI outlasts a tick period (no tick is lost, which --stats shows)
while a run stays around a minute of host time. The same run holds the
model's column of the README's expected figures, and its reference run
(reference/MODEL.json, reference_runs.py): a count changed without
regenerating that table and those files fails here."""

import os
import re
import unittest
from decimal import Decimal
from functools import lru_cache
from pathlib import Path

import catalogue
import expected_figures
import reference_runs
from count_table import CountTable
from prediction import Machine, Prediction
from takttest import expected_run, takt_pc
from takttest.dos_image import Elf, built
from takttest.expected_run import number, resolution

# MHz per model. The longest body, 3600 copies of SHL AX,5, takes 36000
# clocks on the 8086, 80186 and 80286 (5+n) and 10800 on the 80386; on the
# 80486 it is 1000 copies of MOV ES,Global at 9 clocks: one tick period
# (0.99985 ms) of it needs 36, 10.8 and 9 MHz.
RATES = {"uniform": Decimal(5), "8086": Decimal(40), "80186": Decimal(40), "80286": Decimal(40),
         "80386": Decimal(12), "80486": Decimal(10)}
CLOCK_TOLERANCE = 0.005
LOST_TICKS = re.compile(r"irq0 raised (\d+) lost (\d+)")


# The count tables and pc/services/Rom.layout, in this source tree.
SOURCE = Path(__file__).resolve().parent.parent.parent
MODELS = SOURCE / "pc" / "models"
README = SOURCE / "README.md"


@lru_cache(maxsize=None)
def machine_and_rows():
    elf = Elf(built("TAKT_ELF", "TAKT.EXE (target takt_exe)"))
    rom = built("TAKT_ROM", "takt-pc (target takt-pc)").read_bytes()
    return Machine(elf, rom, SOURCE), catalogue.catalogue_rows(elf)


def whole_run(model: str, mhz: Decimal):
    typed = f"{mhz / 1000}"
    # TAKT_PC_BACKEND runs takt-pc on another processor backend than its
    # default (tests/proof/core-backend.sh: every model on the core).
    backend = os.environ.get("TAKT_PC_BACKEND")
    run = takt_pc.run(takt_pc.takt_exe(), typed + "\r",
                      options=["--clock", "virtual", "--cpu", model, "--mhz", str(mhz), "--stats"]
                      + (["--backend", backend] if backend else []),
                      time_limit=600)
    return typed, run


class ModelFigures(unittest.TestCase):
    def check_model(self, model: str):
        mhz = RATES[model]
        machine, rows = machine_and_rows()
        table = CountTable(MODELS / f"{model}.tsv")
        predicted = Prediction(machine, table, float(mhz), rows)
        for label, kernel in predicted.runs.items():
            self.assertFalse(kernel.ticks_lost, f"{label}: its body outlasts a tick at {mhz} MHz")

        typed, run = whole_run(model, mhz)
        # Left waiting for the final Enter.
        self.assertEqual(run.status, 126, run.stderr)
        lost = LOST_TICKS.search(run.stderr)
        self.assertIsNotNone(lost, run.stderr)
        self.assertEqual(int(lost.group(2)), 0, f"ticks lost at {mhz} MHz")
        rows_seen = run.cells()
        self.assertEqual(expected_run.text_of(rows_seen[2]), expected_run.PROMPT + typed)
        figures = expected_run.check_report_lines(self, expected_run.logical_lines(rows_seen[3:], 80))

        for label, kernel in predicted.runs.items():
            with self.subTest(label=label):
                speed, uncertainty, _, clocks = figures[label]
                line = kernel.line
                shown = f"printed {figures[label]}, predicted speed {line.speed:.6g} clocks {line.clocks:.6g}"
                self.assertLessEqual(abs(number(clocks) - line.clocks),
                                     CLOCK_TOLERANCE * abs(line.clocks) + resolution(clocks) / 2, shown)
                # Where the printed uncertainty is smaller than one tick's
                # worth in either duration, the tick bounds the prediction.
                self.assertLessEqual(abs(number(speed) - line.speed),
                                     max(number(uncertainty), kernel.speed_spread)
                                     + (resolution(speed) + resolution(uncertainty)) / 2, shown)

        self.check_readme(model, mhz, rows, figures)
        self.check_reference(model, mhz, run)

    def check_readme(self, model, mhz, rows, figures):
        table = expected_figures.read(README)
        self.assertIn(model, table, f"README's expected figures have no column {model}: "
                      + expected_figures.REGENERATE)
        rate, column = table[model]
        self.assertEqual(Decimal(rate), mhz, f"README's expected figures of {model} are at {rate} MHz, "
                         f"the run at {mhz}: " + expected_figures.REGENERATE)
        differ = []
        for row in rows:
            name, printed = expected_figures.row_name(row), figures[row.label][3]
            if column.get(name) != printed:
                differ.append(f"  {name}: README {column.get(name)}, printed {printed}")
        if differ:
            self.fail(f"README's expected figures of {model} are not what the run printed:\n"
                      + "\n".join(differ) + "\n" + expected_figures.REGENERATE)


    def check_reference(self, model, mhz, run):
        kept = reference_runs.path(model)
        self.assertTrue(kept.is_file(), f"{kept} is missing: " + reference_runs.REGENERATE)
        self.assertEqual(kept.read_text(encoding="utf-8"), reference_runs.results_json(model, mhz, run),
                         f"{kept} is not this run's results file: " + reference_runs.REGENERATE)


def model_test(model):
    return lambda self: self.check_model(model)


for _model in RATES:
    setattr(ModelFigures, f"test_{_model}", model_test(_model))


if __name__ == "__main__":
    unittest.main()
