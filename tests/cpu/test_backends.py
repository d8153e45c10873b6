"""The own core against Unicorn on the small guests of tests/pc: the same
exit status, screen transcript, DOS output, port writes and vector changes
in the same order on the virtual clock. Their times may differ: Unicorn's
blocks are charged whole when they start, so a write in the middle of one
is stamped with the time of the block's end; the core charges each
instruction as it comes."""
import os
import unittest
from pathlib import Path

from takttest import takt_pc

GUEST_DIR = Path(os.environ.get("TAKT_PC_GUEST_DIR", ""))

# Guest, keys, options: each guest's ordinary run.
CASES = [
    ("SERVICES.COM", "", ()),
    ("TICKS.COM", "", ()),
    ("PIT.COM", "", ()),
    ("SHADOW.COM", "", ()),
    ("FAULTS.COM", "", ()),
    ("KEYS.COM", "ab\\r", ()),
    ("LINES.COM", "xyz", ()),
    ("LOADER.EXE", "", ()),
    ("TICKS.COM", "", ("--cpu", "8086")),
    ("SERVICES.COM", "", ("--cpu", "80286")),
]


class SameAsUnicorn(unittest.TestCase):
    def test_guests(self):
        for guest, keys, options in CASES:
            with self.subTest(guest=guest, options=options):
                common = ("--clock", "virtual", *options)
                reference = takt_pc.run(GUEST_DIR / guest, keys, options=("--backend", "unicorn", *common),
                                        time_limit=30)
                core = takt_pc.run(GUEST_DIR / guest, keys, options=("--backend", "core", *common), time_limit=30)
                self.assertEqual(core.status, reference.status, core.stderr)
                self.assertEqual(core.transcript, reference.transcript)
                self.assertEqual(core.dos_output, reference.dos_output)
                self.assertEqual([(p.port, p.value) for p in core.ports],
                                 [(p.port, p.value) for p in reference.ports])
                self.assertEqual([(v.vector, v.old, v.new, v.how) for v in core.vectors],
                                 [(v.vector, v.old, v.new, v.how) for v in reference.vectors])


class TaktWithoutFpu(unittest.TestCase):
    """TAKT.EXE on the uniform model without an x87 (so its own emulator
    runs and every x87 instruction traps): 386 code in real mode, on both
    backends for the same stretch of host time. The screen lines both
    finished are the same, figures included: one cycle per instruction
    makes them independent of how the instructions were charged."""

    def test_same_lines(self):
        runs = [takt_pc.run(takt_pc.takt_exe(), "3.0\\r",
                            options=("--backend", backend, "--clock", "virtual", "--cpu", "uniform", "--no-fpu"),
                            time_limit=15)
                for backend in ("unicorn", "core")]
        for r in runs:
            self.assertEqual(r.status, 124, r.stderr)  # stopped by the time limit
        lines = [r.plain().split("\n")[:-1] for r in runs]  # the last one may be unfinished
        common = min(len(lines[0]), len(lines[1]))
        # At least the start-up, the CPU check and the frequency read
        # through the emulated x87; on an idle host also the first figures.
        self.assertGreaterEqual(common, 4, "too little of the run to compare")
        self.assertEqual(lines[1][:common], lines[0][:common])


if __name__ == "__main__":
    unittest.main()
