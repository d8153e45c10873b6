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


if __name__ == "__main__":
    unittest.main()
