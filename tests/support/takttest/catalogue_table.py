"""The test catalogue as its one table, driver/Catalogue.tsv, writes it:
GROUPS and TESTS in the order of the run. The build checks the table
(driver/MakeCatalogue.py); this reads it as it stands."""

from dataclasses import dataclass
from pathlib import Path

TABLE = Path(__file__).resolve().parents[3] / "driver" / "Catalogue.tsv"


@dataclass(frozen=True)
class Group:
    number: int
    heading: str                # as printed
    heading_en: str


@dataclass(frozen=True)
class Test:
    number: int
    group: int
    kernel: str                 # the kernel's symbol, Kernel<Name>
    loop: str                   # "fpu": the x87 pass loop (kernels/); "soft": the software one (kernels2/)
    unit: str                   # what one counted instruction is: "copy", "pair 50 5B", ... (the table says)
    per_pass: int               # the instructions per pass the figures divide by
    executed: int | None        # instructions the body executes per pass; None: no body
    label: str                  # as printed
    label_en: str
    line: int                   # its line in the table, for messages


def read(path=TABLE):
    groups, tests = [], []
    for line, text in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not text.strip() or text.startswith("#"):
            continue
        kind, *fields = text.split("\t")
        if kind == "group":
            number, heading, heading_en = fields
            groups.append(Group(int(number), heading, heading_en))
        else:
            number, group, kernel, loop, unit, per_pass, executed, label, label_en = fields
            tests.append(Test(int(number), int(group), kernel, loop, unit, int(per_pass),
                              None if executed == "-" else int(executed), label, label_en, line))
    return groups, tests


GROUPS, TESTS = read()


def heading_of(test: Test) -> str:
    return GROUPS[test.group - 1].heading


def first_of_its_group(test: Test) -> bool:
    return test.number == 1 or TESTS[test.number - 2].group != test.group
