#!/usr/bin/env python3
"""Checks that the folders keep their layer order.

usage: check_layers.py <source root> <layers manifest written by CMake>

The manifest lists the layers lowest first, the folders that must stay free of
Qt, and every library with its folder and declared links. The check fails on:
  - an include from a folder into a folder of a higher layer (product code, and
    the tests of each folder, which may also use tests/support);
  - a declared link from a library to one of a higher or the same layer, or to
    a library the build does not know, and any cycle among the links;
  - a Qt-free folder that links Qt, even through a lower layer, or includes a
    Qt header or the platform layer's Qt side;
  - the test program of a Qt-free folder that links Qt, even through a library
    it links, or whose tests include a Qt header or the platform layer's Qt
    side.
Prints every fault found, one a line, and exits 1 when there is any.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = (".h", ".cpp")


def read_manifest(path):
    layers, qt_free, libraries, tests = [], set(), {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "layer":
                layers.append(words[1])
            elif words[0] == "qtfree":
                qt_free.add(words[1])
            elif words[0] == "library":
                libraries[words[1]] = (words[2], words[3:])
            elif words[0] == "test":
                # CMake names links made from another folder "::@(...)"; skip them.
                tests[words[1]] = (words[2], [w for w in words[3:] if not w.startswith("::@")])
    return layers, qt_free, libraries, tests


def layer_of(path, layers):
    """The deepest layer folder that holds this relative path, or None."""
    best = None
    for folder in layers:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def source_files(root, folder, layers):
    """The files of a folder that belong to its own layer (not a deeper one)."""
    top = os.path.join(root, folder)
    for dirpath, _, names in os.walk(top):
        rel_dir = os.path.relpath(dirpath, root).replace(os.sep, "/")
        if layer_of(rel_dir, layers) != folder:
            continue
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield rel_dir + "/" + name


def includes(root, rel):
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1), m.group(2)


def is_qt_header(angle, name):
    return angle == "<" and re.match(r"Q[A-Za-z]+(/|$)|Qt[A-Za-z]*/", name) is not None


def check_includes(root, layers, qt_free, faults):
    rank = {folder: i for i, folder in enumerate(layers)}
    # Product code: each folder includes its own layer and lower ones only.
    for folder in layers:
        for rel in source_files(root, folder, layers):
            for number, quote, name in includes(root, rel):
                if folder in qt_free and (is_qt_header(quote, name) or name.startswith("platform/qt/")):
                    faults.append(f"{rel}:{number}: Qt-free layer '{folder}' includes {name}")
                if quote != '"':
                    continue
                target = layer_of(os.path.dirname(name), layers)
                if target is not None and rank[target] > rank[folder]:
                    faults.append(f"{rel}:{number}: '{folder}' includes {name} of the higher layer '{target}'")
                if name.startswith("tests/"):
                    faults.append(f"{rel}:{number}: product code includes the test file {name}")
    # Tests of a folder: that folder, lower ones, and the tests' own support.
    tests_root = os.path.join(root, "tests")
    for dirpath, _, names in os.walk(tests_root):
        rel_dir = os.path.relpath(dirpath, root).replace(os.sep, "/")
        under = rel_dir[len("tests/"):] if rel_dir != "tests" else ""
        folder = layer_of(under, layers)
        if folder is None:
            continue
        for name in sorted(names):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            rel = rel_dir + "/" + name
            for number, quote, inc in includes(root, rel):
                if folder in qt_free and (is_qt_header(quote, inc) or inc.startswith("platform/qt/")):
                    faults.append(f"{rel}:{number}: the tests of the Qt-free layer '{folder}' include {inc}")
                if quote != '"':
                    continue
                path = inc[len("tests/"):] if inc.startswith("tests/") else inc
                target = layer_of(os.path.dirname(path), layers)
                if target is not None and rank[target] > rank[folder]:
                    faults.append(f"{rel}:{number}: the tests of '{folder}' include {inc} of the higher layer '{target}'")


def check_links(layers, qt_free, libraries, faults):
    rank = {folder: i for i, folder in enumerate(layers)}
    for name, (folder, deps) in sorted(libraries.items()):
        if folder not in rank:
            faults.append(f"library {name}: its folder '{folder}' is not a declared layer")
            continue
        for dep in deps:
            if dep in libraries:
                dep_folder = libraries[dep][0]
                if dep_folder in rank and rank[dep_folder] >= rank[folder]:
                    faults.append(f"library {name} ({folder}) links {dep} of the layer '{dep_folder}', not below it")
            elif not dep.startswith("Qt6::"):
                faults.append(f"library {name} links {dep}, which is no library of the build")

    # Cycles, whatever the order says.
    state = {}

    def visit(name, path):
        state[name] = 1
        for dep in libraries[name][1]:
            if dep not in libraries:
                continue
            if state.get(dep) == 1:
                cycle = path[path.index(dep):] + [dep]
                faults.append("link cycle: " + " -> ".join(cycle))
            elif dep not in state:
                visit(dep, path + [dep])
        state[name] = 2

    for name in sorted(libraries):
        if name not in state:
            visit(name, [name])

    # Qt-free layers link no Qt, not even through what they link.
    def closure(name, seen):
        for dep in libraries.get(name, ("", []))[1]:
            if dep not in seen:
                seen.add(dep)
                closure(dep, seen)
        return seen

    for name, (folder, _) in sorted(libraries.items()):
        if folder in qt_free:
            reached = closure(name, set())
            qt = sorted(d for d in reached if d.startswith("Qt6::") or libraries.get(d, ("",))[0] == "platform/qt")
            if qt:
                faults.append(f"library {name} of the Qt-free layer '{folder}' links {', '.join(qt)}")


def check_test_links(qt_free, libraries, tests, faults):
    """The test program of a Qt-free folder links no Qt, not even through a library."""
    def reaches_qt(name, seen):
        found = []
        for dep in libraries.get(name, ("", []))[1]:
            if dep in seen:
                continue
            seen.add(dep)
            if dep.startswith("Qt6::") or libraries.get(dep, ("",))[0] == "platform/qt":
                found.append(dep)
            found += reaches_qt(dep, seen)
        return found

    for program, (folder, links) in sorted(tests.items()):
        if folder not in qt_free:
            continue
        seen, qt = set(), []
        for dep in links:
            if dep in seen:
                continue
            seen.add(dep)
            if dep.startswith("Qt6::") or libraries.get(dep, ("",))[0] == "platform/qt":
                qt.append(dep)
            qt += reaches_qt(dep, seen)
        if qt:
            faults.append(f"test program {program} of the Qt-free layer '{folder}' links {', '.join(sorted(set(qt)))}")


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    root, manifest = argv[1], argv[2]
    layers, qt_free, libraries, tests = read_manifest(manifest)
    faults = []
    if not layers:
        faults.append(f"{manifest}: no layers declared")
    missing = [folder for folder in layers if not os.path.isdir(os.path.join(root, folder))]
    for folder in missing:
        faults.append(f"layer '{folder}' has no folder")
    check_includes(root, [f for f in layers if f not in missing], qt_free, faults)
    check_links(layers, qt_free, libraries, faults)
    check_test_links(qt_free, libraries, tests, faults)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering fault(s)")
        return 1
    print(f"{len(layers)} layers, {len(libraries)} libraries, {len(tests)} test programs: "
          "no include or link runs upward, no cycle, no Qt in a Qt-free layer or its tests")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
