"""Writes the C++ header and the NASM table of the test catalogue from its
table.

    python3 MakeCatalogue.py Catalogue.tsv OUT.h OUT.inc

The header holds the groups and tests as X-macros, for the driver's rows
and headings and for takt-results' table; the NASM table holds the same
rows as data, the texts in code page 866 and InstructionsPerPass as a
Real48 worked out here (the table checks the Real48 layout it assumes
against real48/Real48.layout when it is assembled). The table is checked
first: a fault stops the build with the table's line. Each output is
written only when its text changes, so that an edit elsewhere in the
table rebuilds nothing.
"""

import re
import sys
from pathlib import Path

GROUP_FIELDS = ["kind", "number", "heading", "heading_en"]
TEST_FIELDS = ["kind", "number", "group", "kernel", "loop", "unit", "per_pass", "executed", "label", "label_en"]
LOOPS = ("fpu", "soft")
UNIT = re.compile(r"pass|copy|pair [0-9A-F]{2} [0-9A-F]{2}|jmp forward|jmp backward|jcc")
KERNEL = re.compile(r"Kernel[A-Za-z0-9]+")
MAX_TEXT_BYTES = 255          # the driver writes a label of at most 255 characters
MAX_NUMBER = 255              # test and group numbers are bytes in the driver's rows


class TableError(Exception):
    pass


def whole_number(text, what, least, most=0x7FFFFFFF):
    if not re.fullmatch(r"[0-9]+", text) or not least <= int(text) <= most:
        raise TableError(f"{what} {text!r} is not a whole number from {least} to {most}")
    return int(text)


def printed_text(text, what):
    """A text as the program prints it: code page 866, at most 255 bytes."""
    if not text or text != text.strip():
        raise TableError(f"{what} {text!r} is empty or starts or ends with a space")
    try:
        encoded = text.encode("cp866")
    except UnicodeEncodeError as e:
        raise TableError(f"{what} {text!r}: {text[e.start]!r} is not in code page 866") from None
    if len(encoded) > MAX_TEXT_BYTES or any(b < 0x20 for b in encoded):
        raise TableError(f"{what} {text!r} is longer than {MAX_TEXT_BYTES} characters or holds a control character")
    return text


def english_text(text, what):
    if not text or text != text.strip() or any(ord(c) < 0x20 for c in text):
        raise TableError(f"{what} {text!r} is empty, starts or ends with a space or holds a control character")
    return text


def read_table(path):
    """(groups, tests) as lists of dicts, checked; raises TableError with
    the line's place in the message."""
    groups, tests = [], []
    for line_number, line in enumerate(Path(path).read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        try:
            kind = fields[0]
            names = {"group": GROUP_FIELDS, "test": TEST_FIELDS}.get(kind)
            if names is None:
                raise TableError(f"a line starts with {kind!r}, not group or test")
            if len(fields) != len(names):
                raise TableError(f"a {kind} line has {len(fields)} tab-separated fields, not {len(names)}")
            row = dict(zip(names, fields))
            if kind == "group":
                add_group(groups, tests, row)
            else:
                add_test(groups, tests, row)
        except TableError as e:
            raise TableError(f"{path}:{line_number}: {e}") from None
    if not tests:
        raise TableError(f"{path}: no tests")
    for group in groups:
        if not any(t["group"] == group["number"] for t in tests):
            raise TableError(f"{path}: group {group['number']} has no test")
    return groups, tests


def add_group(groups, tests, row):
    number = whole_number(row["number"], "group number", 1, MAX_NUMBER)
    if tests:
        raise TableError("groups come before the tests")
    if number != len(groups) + 1:
        raise TableError(f"group {number} follows group {len(groups)}: groups are numbered 1 up, in order")
    groups.append({"number": number, "heading": printed_text(row["heading"], "heading"),
                   "heading_en": english_text(row["heading_en"], "English heading")})


def add_test(groups, tests, row):
    number = whole_number(row["number"], "test number", 1, MAX_NUMBER)
    if number != len(tests) + 1:
        raise TableError(f"test {number} follows test {len(tests)}: tests are numbered 1 up, in order")
    group = whole_number(row["group"], "group", 1)
    if group > len(groups):
        raise TableError(f"test {number} is in group {group}, which no group line names")
    if tests and group < tests[-1]["group"]:
        raise TableError(f"test {number} goes back to group {group}: a group's tests are consecutive")
    kernel = row["kernel"]
    if not KERNEL.fullmatch(kernel):
        raise TableError(f"kernel {kernel!r} is not a symbol Kernel<Name>")
    if any(t["kernel"] == kernel for t in tests):
        raise TableError(f"kernel {kernel} has a row already")
    if row["loop"] not in LOOPS:
        raise TableError(f"pass loop {row['loop']!r} is not fpu or soft")
    if not UNIT.fullmatch(row["unit"]):
        raise TableError(f"unit {row['unit']!r} is not pass, copy, pair XX YY, jmp forward, jmp backward or jcc")
    executed = None if row["executed"] == "-" else whole_number(row["executed"], "instructions executed", 0)
    if (row["unit"] == "pass") != (executed is None):
        raise TableError("a unit of passes goes with no body (-), and a body with any other unit")
    tests.append({"number": number, "group": group, "kernel": kernel, "loop": row["loop"], "unit": row["unit"],
                  "per_pass": whole_number(row["per_pass"], "instructions per pass", 1),
                  "executed": executed, "label": printed_text(row["label"], "label"),
                  "label_en": english_text(row["label_en"], "English label")})


def literal(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def header(table_name, groups, tests):
    lines = [
        f"// The test catalogue, made by driver/MakeCatalogue.py from {table_name}:",
        "// change the table, not this file.",
        "//",
        "// CATALOGUE_GROUPS(G) expands to G(number, heading, headingEn) for each",
        "// group in order, CATALOGUE_TESTS(T) to T(number, group, kernel,",
        "// instructionsPerPass, label, labelEn) for each test in order; kernel is",
        "// the kernel's symbol, the texts are UTF-8 string literals.",
        "#pragma once",
        "",
        f"#define CATALOGUE_GROUP_COUNT {len(groups)}",
        f"#define CATALOGUE_TEST_COUNT {len(tests)}",
        "",
    ]
    lines.append(macro("CATALOGUE_GROUPS(G)", [f"G({g['number']}, {literal(g['heading'])}, "
                                                 f"{literal(g['heading_en'])})" for g in groups]))
    lines.append("")
    lines.append(macro("CATALOGUE_TESTS(T)", [f"T({t['number']}, {t['group']}, {t['kernel']}, {t['per_pass']}, "
                                                f"{literal(t['label'])}, {literal(t['label_en'])})" for t in tests]))
    return "\n".join(lines) + "\n"


def macro(name, entries):
    return " \\\n  ".join([f"#define {name}"] + entries)


# The Real48 layout the NASM table is written for; the table stops the
# assembly if real48/Real48.layout says otherwise.
REAL48_EXPONENT_BIAS = 129
REAL48_FRACTION_BITS = 39
REAL48_SIGN_BIT = 0x8000


def real48_words(n):
    """The three words of the whole number n > 0 as a Real48, lowest first
    (exact: n has at most 31 bits, the Real48 40)."""
    top = n.bit_length() - 1
    fraction = (n << (REAL48_FRACTION_BITS - top)) & ((1 << REAL48_FRACTION_BITS) - 1)
    return (REAL48_EXPONENT_BIAS + top) | (fraction & 0xFF) << 8, fraction >> 8 & 0xFFFF, fraction >> 24


def nasm_bytes(text):
    """`db` operands of text in code page 866 and its terminating zero:
    printable ASCII quoted, every other byte as a number."""
    parts, run = [], ""
    for b in text.encode("cp866"):
        if 0x20 <= b < 0x7F and chr(b) not in "'`\\":
            run += chr(b)
            continue
        if run:
            parts.append(f"'{run}'")
            run = ""
        parts.append(f"0x{b:02X}")
    if run:
        parts.append(f"'{run}'")
    return ", ".join(parts + ["0"])


def nasm_table(table_name, groups, tests):
    lines = [
        f"; The test catalogue, made by driver/MakeCatalogue.py from {table_name}:",
        "; change the table, not this file. Data only, with no section of its own:",
        "; the includer places it where DS reaches it, beside the kernels' far",
        "; pointers (<Kernel>Pointer, which each kernel's macro emits).",
        ";",
        "; CatalogueRows: CatalogueRowCount rows of CatalogueRowBytes in the order",
        "; of the run, each the test number and group (bytes), the offset of the",
        "; label, the offset of the kernel's far pointer, InstructionsPerPass (a",
        "; Real48, word 0 first). CatalogueHeadings: the offset of each group's",
        "; heading, group 1 first. Texts are code page 866, zero-terminated.",
        "; CatalogueKernels: the kernels' symbols in the order of the run.",
        "",
        "%ifndef DRIVER_CATALOGUE_TABLE",
        "%define DRIVER_CATALOGUE_TABLE",
        "",
        '%include "real48/Real48.layout.inc"',
        f"%if Real48ExponentBias != {REAL48_EXPONENT_BIAS} || Real48FractionBits != {REAL48_FRACTION_BITS} "
        f"|| Real48SignBit != 0x{REAL48_SIGN_BIT:04X}",
        '%error "real48/Real48.layout changed: teach driver/MakeCatalogue.py its Real48"',
        "%endif",
        "",
        f"CatalogueGroupCount     equ {len(groups)}",
        f"CatalogueRowCount       equ {len(tests)}",
        "CatalogueRowTest        equ 0",
        "CatalogueRowGroup       equ 1",
        "CatalogueRowLabel       equ 2",
        "CatalogueRowKernel      equ 4",
        "CatalogueRowPerPass     equ 6",
        "CatalogueRowBytes       equ 12",
        "",
        "%define CatalogueKernels " + ", ".join(t["kernel"] for t in tests),
        "",
        "CatalogueRows:",
    ]
    for t in tests:
        words = ", ".join(f"0x{w:04X}" for w in real48_words(t["per_pass"]))
        lines += [f"        db      {t['number']}, {t['group']}",
                  f"        dw      CatalogueLabel{t['number']}, {t['kernel']}Pointer",
                  f"        dw      {words}{' ' * max(1, 24 - len(words))}; {t['per_pass']}"]
    lines += ["", "CatalogueHeadings:"]
    lines += [f"        dw      CatalogueHeading{g['number']}" for g in groups]
    lines.append("")
    for g in groups:
        lines += [f"; {g['heading']}", f"CatalogueHeading{g['number']}:", f"        db      {nasm_bytes(g['heading'])}"]
    for t in tests:
        lines += [f"; {t['label']}", f"CatalogueLabel{t['number']}:", f"        db      {nasm_bytes(t['label'])}"]
    lines += ["", "%endif"]
    return "\n".join(lines) + "\n"


def write_if_changed(out, text):
    if not out.exists() or out.read_text(encoding="utf-8") != text:
        out.parent.mkdir(parents=True, exist_ok=True)
        temporary = out.with_suffix(".tmp")
        temporary.write_text(text, encoding="utf-8")
        temporary.replace(out)


def main(argv):
    if len(argv) != 4:
        raise SystemExit(__doc__)
    try:
        groups, tests = read_table(argv[1])
    except (TableError, OSError, UnicodeDecodeError) as e:
        raise SystemExit(f"MakeCatalogue.py: {e}")
    table_name = "driver/" + Path(argv[1]).name
    write_if_changed(Path(argv[2]), header(table_name, groups, tests))
    write_if_changed(Path(argv[3]), nasm_table(table_name, groups, tests))


if __name__ == "__main__":
    main(sys.argv)
