"""Pieces of the linked TAKT.EXE run on a bare 16-bit CPU (Unicorn, through
Debian's python3-unicorn), to see which instructions they execute and the
machine state each one meets: nothing of takt-pc runs here but its ROM's
INT 08h code, which is the PC the figures are measured on.

The image is loaded as DOS would (segments from the paragraph symbols,
relocated by the .mzreloc list) at LOAD_SEGMENT; a kernel's expected bytes
can be written over the linked ones. run() executes from CS:IP until a stop
address and returns the Steps: each instruction's address, bytes, decoded
form and the operand values its count may depend on."""

import re
import struct
from dataclasses import dataclass, field
from pathlib import Path

import capstone
import unicorn
from unicorn import x86_const as X

from instruction_form import Decoded, decode

LOAD_SEGMENT = 0x1000
ROM_SEGMENT = 0xF000
STACK_TOP = 0xFFF2                     # in MAIN's segment; kernel frames at BP = 2 mod 4, as the program's
IF_FLAG = 0x0200
TF_FLAG = 0x0100
STEP_LIMIT = 2_000_000

SEGMENTS = {".kernels": "KernelsPara", ".kernels2": "Kernels2Para",
            ".fartarget": "FarTargetPara", ".maintext": "MainPara",
            ".maindata": "MainPara"}

REGISTERS = {"ax": X.UC_X86_REG_AX, "bx": X.UC_X86_REG_BX, "cx": X.UC_X86_REG_CX,
             "dx": X.UC_X86_REG_DX, "si": X.UC_X86_REG_SI, "di": X.UC_X86_REG_DI,
             "bp": X.UC_X86_REG_BP, "sp": X.UC_X86_REG_SP}


@dataclass
class Step:
    cs: int
    ip: int
    data: bytes
    decoded: Decoded
    state: dict = field(default_factory=dict)   # operand values: see Decoded.needs

    def fall_through(self) -> int:
        return (self.ip + len(self.data)) & 0xFFFF


def int08_entry(source_root: Path) -> int:
    """The ROM offset of INT 08h, as pc/services/Rom.layout gives it to takt-pc."""
    text = (source_root / "pc" / "services" / "Rom.layout").read_text()
    return int(re.search(r"^const\s+kInt08\s+u16\s+(0x[0-9A-Fa-f]+)", text, re.M).group(1), 16)


class Guest:
    def __init__(self, elf, rom: bytes):
        self.elf = elf
        self.uc = unicorn.Uc(unicorn.UC_ARCH_X86, unicorn.UC_MODE_16)
        self.uc.mem_map(0, 0x110000)
        self.segment = {name: LOAD_SEGMENT + elf.symbol(para) for name, para in SEGMENTS.items()}
        for name in SEGMENTS:
            s = elf.sections[name]
            self.write(self.segment[name], s["addr"], elf.read(name, s["addr"], s["addr"] + s["size"]))
        for offset, para in elf.mzreloc():
            self.relocate(LOAD_SEGMENT + para, offset)
        self.uc.mem_write(ROM_SEGMENT << 4, rom)
        self.md = capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_16)
        self.md.detail = True
        self.decoded = {}
        self.steps = None
        self.quiet = None
        self.uc.hook_add(unicorn.UC_HOOK_CODE, self._on_code)
        self.uc.hook_add(unicorn.UC_HOOK_INTR, self._on_interrupt)
        self.uc.hook_add(unicorn.UC_HOOK_INSN, lambda *a: 0, None, 1, 0, X.UC_X86_INS_IN)
        self.uc.hook_add(unicorn.UC_HOOK_INSN, lambda *a: None, None, 1, 0, X.UC_X86_INS_OUT)
        self.main = self.segment[".maintext"]

    # --- memory ---

    def write(self, segment: int, offset: int, data: bytes):
        self.uc.mem_write((segment << 4) + offset, bytes(data))

    def read(self, segment: int, offset: int, size: int) -> bytes:
        return bytes(self.uc.mem_read((segment << 4) + offset, size))

    def word(self, segment: int, offset: int) -> int:
        return struct.unpack("<H", self.read(segment, offset, 2))[0]

    def set_word(self, segment: int, offset: int, value: int):
        self.write(segment, offset, struct.pack("<H", value & 0xFFFF))

    def relocate(self, segment: int, offset: int):
        """A segment word of the image, as the DOS loader fixes it."""
        self.set_word(segment, offset, self.word(segment, offset) + LOAD_SEGMENT)

    def set_vector(self, vector: int, segment: int, offset: int):
        self.set_word(0, vector * 4, offset)
        self.set_word(0, vector * 4 + 2, segment)

    # --- running ---

    def registers(self, **values):
        for name, value in values.items():
            reg = REGISTERS.get(name) or getattr(X, f"UC_X86_REG_{name.upper()}")
            self.uc.reg_write(reg, value)

    def reg(self, name: str) -> int:
        return self.uc.reg_read(REGISTERS.get(name) or getattr(X, f"UC_X86_REG_{name.upper()}"))

    def run(self, cs: int, ip: int, stop_cs: int, stop_ip: int, skip_first: bool = False) -> list:
        """Executes from CS:IP until the instruction at STOP_CS:STOP_IP is about
        to run (with SKIP_FIRST, not counting a start there); returns the Steps."""
        self.steps = []
        self.stop = (stop_cs, stop_ip)
        self.skip = skip_first
        self.uc.reg_write(X.UC_X86_REG_CS, cs)
        self.uc.reg_write(X.UC_X86_REG_IP, ip)
        self.uc.emu_start((cs << 4) + ip, 0xFFFFFFFF)
        steps, self.steps = self.steps, None
        if len(steps) >= STEP_LIMIT:
            raise AssertionError(f"no stop at {stop_cs:04X}:{stop_ip:04X} after {STEP_LIMIT} instructions")
        return steps

    def step_at(self, cs: int, ip: int) -> Step:
        """The instruction at CS:IP as a Step, not executed."""
        data = self.read(cs, ip, 16)
        insn = next(self.md.disasm(data, ip))
        data = data[:insn.size]
        return Step(cs, ip, data, decode(self.md, data, ip), {})

    def _on_code(self, uc, address, size, _):
        cs = uc.reg_read(X.UC_X86_REG_CS)
        ip = address - (cs << 4)
        if (cs, ip) == self.stop and not self.skip:
            uc.emu_stop()
            return
        self.skip = False
        if self.quiet and self.quiet(cs, ip):
            return
        data = bytes(uc.mem_read(address, size))
        key = (address, data)
        d = self.decoded.get(key)
        if d is None:
            d = self.decoded[key] = decode(self.md, data, ip)
        self.steps.append(Step(cs, ip, data, d, d.state(self)))
        if len(self.steps) >= STEP_LIMIT:
            uc.emu_stop()

    def _on_interrupt(self, uc, number, _):
        """INT n through the guest's vector table, as a real CPU does."""
        ip = uc.reg_read(X.UC_X86_REG_IP)
        cs = uc.reg_read(X.UC_X86_REG_CS)
        flags = uc.reg_read(X.UC_X86_REG_FLAGS)
        self.push(flags)
        self.push(cs)
        self.push(ip)
        uc.reg_write(X.UC_X86_REG_FLAGS, flags & ~(IF_FLAG | TF_FLAG))
        uc.reg_write(X.UC_X86_REG_CS, self.word(0, number * 4 + 2))
        uc.reg_write(X.UC_X86_REG_IP, self.word(0, number * 4))

    def push(self, value: int):
        sp = (self.reg("sp") - 2) & 0xFFFF
        self.registers(sp=sp)
        self.set_word(self.reg("ss"), sp, value)

    def interrupt(self, vector: int, return_cs: int, return_ip: int) -> list:
        """A hardware interrupt taken at RETURN_CS:RETURN_IP: the frame pushed
        and the handler run through its IRET."""
        flags = self.reg("flags") | IF_FLAG
        self.push(flags)
        self.push(return_cs)
        self.push(return_ip)
        self.registers(flags=flags & ~(IF_FLAG | TF_FLAG))
        return self.run(self.word(0, vector * 4 + 2), self.word(0, vector * 4), return_cs, return_ip)
