#!/usr/bin/env python3
"""Checks the table of resource ids against the library, and the code against the table.

    check_resource_ids.py <source root> <pack> [--known-missing <list>] [--stamp <file>]

platform/resource_table.h names every resource the program asks the library
for, one namespace per kind (rid::str, rid::dlg, rid::menu, rid::accel,
rid::bmp, rid::cursor, rid::doc). Three things are checked:

- every entry of the table is in the pack with its namespace's kind;
- every call of one of the look-up functions below names its id through the
  table: a plain number there is a fault, and so is a constant defined by a
  plain number rather than by a table entry, or a table entry of another kind
  (LoadBitmap(library, rid::str::kTitle));
- a constant whose name says it numbers a resource (kMsg... and kString...
  texts, k...Template dialog templates) is defined by a table entry.

An argument that is neither a number nor a constant (a variable, an
expression) is left to the tests of its module, and a constant of value 0 or
less (a "none" mark) is no resource. The pack's directory is read as the
resource compiler writes it. Every fault is listed with where it is, and the
check fails; on success the stamp file is written.

A fourth check keeps every failure the program can show worded: a status
code (a constant of type Status, or a number or constant that a call of
ShowStatusError or ShowStatusQuestion names) from -100 down is shown as the
text whose number is its magnitude, so that text must be in the pack. The
small codes above -100 are the modules' own, whose numbers name other texts;
ShowStatusError words them generally. The cancel code -12345 shows nothing.

The known-missing list ("type number  why" a line) names table entries that
nobody has made yet; they are reported, not failed on. One that is in the
library after all is a fault, so the list only ever shrinks.
"""

import os
import re
import struct
import sys

TYPES = {"string": 1, "dialog": 2, "menu": 3, "accelerators": 4, "bitmap": 5, "cursor": 6, "docstring": 7}

# The table's namespaces and the kinds they hold.
NAMESPACES = {"str": "string", "dlg": "dialog", "menu": "menu", "accel": "accelerators", "bmp": "bitmap",
              "cursor": "cursor", "doc": "docstring"}
TABLE = os.path.join("platform", "resource_table.h")

# Look-up functions: name -> (type, index of the id argument, or a tuple of them).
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
    "SplashCreate": ("bitmap", 1),
    "FrameLoadMenu": ("menu", 2),
    "LoadAccelEntries": ("accelerators", 1),
    "FillComboFromText": ("string", 0),
    "DlgAddComboStringRange": ("string", (3, 4)),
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


TABLE_ENTRY = re.compile(r"^[ \t]*inline\s+constexpr\s+(?:int\s+(k\w+)\s*=\s*(\d+)|IdRange\s+(k\w+)\s*\{\s*(\d+)\s*,\s*(\d+)\s*\})\s*;",
                         re.M)
TABLE_NAMESPACE = re.compile(r"^[ \t]*namespace\s+(\w+)\s*\{", re.M)
TABLE_REFERENCE = re.compile(r"^(?:::)?rid::(\w+)::(k\w+)(?:\.first)?$")
FROM_TABLE = re.compile(
    r"(?:\bconst(?:expr)?\s+(?:inline\s+)?[\w:]+\s+|[{,]\s*)(k\w+|ID[A-Z]?_\w+)\s*=\s*"
    r"(?:static_cast<[\w:]+>\()?\s*(?:::)?rid::(\w+)::(k\w+)\b")
ARRAY = r"\b{}\s*(?:\[\s*\w*\s*\])?\s*=?\s*\{{([^{{}}]*)\}}"


def read_table(root):
    """{(namespace, name): ([ids], line)} of the table of resource ids; a range stands for each of its ids."""
    with open(os.path.join(root, TABLE), encoding="utf-8") as f:
        text = strip_comments(f.read())
    table, faults = {}, []
    spans = [(m.start(), m.group(1)) for m in TABLE_NAMESPACE.finditer(text) if m.group(1) != "rid"]
    for m in TABLE_ENTRY.finditer(text):
        name = m.group(1) or m.group(3)
        line = text.count("\n", 0, m.start()) + 1
        namespace = None
        for start, space in spans:
            if start < m.start():
                namespace = space
        if namespace not in NAMESPACES:
            faults.append(f"{TABLE}:{line}: {name} is in no namespace of a resource kind")
            continue
        if (namespace, name) in table:
            faults.append(f"{TABLE}:{line}: rid::{namespace}::{name} is defined twice")
        if m.group(1):
            ids = [int(m.group(2))]
        else:
            ids = list(range(int(m.group(4)), int(m.group(4)) + int(m.group(5))))
            if not ids:
                faults.append(f"{TABLE}:{line}: rid::{namespace}::{name} is an empty range")
        table[(namespace, name)] = (ids, line)
    return table, faults


def id_terms(arg):
    """What an id argument is made of: [(text, form)], form "plain", "base" (of an offset) or "array"."""
    arg = re.sub(r"^static_cast<[\w:]+>\((.*)\)$", r"\1", arg).strip()
    choice = re.fullmatch(r"[^?]+\?([^:]+(?:::[^:]+)*?)\s:\s*(.+)", arg)
    if choice:
        return id_terms(choice.group(1)) + id_terms(choice.group(2))
    offset = re.fullmatch(r"([\w:.]+)\s*[-+].*", arg, re.S)
    if offset:
        return [(offset.group(1), "base")]
    element = re.fullmatch(r"([\w:]+)\s*\[.*\]", arg, re.S)
    if element:
        return [(element.group(1), "array")]
    return [(arg, "plain")]


def code_faults(sources, table):
    """[(file, line, message)] of every resource the code asks for other than through the table."""
    numbered = {}  # name -> [(file, line, value)]: constants defined by a plain number
    tabled = {}  # name -> [(file, namespace, entry)]: constants defined by a table entry
    for path, text in sources.items():
        if path == TABLE:
            continue
        for m in DEFINITION.finditer(text):
            line = text.count("\n", 0, m.start(1)) + 1
            numbered.setdefault(m.group(1), []).append((path, line, number(m.group(2))))
        for m in FROM_TABLE.finditer(text):
            tabled.setdefault(m.group(1), []).append((path, m.group(2), m.group(3)))

    def nearest(found, path):
        here = [d for d in found if os.path.splitext(d[0])[0] == os.path.splitext(path)[0]]
        return here or found

    faults = []

    def reference(path, line, namespace, entry, kind):
        if (namespace, entry) not in table:
            faults.append((path, line, f"rid::{namespace}::{entry} is not in the table"))
        elif kind and NAMESPACES.get(namespace) != kind:
            faults.append((path, line, f"rid::{namespace}::{entry} is no {kind}"))

    for path, text in sources.items():
        for m in FROM_TABLE.finditer(text):
            reference(path, text.count("\n", 0, m.start(1)) + 1, m.group(2), m.group(3), None)
    for name, places in numbered.items():
        for pattern, kind in NAMED:
            if pattern.match(name):
                for path, line, value in places:
                    if value > 0:
                        faults.append((path, line, f"{kind} {value} ({name}) is numbered here, not taken from the table"))
    def constant(path, line, kind, name):
        from_table = nearest(tabled.get(name, []), path)
        by_number = [d for d in nearest(numbered.get(name, []), path) if d[2] > 0]
        if from_table:
            for _, namespace, entry in from_table:
                reference(path, line, namespace, entry, kind)
        elif by_number and not any(pattern.match(name) for pattern, _ in NAMED):
            values = ", ".join(sorted({str(d[2]) for d in by_number}))
            faults.append((path, line, f"{kind} {values} ({name}, {by_number[0][0]}:{by_number[0][1]}) "
                                       "is numbered there, not taken from the table"))

    def array(path, line, kind, name, text):
        found = re.search(ARRAY.format(re.escape(name)), text)
        if not found:
            for other, other_text in sources.items():
                found = re.search(ARRAY.format(re.escape(name)), other_text)
                if found:
                    path, text = other, other_text
                    break
        if not found:
            return
        where = text.count("\n", 0, found.start()) + 1
        for item in (i.strip() for i in found.group(1).split(",")):
            if re.fullmatch(r"\d+|0x[0-9A-Fa-f]+", item) and number(item) > 0:
                faults.append((path, where, f"{kind} {number(item)} ({name}) is numbered here, not taken from the table"))
            elif TABLE_REFERENCE.match(item):
                reference(path, where, *TABLE_REFERENCE.match(item).groups(), kind)

    for path, text in sources.items():
        for m in CALL.finditer(text):
            kind, indexes = CALLS[m.group(1)]
            args = arguments(text, m.end() - 1)
            line = text.count("\n", 0, m.start()) + 1
            terms = [t for i in (indexes if isinstance(indexes, tuple) else (indexes,)) if i < len(args)
                     for t in id_terms(args[i])]
            for term, form in terms:
                if re.fullmatch(r"\d+|0x[0-9A-Fa-f]+", term):
                    if number(term) > 0:
                        faults.append((path, line, f"{kind} {number(term)} is asked for by a bare number"))
                elif TABLE_REFERENCE.match(term):
                    reference(path, line, *TABLE_REFERENCE.match(term).groups(), kind)
                elif CONSTANT.match(term):
                    name = CONSTANT.match(term).group(1)
                    if form == "array":
                        array(path, line, kind, name, text)
                    else:
                        constant(path, line, kind, name)
    return faults


# Statuses: constants of the type, and the first argument of the calls that show one.
STATUS_DEFINITION = re.compile(
    r"\bconstexpr\s+(?:inline\s+)?Status\s+(k\w+)\s*=\s*(?:static_cast<Status>\(|Status\()?\s*(-\d+)\s*\)?\s*;")
STATUS_CALL = re.compile(r"(?<![\w])(ShowStatusError|ShowStatusQuestion)\s*\(")
# Below this magnitude a code is a module's own, shown in general words.
SMALLEST_WORDED_STATUS = 100
SILENT_STATUS = 12345


def status_faults(sources, present):
    """[(file, line, message)] of every status the program can show with no text of its own."""
    string_type = TYPES["string"]
    constants = {}  # name -> [(file, line, value)] of Status constants and other numbered ones
    faults = []

    def check(path, line, value, name):
        magnitude = -value
        if magnitude < SMALLEST_WORDED_STATUS or magnitude == SILENT_STATUS:
            return
        if (string_type, magnitude) not in present:
            what = f"status {value}" + (f" ({name})" if name else "")
            faults.append((path, line, f"{what} has no text: string {magnitude} is not in the resource library"))

    for path, text in sources.items():
        for m in STATUS_DEFINITION.finditer(text):
            line = text.count("\n", 0, m.start(1)) + 1
            constants.setdefault(m.group(1), []).append((path, line, int(m.group(2))))
            check(path, line, int(m.group(2)), m.group(1))
        for m in DEFINITION.finditer(text):
            value = number(m.group(2))
            if value < 0:
                line = text.count("\n", 0, m.start(1)) + 1
                constants.setdefault(m.group(1), []).append((path, line, value))
    for path, text in sources.items():
        for m in STATUS_CALL.finditer(text):
            args = arguments(text, m.end() - 1)
            if not args:
                continue
            line = text.count("\n", 0, m.start()) + 1
            for term, _ in id_terms(args[0]):
                term = re.sub(r"^static_cast<[\w:]+>\((.*)\)$", r"\1", term).strip()
                if re.fullmatch(r"-\d+", term):
                    check(path, line, int(term), None)
                elif CONSTANT.match(term):
                    name = CONSTANT.match(term).group(1)
                    for _, _, value in constants.get(name, []):
                        check(path, line, value, name)
    return faults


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
    table, table_faults = read_table(root)
    for fault in table_faults:
        print(fault, file=sys.stderr)
    faults = len(table_faults)
    for (namespace, name), (ids, line) in sorted(table.items(), key=lambda e: e[1][1]):
        kind = NAMESPACES[namespace]
        for value in ids:
            if (TYPES[kind], value) in present:
                continue
            if (kind, value) in known:
                print(f"{TABLE}:{line}: note: {kind} {value} (rid::{namespace}::{name}) is not made yet",
                      file=sys.stderr)
            else:
                print(f"{TABLE}:{line}: {kind} {value} (rid::{namespace}::{name}) is not in the resource library",
                      file=sys.stderr)
                faults += 1
    sources = read_sources(root)
    for path, line, message in sorted(set(code_faults(sources, table))):
        print(f"{path}:{line}: {message}", file=sys.stderr)
        faults += 1
    for path, line, message in sorted(set(status_faults(sources, present))):
        print(f"{path}:{line}: {message}", file=sys.stderr)
        faults += 1
    for (kind, value), where in sorted(known.items()):
        if (TYPES[kind], value) in present:
            print(f"{where}: {kind} {value} is in the resource library now: take it off the list", file=sys.stderr)
            faults += 1
    if faults:
        print(f"{faults} resource id fault(s): name each resource in {TABLE} and use the entry where the code "
              "asks for it", file=sys.stderr)
        return 1
    if stamp:
        with open(stamp, "w", encoding="utf-8") as f:
            f.write("checked\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
