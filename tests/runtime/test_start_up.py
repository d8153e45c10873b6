"""The start-up's processor check (runtime/ProcessorCheck.inc) by itself,
in PROCHECK.COM, on takt-pc's own core as each processor model and on
Unicorn: the processor it finds and whether an x87 answers, and on the
8086 the refusal with its message and status before anything else. Then
the x87 emulator's hold (runtime/X87EmulatorSetup.inc) in EMUHOLD.COM:
on the 80286 through the MSW, on the 386 and later through CR0, an x87
instruction reaches the emulator's vector while it is held and not after
the exit hook. Last the start as a whole (runtime/ProgramStart.inc) in
STARTUP.COM: the refusal, the run, the emulator's hold where no x87
answers."""
import os
import unittest
from pathlib import Path

from takttest import takt_pc

GUEST = Path(os.environ.get("TAKT_PROCESSOR_CHECK", ""))
EMULATOR_HOLD = Path(os.environ.get("TAKT_EMULATOR_HOLD", ""))
PROGRAM_START = Path(os.environ.get("TAKT_PROGRAM_START", ""))
REFUSAL = "Для работы нужен процессор 80186 или новее.\r\n".encode("cp866")

# What the guest's status says: 16 + 2 * the processor + 1 with an x87.
PROCESSOR_80186, PROCESSOR_80286, PROCESSOR_80386 = 2, 3, 4


def found(processor, x87):
    return 16 + 2 * processor + int(x87)


# Options, status, DOS output. takt-pc's --no-fpu needs a 386 (its ROM
# sets CR0.EM) and it has no NEC V20/V30 and no V86 monitor to offer.
CASES = [
    (("--backend", "core", "--cpu", "8086"), 1, REFUSAL),
    (("--backend", "core", "--cpu", "80186"), found(PROCESSOR_80186, True), b""),
    (("--backend", "core", "--cpu", "80286"), found(PROCESSOR_80286, True), b""),
    (("--backend", "core", "--cpu", "80386"), found(PROCESSOR_80386, True), b""),
    (("--backend", "core", "--cpu", "80486"), found(PROCESSOR_80386, True), b""),
    (("--backend", "core", "--cpu", "80386", "--no-fpu"), found(PROCESSOR_80386, False), b""),
    (("--backend", "unicorn",), found(PROCESSOR_80386, True), b""),
    (("--backend", "unicorn", "--no-fpu"), found(PROCESSOR_80386, False), b""),
]


class ProcessorCheck(unittest.TestCase):
    def test_each_model(self):
        for options, status, output in CASES:
            with self.subTest(options=" ".join(options)):
                run = takt_pc.run(GUEST, options=("--clock", "virtual", *options), time_limit=30)
                self.assertEqual(run.status, status, run.stderr)
                self.assertEqual(run.dos_output, output)



class EmulatorHold(unittest.TestCase):
    # Status 1: one instruction trapped, MP and EM given back; 99: a model
    # without the hold (no 80286 instruction to set it with).
    CASES = [
        (("--backend", "core", "--cpu", "80286"), 1),
        (("--backend", "core", "--cpu", "80386"), 1),
        (("--backend", "core", "--cpu", "80486"), 1),
        (("--backend", "unicorn",), 1),
        (("--backend", "core", "--cpu", "80186"), 99),
    ]

    def test_each_model(self):
        for options, status in self.CASES:
            with self.subTest(options=" ".join(options)):
                run = takt_pc.run(EMULATOR_HOLD, options=("--clock", "virtual", *options), time_limit=30)
                self.assertEqual(run.status, status, run.stderr)



class ProgramStart(unittest.TestCase):
    # Status 20: RuntimeMain reached with the x87; 61: the emulator's hold
    # taken, start-up's FNINIT trapped to it, its hook in the chain.
    CASES = [
        (("--backend", "core", "--cpu", "8086"), 1, REFUSAL),
        (("--backend", "core", "--cpu", "80186"), 20, b""),
        (("--backend", "core", "--cpu", "80286"), 20, b""),
        (("--backend", "core", "--cpu", "80386"), 20, b""),
        (("--backend", "core", "--cpu", "80386", "--no-fpu"), 61, b""),
        (("--backend", "unicorn",), 20, b""),
        (("--backend", "unicorn", "--no-fpu"), 61, b""),
    ]

    def test_each_model(self):
        for options, status, output in self.CASES:
            with self.subTest(options=" ".join(options)):
                run = takt_pc.run(PROGRAM_START, options=("--clock", "virtual", *options), time_limit=30)
                self.assertEqual(run.status, status, run.stderr)
                self.assertEqual(run.dos_output, output)


if __name__ == "__main__":
    unittest.main()
