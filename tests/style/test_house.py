"""The tree as HACKING.md lays it out: every file of takt-pc listed in
pc/README.md's table, and no two source files of the project sharing a
name."""
import fnmatch
import os
import re
import subprocess
import unittest
from collections import defaultdict
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
# Names every room may have once.
SHARED_NAMES = {"CMakeLists.txt", "README.md"}
# What counts as source (test data, such as one opcode's file of each chip
# suite, may share a name).
SOURCE_SUFFIXES = {".cpp", ".h", ".asm", ".inc", ".py", ".cmake", ".ld", ".sh", ".tsv", ".md", ".txt"}


def readme_patterns(text):
    """The file patterns of the table's first column: `a.*`, `b/c.h`, ..."""
    patterns = []
    for line in text.splitlines():
        cells = line.split("|")
        if len(cells) < 3 or cells[1].strip().startswith("**"):
            continue
        patterns += re.findall(r"`([^`]+)`", cells[1])
    return patterns


def tracked_files(folder=""):
    out = subprocess.run(["git", "ls-files", "--", folder or "."], cwd=ROOT, check=True,
                         capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if line]


class PcReadmeTable(unittest.TestCase):
    def test_every_file_listed_and_every_row_a_file(self):
        files = [os.path.relpath(f, "pc") for f in tracked_files("pc")]
        files = [f for f in files if os.path.basename(f) not in SHARED_NAMES or "/" in f]
        patterns = readme_patterns((ROOT / "pc" / "README.md").read_text())
        unlisted = [f for f in files if not any(fnmatch.fnmatch(f, p) for p in patterns)]
        self.assertEqual(unlisted, [], "files of pc/ missing from pc/README.md's table: add a row")
        stale = [p for p in patterns if not any(fnmatch.fnmatch(f, p) for f in files)]
        self.assertEqual(stale, [], "rows of pc/README.md's table that name no file: mend or drop them")


class UniqueNames(unittest.TestCase):
    def test_no_two_source_files_share_a_name(self):
        by_name = defaultdict(list)
        for f in tracked_files():
            name = os.path.basename(f)
            if name not in SHARED_NAMES and Path(name).suffix.lower() in SOURCE_SUFFIXES:
                by_name[name].append(f)
        shared = {n: p for n, p in by_name.items() if len(p) > 1}
        self.assertEqual(shared, {}, "files that share a name: rename one of each pair")


if __name__ == "__main__":
    unittest.main()
