"""What a whole run of TAKT.EXE must show, whichever PC runs it.

Screens and transcripts are reduced to logical lines: lists of
(character, attribute) cells, where a row that fills the whole width goes
on in the next row (the console wraps long report lines).
"""

import re

from takttest import catalogue_table

PROMPT = "Введите частоту CPU в GHz(например, 3.066)="

# (heading or None, label) in the order of the run: the heading before the
# first test of each group.
CATALOGUE = [(catalogue_table.heading_of(test) if catalogue_table.first_of_its_group(test) else None, test.label)
             for test in catalogue_table.TESTS]

LIGHT_GREY, GREEN, CYAN, RED, MAGENTA = 0x07, 0x02, 0x03, 0x04, 0x05

# A number as the program writes it: one or no decimal below a thousand,
# otherwise scaled with a word; negative values always have one decimal.
NUMBER = r"-?\d+(?:\.\d+)?(?: тыс| млн| млрд)?"
REPORT_TAIL = re.compile(rf"=({NUMBER}) \(\+-({NUMBER})\) \(({NUMBER})%\) \(({NUMBER})%\)")
SCALE = {"": 1, " тыс": 1e3, " млн": 1e6, " млрд": 1e9}
FIGURE = re.compile(r"(-?\d+)(?:\.(\d+))?( тыс| млн| млрд)?")


def number(text):
    """A figure as the report line writes it, back to a value."""
    match = FIGURE.fullmatch(text)
    return float(match.group(1) + "." + (match.group(2) or "0")) * SCALE[match.group(3) or ""]


def resolution(text):
    """One unit of a written figure's last digit, in its value."""
    match = FIGURE.fullmatch(text)
    return 10.0 ** -len(match.group(2) or "") * SCALE[match.group(3) or ""]


def logical_lines(rows, width):
    """Joins rows of cells that fill the whole width with the row after."""
    lines, current = [], []
    for row in rows:
        current.extend(row)
        if len(row) < width:
            lines.append(current)
            current = []
    if current:
        lines.append(current)
    return lines


def text_of(cells):
    return "".join(c for c, _ in cells)


def report_attributes(label, match):
    """The attribute of every cell of a correct report line."""
    speed_end = match.end(1)
    tail = match.string
    clock_start = tail.rindex(" (")
    return ([LIGHT_GREY] * (len(label) + 1) + [GREEN] * (speed_end - 1) +
            [CYAN] * (clock_start - speed_end) + [MAGENTA] * (len(tail) - clock_start))


def check_report_lines(test, lines):
    """lines: the logical lines after the prompt line, up to the end of the
    run. Checks the headings in red and one report line per test, in order
    and in the four colours; returns {label: (speed, abs, rel, clocks)}."""
    expected = []
    for heading, label in CATALOGUE:
        if heading:
            expected.append(("heading", heading))
        expected.append(("report", label))
    texts = [text_of(line).rstrip() for line in lines]
    test.assertEqual(len([t for t in texts if t]), len(expected),
                     "headings and report lines:\n" + "\n".join(texts))
    figures = {}
    for (kind, want), cells in zip(expected, [l for l, t in zip(lines, texts) if t]):
        text = text_of(cells).rstrip()
        cells = cells[:len(text)]
        attrs = [a for _, a in cells]
        if kind == "heading":
            test.assertEqual(text, want)
            test.assertEqual(set(attrs), {RED}, f"heading {want!r} in red")
            continue
        test.assertTrue(text.startswith(want + "="), f"report line of {want!r}: {text!r}")
        match = REPORT_TAIL.fullmatch(text[len(want):])
        test.assertIsNotNone(match, f"report line form: {text!r}")
        test.assertEqual(attrs, report_attributes(want, match),
                         f"colours of {text!r}: {' '.join(f'{a:02X}' for a in attrs)}")
        figures[want] = match.groups()
    return figures
