"""The linked DOS program as the kernel tests see it: the ELF file that the
link writes (sections with offsets from 0, symbols, the .mzreloc list), read
by takt-elf, the build's one ELF reader, and the MZ file made from it (its
relocation table)."""

import importlib.util
import json
import os
import struct
import subprocess
from pathlib import Path


class Elf:
    """A linked ELF file: sections by name, symbols by name."""

    def __init__(self, path: Path):
        self.path = Path(path)
        tool = built("TAKT_ELF_TOOL", "takt-elf (target takt-elf)")
        done = subprocess.run([str(tool), str(self.path)], capture_output=True, timeout=60)
        if done.returncode != 0:
            raise AssertionError(f"{tool.name} {self.path}: {done.stderr.decode(errors='replace')}")
        dump = json.loads(done.stdout)
        self.sections = {s["name"]: {"name": s["name"], "type": s["type"], "addr": s["address"],
                                     "size": s["size"], "bytes": bytes.fromhex(s["bytes"])}
                         for s in dump["sections"]}
        self.symbols = {name: (value, section or None)
                        for name, (value, section, _global) in dump["symbols"].items()}

    def symbol(self, name: str, section: str | None = None) -> int:
        """Value of symbol NAME (its offset in its segment); with SECTION,
        checks that it lies there."""
        if name not in self.symbols:
            raise AssertionError(f"{self.path.name}: symbol {name} missing")
        value, where = self.symbols[name]
        if section is not None and where != section:
            raise AssertionError(f"{self.path.name}: {name} is in {where}, not {section}")
        return value

    def read(self, section: str, start: int, end: int) -> bytes:
        """Bytes of SECTION from START up to END, offsets in its segment (the
        section's addresses); a range running past its end is cut short."""
        s = self.sections[section]
        lo, hi = start - s["addr"], min(end - s["addr"], len(s["bytes"]))
        if not 0 <= lo <= hi:
            raise AssertionError(f"{section}: {start:#x}..{end:#x} outside it")
        return s["bytes"][lo:hi]

    def mzreloc(self) -> list[tuple[int, int]]:
        """The (offset, paragraph) pairs gathered in .mzreloc."""
        data = self.sections[".mzreloc"]["bytes"]
        return [struct.unpack_from("<HH", data, at) for at in range(0, len(data), 4)]


def mz_field_offsets() -> dict[str, int]:
    """The MZ header's field offsets by name, from its one definition
    (formats/MzHeader.layout), read by the build's own layout reader."""
    root = Path(__file__).resolve().parents[3]
    found = importlib.util.spec_from_file_location("MakeLayout", root / "cmake" / "MakeLayout.py")
    reader = importlib.util.module_from_spec(found)
    found.loader.exec_module(reader)
    _, items = reader.read_table(root / "formats" / "MzHeader.layout")
    header = next(item for item in items if item["name"] == "MzHeader")
    return {field["name"]: field["offset"] for field in header["fields"]}


def mz_relocations(path: Path) -> set[tuple[int, int]]:
    """The (offset, segment) entries of an MZ file's relocation table."""
    data = Path(path).read_bytes()
    if data[:2] != b"MZ":
        raise AssertionError(f"{path}: not an MZ file")
    field = mz_field_offsets()
    count, = struct.unpack_from("<H", data, field["RelocationCount"])
    table, = struct.unpack_from("<H", data, field["RelocationTable"])
    return {struct.unpack_from("<HH", data, table + 4 * i) for i in range(count)}


def built(variable: str, what: str) -> Path:
    """The built file named by environment VARIABLE (set by CTest); fails the
    test clearly if it is not set or not there."""
    path = os.environ.get(variable)
    if not path:
        raise AssertionError(f"{variable} is not set: run these tests through CTest")
    if not Path(path).is_file():
        raise AssertionError(f"{path} not found: build {what} first")
    return Path(path)
