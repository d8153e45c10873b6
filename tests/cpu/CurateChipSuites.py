#!/usr/bin/env python3
"""Writes the subset of the real-chip suites that tests/cpu carries.

From a copy of the suites in JSON (the 60-case extract the team keeps, or a
whole suite converted to JSON), per opcode file: the first 24 cases, and
besides them up to 8 cases of what the first ones may miss (exceptions, a
REP prefix before IDIV on the 8086). Each case keeps its registers, RAM,
name, bytes, hash and exception; its per-clock `cycles` list is replaced by
`cycle_count`, the number of clocks, which is all a count table is held to.

    CurateChipSuites.py SOURCE_DIR [OUT_DIR]

SOURCE_DIR holds 8086/ and 80286/ as the extract has them (v1/ and
v1_real_mode/ with metadata.json, LICENSE, README.md).
"""
import gzip
import json
import os
import shutil
import sys

FIRST = 24
EXTRA = 8
SUITES = {"8086": "v1", "80286": "v1_real_mode"}


def special(chip, stem, case):
    if "exception" in case:
        return True
    if chip == "8086" and stem in ("D4", "F6.6", "F6.7", "F7.6", "F7.7"):
        # A divide error on the 8086 shows as a new CS:IP; REP before IDIV.
        return "cs" in case["final"]["regs"] or case["bytes"][0] in (0xF2, 0xF3)
    return False


def slim(case):
    out = {k: v for k, v in case.items() if k != "cycles"}
    out["cycle_count"] = len(case.get("cycles", []))
    return out


def main():
    source = sys.argv[1]
    out_root = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "chip-suites")
    for chip, sub in SUITES.items():
        src = os.path.join(source, chip, sub)
        dst = os.path.join(out_root, chip)
        os.makedirs(dst, exist_ok=True)
        for extra in ("LICENSE", "README.md", "revocation_list.txt"):
            p = os.path.join(source, chip, extra)
            if os.path.exists(p):
                shutil.copy(p, os.path.join(dst, extra))
        shutil.copy(os.path.join(src, "metadata.json"), os.path.join(dst, "metadata.json"))
        for name in sorted(os.listdir(src)):
            if not name.endswith(".json.gz"):
                continue
            stem = name[: -len(".json.gz")]
            with gzip.open(os.path.join(src, name)) as f:
                cases = json.load(f)
            chosen = cases[:FIRST] + [c for c in cases[FIRST:] if special(chip, stem, c)][:EXTRA]
            data = json.dumps([slim(c) for c in chosen], separators=(",", ":")).encode()
            with open(os.path.join(dst, name), "wb") as f:
                f.write(gzip.compress(data, 9, mtime=0))


if __name__ == "__main__":
    main()
