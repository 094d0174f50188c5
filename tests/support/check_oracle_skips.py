#!/usr/bin/env python3
"""Finds tests that skip themselves when an oracle tool is missing.

The README's test command installs every oracle tool (ImageMagick, netpbm,
libtiff's, libjpeg's and giflib's tools, Ghostscript, the scanner test
device), so a test that cannot find one must fail, not pass as skipped:
it ends through VISTRL_ORACLE_MISSING (tests/support/oracle.h), which skips
only when the developer sets VISTRL_SKIP_MISSING_ORACLES=1. This lists every
GTEST_SKIP whose message names such a tool, and fails when there is one.

    check_oracle_skips.py <folder of tests>
"""

import pathlib
import re
import sys

ORACLES = re.compile(
    r"ImageMagick|convert-im6|magick|netpbm|pnm|ppm|tiffinfo|tiffcp|tiffdump|libtiff|cjpeg|djpeg|jpegtran|"
    r"libjpeg|giflib|gif2rgb|giftext|Ghostscript|\bgs\b|scanimage|\bsane",
    re.IGNORECASE)
# The skip and the text streamed into it, up to the end of the statement.
SKIP = re.compile(r"GTEST_SKIP\s*\(\s*\)([^;]*);", re.DOTALL)


def main(argv):
    root = pathlib.Path(argv[1])
    faults = 0
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cpp", ".h", ".cc") or not path.is_file():
            continue
        # The checks' own faulty trees hold faults on purpose.
        if any(part.startswith("faulty") for part in path.relative_to(root).parts[:-1]):
            continue
        text = path.read_text(errors="replace")
        for m in SKIP.finditer(text):
            if ORACLES.search(m.group(1)):
                line = text.count("\n", 0, m.start()) + 1
                print(f"{path.relative_to(root)}:{line}: skips for a missing oracle tool; "
                      "end with VISTRL_ORACLE_MISSING instead", file=sys.stderr)
                faults += 1
    if faults:
        print(f"{faults} oracle skip(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
