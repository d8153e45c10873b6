"""The test catalogue as linked into TAKT.EXE, and what one catalogue unit
of each kernel is.

The rows are read from TAKT.elf (CatalogueRows in MAIN's code segment), so
a test sees the counts the program divides by, not the source's. Each row's
kernel is named by the far-pointer symbol its Kernel field points at.

timed_units() counts, in the instructions that one pass of a kernel
executes, the units its row's InstructionsPerPass stands for: the unit
that the catalogue's table (driver/Catalogue.tsv) names for its test."""

import struct
from dataclasses import dataclass

from takttest import catalogue_table

ROW_BYTES = 20          # uint8, uint8, padding, Label*, FarPtr*, Real48 (3 words), padding
POINTER_SUFFIX = "Pointer"


def real48_value(words) -> float:
    """A Real48 from its three words (word 0 lowest) as a float."""
    w0, w1, w2 = words
    exponent = w0 & 0xFF
    if exponent == 0:
        return 0.0
    mantissa = (w0 >> 8) | (w1 << 8) | ((w2 & 0x7FFF) << 24)
    value = (1 + mantissa / 2 ** 39) * 2.0 ** (exponent - 129)
    return -value if w2 & 0x8000 else value


@dataclass
class Row:
    test: int
    group: int
    label: str
    kernel: str
    instructions_per_pass: float


def catalogue_rows(elf) -> list[Row]:
    """The rows in their order, up to the terminating row (test number 0)."""
    at = elf.symbol("CatalogueRows", ".maintext")
    pointers = {value: name[:-len(POINTER_SUFFIX)] for name, (value, section) in elf.symbols.items()
                if section == ".maindata" and name.startswith("Kernel") and name.endswith(POINTER_SUFFIX)}
    rows = []
    while True:
        record = elf.read(".maintext", at, at + ROW_BYTES)
        test, group, label, kernel = struct.unpack_from("<BBxxII", record)
        if test == 0:
            return rows
        words = struct.unpack_from("<3H", record, 12)
        if kernel not in pointers:
            raise AssertionError(f"row {test}: kernel pointer {kernel:#06x} names no kernel")
        rows.append(Row(test, group, c_string(elf, label), pointers[kernel], real48_value(words)))
        at += ROW_BYTES


def c_string(elf, offset: int) -> str:
    data = elf.read(".maintext", offset, offset + 256)
    return data[:data.index(0)].decode("cp866")


# --- what a unit is ----------------------------------------------------------

SHORT_JUMPS = {0xEB: "jmp", 0x74: "je", 0x75: "jne"}


def jump(data: bytes):
    """(kind, displacement) of a JMP or Jcc, or None."""
    if data[0] in SHORT_JUMPS and len(data) == 2:
        return SHORT_JUMPS[data[0]], struct.unpack("<b", data[1:])[0]
    if data[0] == 0xE9 and len(data) == 3:
        return "jmp near", struct.unpack("<h", data[1:])[0]
    return None


def is_conditional(data: bytes) -> bool:
    j = jump(data)
    return j is not None and j[0] in ("je", "jne")


def is_short_jmp(data: bytes, direction: int) -> bool:
    j = jump(data)
    return j is not None and j[0] == "jmp" and j[1] * direction > 0


# What a unit is, by kernel: the unit the catalogue's table names for its
# test (copy, pass, pair XX YY, jmp forward, jmp backward, jcc).
UNIT = {test.kernel: test.unit for test in catalogue_table.TESTS}
# The first line of the run is the calibration run's.
CALIBRATION = catalogue_table.TESTS[0].kernel


def pairs(body, first: bytes, second: bytes) -> int:
    """Units made of two instructions, each executed as often as the other
    (first opcode byte given); -1 when they do not pair up."""
    a = sum(1 for d in body if d[:1] == first[:1])
    b = sum(1 for d in body if d[:1] == second[:1])
    return a if a == b else -1


def copies(body) -> int:
    """The copies of a body of plain copies: the instruction executed most,
    with nothing but its set-up before the first copy and nothing else
    after it; -1 for any other body."""
    if not body:
        return -1
    copy = max(set(body), key=body.count)
    first = body.index(copy)
    return len(body) - first if all(d == copy for d in body[first:]) else -1


def unit_instruction(kernel: str):
    """A test of one executed instruction's bytes: whether it is part of a
    unit of KERNEL; None for a unit of copies or of passes."""
    unit = UNIT[kernel]
    if unit.startswith("pair "):
        first, second = (bytes.fromhex(b) for b in unit.split()[1:])
        return lambda d: d[:1] in (first, second)
    return {"jmp forward": lambda d: is_short_jmp(d, +1), "jmp backward": lambda d: is_short_jmp(d, -1),
            "jcc": is_conditional}.get(unit)


def unit_instructions(kernel: str, body) -> list[int]:
    """The indices in BODY of the instructions that make up its units."""
    part = unit_instruction(kernel)
    if part is not None:
        return [i for i, d in enumerate(body) if part(d)]
    n = copies(body)
    return list(range(len(body) - n, len(body))) if n > 0 else []


def timed_units(kernel: str, body) -> int:
    """Units executed in one pass whose body ran the instructions BODY (their
    bytes, in order; a far call's target included)."""
    unit = UNIT[kernel]
    if unit.startswith("pair "):
        first, second = (bytes.fromhex(b) for b in unit.split()[1:])
        return pairs(body, first, second)
    part = unit_instruction(kernel)
    return copies(body) if part is None else sum(map(part, body))


# The two calibration kernels have no body: their unit is one empty pass.
# The calibration run counts every pass it makes; every later line has one
# empty pass per pass taken away, so the check kernel's second loop is what
# its line counts.
def is_calibration(kernel: str) -> bool:
    return UNIT[kernel] == "pass"


def empty_pass_units(kernel: str, passes_per_pass_count: int) -> int:
    return passes_per_pass_count - (0 if kernel == CALIBRATION else 1)
