"""The reference runs: a results file of each of takt-pc's processor
models, from the whole virtual-clock run at the rate the README's expected
figures have (the rate typed in too), kept in reference/MODEL.json for
plot-results --reference MODEL. The proof's run of each model is held to
its file (test_model_figures.py), so a file that no longer matches what
takt-pc prints fails the suite; this writes them all afresh:

    reference_runs.py BUILD

BUILD is the build folder (TAKT.EXE, takt-pc, takt-results). Use
/usr/bin/python3 with PYTHONPATH=tests/support:tests/kernels:tests/kernels2,
from the source folder. Runs go side by side, one process per model."""

import argparse
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent.parent
REFERENCE = SOURCE / "reference"
LOST_TICKS = re.compile(r"irq0 raised (\d+) lost (\d+)")
REGENERATE = ("regenerate them from the source folder: PYTHONPATH=tests/support:tests/kernels:tests/kernels2 "
              "/usr/bin/python3 tests/proof/reference_runs.py build")


def path(model: str) -> Path:
    return REFERENCE / f"{model}.json"


def machine(model: str, mhz) -> str:
    return f"takt-pc {model} model, virtual clock, {mhz} MHz"


def results_json(model: str, mhz, run) -> str:
    """The results file takt-results writes of one whole run."""
    takt_results = os.environ.get("TAKT_RESULTS")
    if not takt_results or not Path(takt_results).is_file():
        raise AssertionError(f"takt-results not found at {takt_results!r}: build the project first")
    lost = LOST_TICKS.search(run.stderr)
    if not lost:
        raise AssertionError("the run gave no tick count (--stats):\n" + run.stderr)
    with tempfile.TemporaryDirectory(prefix="takt-reference-") as work:
        transcript = Path(work) / "transcript"
        transcript.write_text(run.transcript, encoding="utf-8")
        done = subprocess.run([takt_results, "--machine", machine(model, mhz), "--clock", "virtual", "--cpu", model,
                               "--mhz", str(mhz), "--lost-ticks", lost.group(2), str(transcript), "-",
                               "--format", "json"], capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError(f"takt-results refused the run of {model}: {done.stderr}")
    return done.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", type=Path)
    args = parser.parse_args()
    build = args.build.resolve()
    os.environ.update(TAKT_PC=str(build / "takt-pc"), TAKT_EXE=str(build / "TAKT.EXE"),
                      TAKT_RESULTS=str(build / "takt-results"))
    import test_model_figures as proof
    models = list(proof.RATES)
    with ThreadPoolExecutor(max_workers=len(models)) as pool:
        runs = dict(zip(models, pool.map(lambda m: proof.whole_run(m, proof.RATES[m])[1], models)))
    REFERENCE.mkdir(exist_ok=True)
    for model in models:
        path(model).write_text(results_json(model, proof.RATES[model], runs[model]), encoding="utf-8")
        print(f"{path(model).relative_to(SOURCE)}: {machine(model, proof.RATES[model])}")


if __name__ == "__main__":
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    main()
