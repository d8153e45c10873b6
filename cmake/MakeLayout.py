#!/usr/bin/env python3
"""Writes the C++ and NASM forms of a layout table (a *.layout file).

A layout that C++ and NASM share is written once, in its table; the build
runs this script on it and both sides include what it writes:

    <stem>.layout.h    the C++ declarations, with static_asserts that the
                       compiler places every field where the table does
    <stem>.layout.inc  the same as NASM equ values
    <stem>.layout.ld   for segment rows: the linker's paragraph symbols

The table, one item a line, '#' to the end of a line a comment (the comment
lines before the first item become the generated files' header):

    struct Name                 a struct of the fields indented below it,
      Field  u16                each at the sum of the sizes before it:
      Words  u16[3]             u8 u16 u32 u64 i8 i16 i32 i64, [n] an array
    enum Name u8                an enum class of the members below it
      Member  0x10
    const Name u16 0x8000       a constant (type int too); its value may be
                                an expression of the constants above
    namespace pc::rom           the C++ namespace of the items that follow
    segment Para <ld expression>
                                a segment's paragraph symbol: NASM's extern,
                                the linker's Para = ABSOLUTE((expr) >> 4)

NASM names: Name.Field (offset), Name_size (bytes), Name.Member, Name.
The static_asserts hold only where the header is compiled: a layout of the
DOS side is checked by the DOS build, with the DOS compiler's view of the
types, never the host's.

Usage: MakeLayout.py TABLE OUTPUT_DIRECTORY SOURCE_ROOT
"""

import ast
import re
import sys
from pathlib import Path

TYPES = {  # name: (bytes, C++ type)
    "u8": (1, "uint8_t"), "u16": (2, "uint16_t"), "u32": (4, "uint32_t"), "u64": (8, "uint64_t"),
    "i8": (1, "int8_t"), "i16": (2, "int16_t"), "i32": (4, "int32_t"), "i64": (8, "int64_t"),
    "int": (None, "int"),  # constants only: its size is the compiler's
}
NAME = r"[A-Za-z_][A-Za-z0-9_]*"


class LayoutError(Exception):
    pass


def evaluate(text, constants, where):
    """The value of an integer expression of literals, + - * << >> & | ~ and
    parentheses (read the same way by C++ and NASM) and earlier constants."""
    try:
        tree = ast.parse(text, mode="eval")
    except SyntaxError:
        raise LayoutError(f"{where}: not an expression: {text}")

    def value(node):
        if isinstance(node, ast.Constant) and isinstance(node.value, int):
            return node.value
        if isinstance(node, ast.Name):
            if node.id not in constants:
                raise LayoutError(f"{where}: {node.id} is not a constant defined above")
            return constants[node.id]
        if isinstance(node, ast.UnaryOp) and isinstance(node.op, (ast.USub, ast.Invert)):
            v = value(node.operand)
            return -v if isinstance(node.op, ast.USub) else ~v
        ops = {ast.Add: lambda a, b: a + b, ast.Sub: lambda a, b: a - b, ast.Mult: lambda a, b: a * b,
               ast.LShift: lambda a, b: a << b, ast.RShift: lambda a, b: a >> b,
               ast.BitAnd: lambda a, b: a & b, ast.BitOr: lambda a, b: a | b}
        if isinstance(node, ast.BinOp) and type(node.op) in ops:
            return ops[type(node.op)](value(node.left), value(node.right))
        raise LayoutError(f"{where}: {text}: only integers, constants and + - * << >> & | ~ ( )")

    return value(tree.body)


def read_table(path):
    """(header comment lines, items) of the table at `path`."""
    header, items, constants, names = None, [], {}, set()
    current = None  # the struct or enum that indented lines belong to
    namespace = None
    block = []  # the comment lines above, up to a blank line
    for number, raw in enumerate(Path(path).read_text().splitlines(), 1):
        where = f"{path}:{number}"
        text, _, comment = raw.partition("#")
        comment = comment.strip()
        if not text.strip():
            if raw.strip():
                block.append(raw.strip()[1:].removeprefix(" "))
            elif block:
                if header is None and not items:
                    header = block
                block = []
            continue
        words = text.split()
        if raw[0].isspace():
            if current is None:
                raise LayoutError(f"{where}: an indented line outside a struct or enum")
            if current["kind"] == "struct":
                m = re.fullmatch(rf"({NAME})\s+(\w+)(?:\[(\d+)\])?", text.strip())
                if not m or m.group(2) not in TYPES or TYPES[m.group(2)][0] is None:
                    raise LayoutError(f"{where}: a field is: Name type or Name type[count] "
                                      f"(types {' '.join(TYPES)})")
                field, kind, count = m.group(1), m.group(2), int(m.group(3) or 1)
                if field in {f["name"] for f in current["fields"]}:
                    raise LayoutError(f"{where}: {current['name']}.{field} twice")
                size = TYPES[kind][0]
                current["fields"].append({"name": field, "type": kind, "count": m.group(3) and count,
                                          "offset": current["size"], "comment": comment})
                current["size"] += size * count
            else:
                if len(words) < 2 or not re.fullmatch(NAME, words[0]):
                    raise LayoutError(f"{where}: an enum member is: Name value")
                current["members"].append({"name": words[0], "text": " ".join(words[1:]),
                                           "value": evaluate(" ".join(words[1:]), constants, where),
                                           "comment": comment})
            continue
        current = None
        doc, block = block, []
        keyword = words[0]
        if keyword == "namespace" and len(words) == 2:
            namespace = words[1]
            continue
        if keyword == "struct" and len(words) == 2:
            item = {"kind": "struct", "name": words[1], "fields": [], "size": 0}
            current = item
        elif keyword == "enum" and len(words) == 3 and words[2] in TYPES:
            item = {"kind": "enum", "name": words[1], "type": words[2], "members": []}
            current = item
        elif keyword == "const" and len(words) >= 4 and words[2] in TYPES:
            item = {"kind": "const", "name": words[1], "type": words[2], "text": " ".join(words[3:])}
            item["value"] = constants[words[1]] = evaluate(item["text"], constants, where)
            if not re.fullmatch(r"0x[0-9A-Fa-f]+|\d+", item["text"]):
                # C++ would work an expression out in int, NASM in 64 bits:
                # both get its value, and the expression as the comment.
                value = item["value"]
                item["comment"] = f"{item['text']}; {comment}" if comment else item["text"]
                item["text"] = f"0x{value:X}" if value > 9 else str(value)
            else:
                item["comment"] = comment
        elif keyword == "segment" and len(words) >= 3:
            item = {"kind": "segment", "name": words[1], "text": " ".join(words[2:])}
        else:
            raise LayoutError(f"{where}: expected struct Name, enum Name type, const Name type value, "
                              f"namespace name or segment Symbol expression")
        if not re.fullmatch(NAME, item["name"]) or item["name"] in names:
            raise LayoutError(f"{where}: {item['name']}: not a name, or defined twice")
        names.add(item["name"])
        item.setdefault("comment", comment)
        item["namespace"], item["doc"] = namespace, doc
        items.append(item)
    for item in items:
        if item["kind"] == "struct" and not item["fields"]:
            raise LayoutError(f"{path}: struct {item['name']} has no fields")
        if item["kind"] == "enum" and not item["members"]:
            raise LayoutError(f"{path}: enum {item['name']} has no members")
    return header or [], items


def trailing(comment, mark):
    return f"  {mark} {comment}" if comment else ""


def separate(out):
    """A blank line, unless the last one is blank already."""
    if out and out[-1]:
        out.append("")


def cxx(source, header, items):
    out = [f"// Generated from {source} by cmake/MakeLayout.py: change the table, not this file."]
    out += [f"// {line}".rstrip() for line in header]
    out += ["", "#pragma once", "#include <stddef.h>", "#include <stdint.h>", ""]
    namespace = None
    for item in items:
        if item["kind"] == "segment":
            continue
        if item["namespace"] != namespace:
            separate(out)
            if namespace:
                out += [f"}}  // namespace {namespace}", ""]
            namespace = item["namespace"]
            if namespace:
                out += [f"namespace {namespace} {{", ""]
        name, grouped = item["name"], item["kind"] != "const"
        if grouped or item["doc"]:
            separate(out)
        out += [f"// {line}".rstrip() for line in item["doc"]]
        if item["kind"] == "const":
            out.append(f"constexpr {TYPES[item['type']][1]} {name} = {item['text']};"
                       + trailing(item["comment"], "//"))
            continue
        if item["comment"]:
            out.append(f"// {item['comment']}")
        if item["kind"] == "enum":
            out.append(f"enum class {name} : {TYPES[item['type']][1]} {{")
            out += [f"  {m['name']} = {m['text']},{trailing(m['comment'], '//')}" for m in item["members"]]
            out += ["};", ""]
            continue
        out.append(f"struct {name} {{")
        for f in item["fields"]:
            array = f"[{f['count']}]" if f["count"] else ""
            out.append(f"  {TYPES[f['type']][1]} {f['name']}{array};{trailing(f['comment'], '//')}")
        out.append("};")
        for f in item["fields"]:
            out.append(f"static_assert(offsetof({name}, {f['name']}) == {f['offset']}, "
                       f"\"{name}.{f['name']} is not where {source} puts it\");")
        out.append(f"static_assert(sizeof({name}) == {item['size']}, \"{name} is not the size {source} gives\");")
        out.append("")
    if namespace:
        separate(out)
        out += [f"}}  // namespace {namespace}"]
    return "\n".join(out).rstrip() + "\n"


def nasm(source, header, items):
    out = [f"; Generated from {source} by cmake/MakeLayout.py: change the table, not this file."]
    out += [f"; {line}".rstrip() for line in header]
    guard = re.sub(r"\W", "_", source).upper()
    out += ["", f"%ifndef {guard}", f"%define {guard}", ""]
    names = [item["name"] for item in items]
    for item in items:
        names += [f"{item['name']}.{f['name']}" for f in item.get("fields", []) + item.get("members", [])]
    width = max(len(n) for n in names) + 1
    for item in items:
        name, grouped = item["name"], item["kind"] in ("struct", "enum")
        if grouped or item["doc"]:
            separate(out)
        out += [f"; {line}".rstrip() for line in item["doc"]]
        if grouped and item["comment"]:
            out.append(f"; {item['comment']}")
        if item["kind"] == "segment":
            out.append(f"extern {name}{trailing(item['comment'], ';')}")
        elif item["kind"] == "const":
            out.append(f"{name:<{width}} equ {item['text']}{trailing(item['comment'], ';')}")
        elif item["kind"] == "enum":
            out += [f"{name + '.' + m['name']:<{width}} equ {m['text']}{trailing(m['comment'], ';')}"
                    for m in item["members"]]
        else:
            out += [f"{name + '.' + f['name']:<{width}} equ {f['offset']}{trailing(f['comment'], ';')}"
                    for f in item["fields"]]
            out.append(f"{name + '_size':<{width}} equ {item['size']}")
        if grouped:
            out.append("")
    separate(out)
    out.append("%endif")
    return "\n".join(out) + "\n"


def linker(source, header, items):
    out = [f"/* Generated from {source} by cmake/MakeLayout.py: change the table, not this file. */"]
    out += [f"{item['name']} = ABSOLUTE(({item['text']}) >> 4);" for item in items if item["kind"] == "segment"]
    return "\n".join(out) + "\n"


def write(path, text):
    """Writes `text` unless the file holds it already, so that what
    includes it is not rebuilt for nothing."""
    if not path.exists() or path.read_text() != text:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def main(argv):
    if len(argv) != 4:
        sys.exit("usage: MakeLayout.py TABLE OUTPUT_DIRECTORY SOURCE_ROOT")
    table, out, root = Path(argv[1]).resolve(), Path(argv[2]), Path(argv[3]).resolve()
    try:
        source = table.relative_to(root).as_posix()
    except ValueError:
        source = table.name
    try:
        header, items = read_table(table)
    except (OSError, LayoutError) as e:
        sys.exit(f"MakeLayout.py: {e}")
    stem = out / Path(source).with_suffix("").as_posix()
    kinds = {item["kind"] for item in items}
    if kinds - {"segment"}:
        write(Path(f"{stem}.layout.h"), cxx(source, header, items))
    write(Path(f"{stem}.layout.inc"), nasm(source, header, items))
    if "segment" in kinds:
        write(Path(f"{stem}.layout.ld"), linker(source, header, items))


if __name__ == "__main__":
    main(sys.argv)
