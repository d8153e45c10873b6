"""Writes RESULTS.TXT as the build puts it on the boot image: the signature
line that the layer checks before it overwrites the file, then Ctrl-Z (the
end of a DOS text) up to the size the layer's buffer has. Both come from
BootLayout.inc, so that the layer and the file cannot disagree.

    python3 MakeResultsFile.py BootLayout.inc RESULTS.TXT
"""

import re
import sys
from pathlib import Path

SECTOR = 512
END_OF_TEXT = b"\x1a"


def results_file(layout: str) -> bytes:
    sectors = re.search(r"^ResultsSectors\s+equ\s+(\d+)", layout, re.M)
    signature = re.search(r"^%define RESULTS_SIGNATURE '([ -&(-~]+)'", layout, re.M)
    if not sectors or not signature:
        raise SystemExit("MakeResultsFile.py: BootLayout.inc lacks ResultsSectors or RESULTS_SIGNATURE")
    head = signature.group(1).encode("ascii") + b"\r\n"
    size = int(sectors.group(1)) * SECTOR
    return head + END_OF_TEXT * (size - len(head))


def main() -> None:
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    Path(sys.argv[2]).write_bytes(results_file(Path(sys.argv[1]).read_text()))


if __name__ == "__main__":
    main()
