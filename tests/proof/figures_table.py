"""Whole virtual-clock runs of TAKT.EXE on every model, written out as
tables: the figures the README shows, and per model each line's printed
clock figure beside the count table's clocks for the line's unit.

    figures_table.py BUILD [--update-readme] [--lost MHZ...]

BUILD is the build folder (TAKT.EXE, TAKT.elf, takt-pc, pc/Rom.bin,
tools/takt-elf); the tables and kernel layouts come from this source tree.
With --lost, it reports instead how many ticks each model loses at each
rate given, and from which rate one tick period holds its longest body.
With --update-readme, the README's table (of expected figures, or of lost
ticks) is replaced by the fresh one. Runs go side by side, one process per
model. Use /usr/bin/python3 with
PYTHONPATH=tests/support:tests/kernels:tests/kernels2."""

import argparse
import math
import os
import re
import sys
from concurrent.futures import ThreadPoolExecutor
from decimal import Decimal
from pathlib import Path

LOST = re.compile(r"irq0 raised (\d+) lost (\d+)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", type=Path)
    parser.add_argument("--lost", nargs="+", type=Decimal, metavar="MHZ")
    parser.add_argument("--update-readme", action="store_true")
    args = parser.parse_args()
    build = args.build.resolve()
    os.environ.update(TAKT_PC=str(build / "takt-pc"), TAKT_EXE=str(build / "TAKT.EXE"),
                      TAKT_ELF=str(build / "TAKT.elf"), TAKT_ROM=str(build / "pc" / "Rom.bin"),
                      TAKT_ELF_TOOL=str(build / "link" / "takt-elf"))
    import expected_figures
    import test_model_figures as proof
    models = list(proof.RATES)
    if args.lost:
        cases = [(m, r) for m in models for r in args.lost]
        with ThreadPoolExecutor(max_workers=6) as pool:
            results = list(pool.map(lambda c: proof.whole_run(*c)[1], cases))
        lost_table = [expected_figures.LOST_HEADER + " | ".join(f"{r} MHz" for r in args.lost)
                      + " | none lost from |", "|---|" + "---|" * (len(args.lost) + 1)]
        for m in models:
            cells = []
            for (model, r), run in zip(cases, results):
                if model == m:
                    raised, lost = map(int, LOST.search(run.stderr).groups())
                    cells.append(f"{lost} of {raised}" if lost else "0")
            lost_table.append(f"| `{m}` | " + " | ".join(cells) + f" | {safe_rate(proof, m)} |")
        if args.update_readme:
            expected_figures.update(proof.README, lost_table, expected_figures.LOST_HEADER)
        print("\n".join(lost_table))
        return

    from takttest import expected_run
    from count_table import CountTable
    from prediction import Prediction
    machine, rows = proof.machine_and_rows()
    with ThreadPoolExecutor(max_workers=6) as pool:
        runs = dict(zip(models, pool.map(lambda m: proof.whole_run(m, proof.RATES[m])[1], models)))
    printed, predicted = {}, {}
    for m in models:
        cells = runs[m].cells()
        printed[m] = expected_run.check_report_lines(_Checks(), expected_run.logical_lines(cells[3:], 80))
        table = CountTable(proof.MODELS / f"{m}.tsv")
        predicted[m] = Prediction(machine, table, float(proof.RATES[m]), rows)

    def name(row):
        return expected_figures.cell(expected_figures.row_name(row))

    readme_table = expected_figures.render(rows, models, proof.RATES,
                                           {m: {label: f[3] for label, f in printed[m].items()} for m in models})
    if args.update_readme:
        expected_figures.update(proof.README, readme_table)
    print("\n".join(readme_table))
    for m in models:
        print(f"\n{m} at {proof.RATES[m]} MHz: printed clock figure, the table's clocks of one unit, difference")
        print("| test | printed | table | difference |")
        print("|---|---:|---:|---:|")
        for row in rows:
            text = printed[m][row.label][3]
            published = predicted[m].runs[row.label].published
            if published is None:
                print(f"| {name(row)} | {text} | - | - |")
                continue
            value = expected_run.number(text) / 100
            print(f"| {name(row)} | {text} | {published:.2f} | "
                  f"{100 * (value - published) / published:+.1f} % |")


def safe_rate(proof, model: str) -> str:
    """The rate from which one tick period holds the model's longest body
    under CLI, rounded up."""
    from count_table import CountTable
    from prediction import Prediction, TICK_SECONDS
    machine, rows = proof.machine_and_rows()
    predicted = Prediction(machine, CountTable(proof.MODELS / f"{model}.tsv"), float(proof.RATES[model]), rows)
    longest = max(run.body_clocks or 0 for run in predicted.runs.values())
    return f"{math.ceil(longest / TICK_SECONDS / 1e4) / 100:.2f} MHz"


class _Checks:
    """Enough of a TestCase for expected_run's checks outside a test."""

    def assertEqual(self, a, b, msg=None):
        if a != b:
            sys.exit(f"{msg or ''}: {a!r} != {b!r}")

    def assertTrue(self, x, msg=None):
        if not x:
            sys.exit(msg)

    def assertIsNotNone(self, x, msg=None):
        if x is None:
            sys.exit(msg)


if __name__ == "__main__":
    main()
