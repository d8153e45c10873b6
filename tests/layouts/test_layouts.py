"""The generated layouts stop the build when the two sides part: each case
changes a copy of one layout table, generates from it as the build does,
and assembles or compiles what reads it (NASM, or C++ with the DOS flags)
from the real sources. A table kept as it is must build; each change must
fail, and with the message that names the fault."""

import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(os.environ.get("TAKT_SOURCE_ROOT", Path(__file__).resolve().parents[2]))
TOOL = ROOT / "cmake" / "MakeLayout.py"


def nasm_step(source, output_format="elf32"):
    def run(generated, scratch):
        return [os.environ.get("TAKT_NASM", "nasm"), "-f", output_format, f"-I{generated}/", f"-I{ROOT}/",
                "-o", str(scratch / "out.o"), str(ROOT / source)]
    return run


def dos_cxx_step(header):
    """Compiles a unit that includes the generated header, as the DOS build
    would (its flags, the DOS compiler's view of the types)."""
    def run(generated, scratch):
        unit = scratch / "unit.cpp"
        unit.write_text(f'#include "{header}"\n')
        flags = shlex.split(os.environ.get("TAKT_DOS_CXX_FLAGS", ""))
        if not flags:
            raise AssertionError("TAKT_DOS_CXX_FLAGS is not set: run these tests through CTest")
        return [os.environ.get("TAKT_CXX", "g++"), *flags, f"-I{generated}", f"-I{ROOT}",
                "-fsyntax-only", str(unit)]
    return run


# (what, table, pattern, replacement or None to keep the table, step, message
# the failure must carry or None where the build must pass)
CASES = [
    ("X87Frame as X87Entry pushes it", "x87emu/X87Frame.layout", None, None,
     nasm_step("x87emu/X87Entry.asm"), None),
    ("X87Frame with ES and DS swapped in the table", "x87emu/X87Frame.layout",
     r"(  es .*\n)(  ds .*\n)", r"\2\1", nasm_step("x87emu/X87Entry.asm"),
     "X87Frame.ds is not where X87Entry pushes it"),
    ("X87Frame with a field the entry does not push", "x87emu/X87Frame.layout",
     r"(  flags .*\n)", r"\1  spare u16\n", nasm_step("x87emu/X87Entry.asm"),
     "X87Frame holds more than X87Entry pushes"),
    ("BiosRegisters with a field renamed in the table only", "runtime/BiosCall.layout",
     r"\bLoadDs\b", "UseDs", nasm_step("runtime/BiosCall.asm"), "BiosRegisters.LoadDs"),
    ("the ROM's default entries moved without the trap slots", "pc/services/Rom.layout",
     r"(kEntries\s+u16\s+)0x0400", r"\g<1>0x0500", nasm_step("pc/services/Rom.asm", "bin"),
     "the trap slots do not fill kSlots to kEntries"),
    ("KernelCallRecord as the DOS compiler lays it out", "tests/kernels/HarnessCalls.layout", None, None,
     dos_cxx_step("tests/kernels/HarnessCalls.layout.h"), None),
    ("KernelCallRecord with a 32-bit field the DOS compiler aligns", "tests/kernels/HarnessCalls.layout",
     r"(  Guard .*\n)", r"\1  Extra u32\n", dos_cxx_step("tests/kernels/HarnessCalls.layout.h"),
     "KernelCallRecord.Extra is not where tests/kernels/HarnessCalls.layout puts it"),
    # The i386 ABI aligns a 64-bit field to 4 bytes, x86-64 to 8: the DOS
    # view is the one that holds.
    ("a 64-bit field at offset 4, as the DOS compiler places it", "x87emu/X87Frame.layout",
     r"(  flags .*\n)", r"\1  wide u64\n", dos_cxx_step("x87emu/X87Frame.layout.h"), None),
]


class GeneratedLayouts(unittest.TestCase):
    def test_a_table_changed_alone_stops_the_build(self):
        for what, table, pattern, replacement, step, message in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory(prefix="takt-layouts-") as tmp:
                scratch = Path(tmp)
                copy = scratch / "src" / table
                copy.parent.mkdir(parents=True)
                text = (ROOT / table).read_text()
                if pattern is not None:
                    changed, count = re.subn(pattern, replacement, text)
                    self.assertGreater(count, 0, f"{table}: the case's pattern no longer matches")
                    text = changed
                copy.write_text(text)
                generated = scratch / "generated"
                made = subprocess.run([sys.executable, "-B", str(TOOL), str(copy), str(generated), str(scratch / "src")],
                                      capture_output=True, text=True, timeout=30)
                self.assertEqual(made.returncode, 0, made.stderr)
                done = subprocess.run(step(generated, scratch), capture_output=True, text=True, timeout=60)
                output = done.stdout + done.stderr
                if message is None:
                    self.assertEqual(done.returncode, 0, output)
                else:
                    self.assertNotEqual(done.returncode, 0, f"built although {what}")
                    self.assertIn(message, output)


class TableErrors(unittest.TestCase):
    """A malformed table stops the configure run with its line."""

    def test_malformed_tables(self):
        cases = [
            ("struct S\n  a u24\n", "a field is: Name type"),
            ("struct S\n  a u16\n  a u16\n", "S.a twice"),
            ("  a u16\n", "outside a struct or enum"),
            ("const A u16 B + 1\n", "B is not a constant defined above"),
            ("const A u16 2 ** 3\n", "only integers"),
            ("struct S\n", "struct S has no fields"),
            ("union U\n", "expected struct Name"),
        ]
        for text, message in cases:
            with self.subTest(text), tempfile.TemporaryDirectory(prefix="takt-layouts-") as tmp:
                table = Path(tmp) / "Bad.layout"
                table.write_text(text)
                done = subprocess.run([sys.executable, "-B", str(TOOL), str(table), tmp, tmp],
                                      capture_output=True, text=True, timeout=30)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn("Bad.layout:", done.stderr)
                self.assertIn(message, done.stderr)


if __name__ == "__main__":
    unittest.main()
