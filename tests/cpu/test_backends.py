"""The own core against Unicorn on the small guests of tests/pc: the same
exit status, screen transcript, DOS output, port writes and vector changes
in the same order on the virtual clock. Their times may differ: Unicorn's
blocks are charged whole when they start, so a write in the middle of one
is stamped with the time of the block's end; the core charges each
instruction as it comes."""
import os
import re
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


# A figure's cells on TAKT.EXE's screen: value, spread, share.
FIGURE = re.compile(r"\{#0[235]\}[^{]*")


class TaktRun(unittest.TestCase):
    """TAKT.EXE on the uniform model at 10 MHz until a timed Ctrl-Break at
    9 s of guest time: start-up, the CPU check, the frequency read and the
    first timed run, in 386 code with the x87 (on x87emu's core) and
    without one (the program's own emulator behind interrupt 07h). The same
    status and screen on both backends, but for the figures' values:
    Unicorn takes a timer tick at the end of a translated block, the core
    at the instruction where it falls, and at 10 MHz that shows in the
    third digit (at 100 MHz a whole run's figures agree as printed)."""

    def test_same_screen(self):
        for extra in ((), ("--no-fpu",)):
            with self.subTest(options=extra):
                options = ("--clock", "virtual", "--cpu", "uniform", "--mhz", "10", "--break-after-ms", "9000",
                           *extra)
                reference, core = (takt_pc.run(takt_pc.takt_exe(), "3.0\\r", options=("--backend", backend, *options),
                                               time_limit=120)
                                   for backend in ("unicorn", "core"))
                self.assertEqual(core.status, reference.status, core.stderr)
                self.assertEqual(FIGURE.sub("#", core.transcript), FIGURE.sub("#", reference.transcript))
                self.assertIn("{#02}", core.transcript, "no figure: the run ended too early to compare")


if __name__ == "__main__":
    unittest.main()
