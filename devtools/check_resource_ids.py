#!/usr/bin/env python3
"""Checks that every resource the program's code asks for is in the library.

    check_resource_ids.py <source root> <pack> [--known-missing <list>] [--stamp <file>]

The code asks for a resource by number in two ways, and both are found here:

- a call of one of the look-up functions below, whose id argument is a number
  or a named constant: LoadResString(8704), LoadBitmap(library, kFlyoutMark);
- a named constant whose name says what it numbers: kMsg... and kString...
  are texts, k...Template dialog templates.

A constant is resolved through its definition (constexpr, const, enum or
#define with a plain number), preferring one in the same file; an argument
that is no plain number or known constant (a variable, an expression) is
left to the tests of its module. The pack's directory is read as the
resource compiler writes it. Every missing resource is listed with where the
code asks for it, and the check fails; on success the stamp file is written.

The known-missing list ("type number  why" a line) names resources that the
code asks for but nobody has made yet; they are reported, not failed on. One
that is in the library after all is a fault, so the list only ever shrinks.
"""

import os
import re
import struct
import sys

TYPES = {"string": 1, "dialog": 2, "menu": 3, "accelerators": 4, "bitmap": 5, "cursor": 6, "docstring": 7}

# Look-up functions: name -> (type, index of the id argument).
CALLS = {
    "LoadResString": ("string", 0),
    "FindResString": ("string", 0),
    "LoadResStringBuf": ("string", 0),
    "StatusShowId": ("string", 0),
    "ShowStatusId": ("string", 0),
    "ShowStatusString": ("string", 0),
    "ProgressLoadText": ("string", 0),
    "ProgressSetText": ("string", 0),
    "ProgressOpenBoxText": ("string", 1),
    "CreateDialogFromLibrary": ("dialog", 1),
    "DlgCreate": ("dialog", 1),
    "DlgRunModal": ("dialog", 1),
    "DlgRunModeless": ("dialog", 1),
    "DialogBoxFromLibrary": ("dialog", 1),
    "dialogTemplate": ("dialog", 0),
    "LoadMenuItems": ("menu", 1),
    "menu": ("menu", 0),
    "accelerators": ("accelerators", 0),
    "LoadBitmap": ("bitmap", 1),
    "LoadImageList": ("bitmap", 1),
    "bitmapDib": ("bitmap", 0),
    "ResourceFindBitmap": ("bitmap", 0),
    "LoadBitmapResourcePixels": ("bitmap", 0),
    "loadBitmapPixels": ("bitmap", 0),
    "cursor": ("cursor", 0),
    "docStrings": ("docstring", 0),
}

# Constants that number resources, by the shape of their names: texts and
# dialog templates are named so throughout; other kinds (a k...Bitmap may be a
# control or a format flag) are found through their calls only.
NAMED = [
    (re.compile(r"^k(Msg|String)[A-Z]\w*(?<!Base)$"), "string"),  # a ...Base is the first of a range, less one
    (re.compile(r"^k\w+Template$"), "dialog"),
]

SOURCE_FOLDERS = ["platform", "core", "store", "document", "services", "formats", "image_document", "paint",
                  "catalog", "devices", "dialogs", "view", "operations", "tools", "shell"]

DEFINITION = re.compile(
    r"(?:\bconst(?:expr)?\s+(?:inline\s+)?[\w:]+\s+|^\s*#\s*define\s+|[{,]\s*)"
    r"(k\w+|ID[A-Z]?_\w+)\s*(?:=\s*)?(?:static_cast<[\w:]+>\()?\s*(-?\d+|0x[0-9A-Fa-f]+)[uU]?\s*\)?\s*[;,}\n]",
    re.M)
CALL = re.compile(r"(?<![\w])(?:[.>]\s*)?(" + "|".join(CALLS) + r")\s*\(")
CONSTANT = re.compile(r"^(?:[\w:]+::)?(k\w+|ID[A-Z]?_\w+)$")


def strip_comments(text):
    # Keeps line breaks so that line numbers stay right.
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    text = re.sub(r"//[^\n]*", "", text)
    return re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)


def arguments(text, start):
    """The top-level arguments of the call whose '(' is at start."""
    depth, args, current = 0, [], []
    for ch in text[start:start + 2000]:
        if ch in "([{<" and not (ch == "<" and depth == 0 and current and current[-1] == " "):
            depth += 1
            if depth == 1 and ch == "(":
                continue
        elif ch in ")]}" or (ch == ">" and depth > 1):
            depth -= 1
            if depth == 0:
                args.append("".join(current).strip())
                return args
        elif ch == "," and depth == 1:
            args.append("".join(current).strip())
            current = []
            continue
        current.append(ch)
    return args


def read_sources(root):
    sources = {}
    for folder in SOURCE_FOLDERS:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if name.endswith((".h", ".cpp")):
                    path = os.path.join(base, name)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        sources[os.path.relpath(path, root)] = strip_comments(f.read())
    return sources


def number(text):
    return int(text, 16) if text.lower().startswith("0x") else int(text)


def wanted_ids(sources):
    """[(type, id, file, line)] of every resource the sources ask for."""
    definitions = {}  # name -> [(file, line, value)]
    for path, text in sources.items():
        for m in DEFINITION.finditer(text):
            line = text.count("\n", 0, m.start(1)) + 1
            definitions.setdefault(m.group(1), []).append((path, line, number(m.group(2))))

    def resolve(name, path):
        found = definitions.get(name, [])
        here = [d for d in found if os.path.splitext(d[0])[0] == os.path.splitext(path)[0]]
        values = {d[2] for d in (here or found)}
        return values.pop() if len(values) == 1 else None

    wanted = []
    for name, places in definitions.items():
        for pattern, kind in NAMED:
            if pattern.match(name):
                for path, line, value in places:
                    if value > 0:
                        wanted.append((kind, value, path, line))
    for path, text in sources.items():
        for m in CALL.finditer(text):
            kind, index = CALLS[m.group(1)]
            args = arguments(text, m.end() - 1)
            if index >= len(args):
                continue
            arg = re.sub(r"^static_cast<[\w:]+>\((.*)\)$", r"\1", args[index]).strip()
            value = None
            if re.fullmatch(r"\d+|0x[0-9A-Fa-f]+", arg):
                value = number(arg)
            elif CONSTANT.match(arg):
                value = resolve(CONSTANT.match(arg).group(1), path)
            if value is not None and value > 0:
                wanted.append((kind, value, path, text.count("\n", 0, m.start()) + 1))
    return wanted


def pack_directory(pack):
    with open(pack, "rb") as f:
        data = f.read()
    if len(data) < 12 or data[:4] != b"RVPK":
        sys.exit(f"{pack}: not a resource library")
    (count,) = struct.unpack_from("<I", data, 8)
    present = set()
    for i in range(count):
        type_, id_, _, _ = struct.unpack_from("<HIII", data, 12 + 14 * i)
        present.add((type_, id_))
    return present


def read_list(path):
    listed = {}
    with open(path, encoding="utf-8") as f:
        for number_, line in enumerate(f, 1):
            words = line.split("#")[0].split()
            if not words:
                continue
            if len(words) < 2 or words[0] not in TYPES or not words[1].isdigit():
                sys.exit(f"{path}:{number_}: expected \"type number  why\"")
            listed[(words[0], int(words[1]))] = f"{path}:{number_}"
    return listed


def main(argv):
    args = argv[1:]
    known, stamp = {}, None
    while len(args) > 2 and args[-2] in ("--known-missing", "--stamp"):
        if args[-2] == "--stamp":
            stamp = args[-1]
        else:
            known = read_list(args[-1])
        args = args[:-2]
    if len(args) != 2:
        sys.exit(__doc__)
    root, pack = args
    present = pack_directory(pack)
    missing = {}
    for kind, value, path, line in wanted_ids(read_sources(root)):
        if (TYPES[kind], value) not in present:
            missing.setdefault((kind, value), []).append(f"{path}:{line}")
    faults = 0
    for (kind, value), places in sorted(missing.items()):
        also = f" (also {', '.join(places[1:4])})" if len(places) > 1 else ""
        if (kind, value) in known:
            print(f"{places[0]}: note: {kind} {value} is not made yet{also}", file=sys.stderr)
        else:
            print(f"{places[0]}: {kind} {value} is not in the resource library{also}", file=sys.stderr)
            faults += 1
    for (kind, value), where in sorted(known.items()):
        if (TYPES[kind], value) in present:
            print(f"{where}: {kind} {value} is in the resource library now: take it off the list", file=sys.stderr)
            faults += 1
    if faults:
        print(f"{faults} resource id fault(s)", file=sys.stderr)
        return 1
    if stamp:
        with open(stamp, "w", encoding="utf-8") as f:
            f.write("checked\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
