#!/usr/bin/env python3
"""Writes the tool panels' dialog templates into resources/dialogs/tool-panels.rc.

Run from the repository root: python3 devtools/make_tool_panel_dialogs.py
Every tool has three templates: docked in one row (option-bar layout 0),
docked in two rows (layout 1) and floating. Each carries the two settings
buttons (1730 restore, 1731 save) and the controls the main frame answers for
that kind of tool; the tool-option bar's own templates 142 and 626 are empty.
"""
import os

OUT = os.path.join("resources", "dialogs", "tool-panels.rc")

# (caption, (docked, alternate, floating), extra controls)
# A control: (kind, text, id, width); kinds: combo, shapes (the owner-drawn
# list of pen shapes), edit, updown (bound to the edit before it), slider,
# button, check, radio.
# The drawing tools' line width: an edit with its up-down arrows.
WIDTH = [("edit", "", 1098, 18), ("updown", "", 1094, 10)]
PANELS = [
    ("Tool", (609, 622, 1568), []),
    ("Tool", (612, 628, 1558), []),
    ("Tool", (610, 623, 1560), []),
    ("Selection", (611, 625, 1563), [("check", "Add", 1122, 30), ("radio", "Single", 1124, 34),
                                     ("radio", "Multiple", 1126, 40)]),
    ("Magic Wand", (633, 632, 1564), [("check", "Add", 1122, 30), ("radio", "Single", 1124, 34),
                                      ("radio", "Multiple", 1126, 40)]),
    ("Text", (635, 634, 1567), [("check", "B", 1702, 18), ("check", "I", 1703, 18), ("check", "U", 1704, 18),
                                ("radio", "Left", 1707, 28), ("radio", "Centre", 1708, 34),
                                ("radio", "Right", 1709, 30), ("button", "Font...", 1710, 36)]),
    ("Dropper", (613, 624, 1555), [("combo", "", 1125, 60)]),
    ("Retouch", (617, 631, 1565), [("button", "Texture...", 1187, 44)]),
    ("Brush", (614, 630, 1548), [("combo", "", 1131, 80), ("button", "Texture...", 1187, 44)]),
    ("Clone", (143, 619, 1561), [("button", "Texture...", 1187, 44)]),
    ("Whiteout", (608, 620, 1562), []),
    ("Colour Eraser", (515, 516, 1570), []),
    ("Bucket", (615, 621, 1549), [("combo", "", 1135, 70), ("slider", "", 1142, 80), ("button", "...", 1561, 16)]),
    ("Fountain", (616, 627, 1557), [("combo", "", 1133, 60), ("combo", "", 1134, 80), ("slider", "", 1132, 70)]),
    ("Rectangle", (1539, 500, 1552), [("combo", "", 1131, 80)] + WIDTH
     + [("radio", "Outline", 1415, 38), ("radio", "Both", 1416, 30), ("radio", "Fill", 1417, 26),
        ("slider", "", 1132, 60)]),
    ("Shape", (1540, 1541, 1551), WIDTH + [("radio", "Outline", 1415, 38), ("radio", "Both", 1416, 30),
                                           ("radio", "Fill", 1417, 26)]),
    ("Polygon", (1542, 1543, 1554), WIDTH + [("radio", "Outline", 1415, 38), ("radio", "Both", 1416, 30),
                                             ("radio", "Fill", 1417, 26)]
     + [("radio", str(n), 1547 + n, 16) for n in range(3, 11)]),
    ("Line", (1544, 1545, 1569), [("combo", "", 1131, 80), ("shapes", "", 1100, 40)] + WIDTH
     + [("edit", "", 1188, 22), ("updown", "", 1189, 10), ("check", "Fan", 1560, 28)]),
    ("Curve", (1546, 1547, 1550), [("shapes", "", 1100, 40)] + WIDTH + [("check", "Continue", 1560, 42)]),
]

HEIGHT_ROW = 14


def control_line(kind, text, cid, x, y, width):
    if kind == "combo":
        return '    COMBOBOX        %d, %d, %d, %d, 80, CBS_DROPDOWNLIST | WS_TABSTOP' % (cid, x, y, width)
    if kind == "shapes":
        return '    COMBOBOX        %d, %d, %d, %d, 120, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | WS_TABSTOP' % (
            cid, x, y, width)
    if kind == "edit":
        return '    EDITTEXT        %d, %d, %d, %d, %d, ES_NUMBER | WS_TABSTOP' % (cid, x, y, width, HEIGHT_ROW - 2)
    if kind == "updown":
        return ('    CONTROL         "", %d, "msctls_updown32", UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ARROWKEYS, '
                '%d, %d, %d, %d' % (cid, x, y, width, HEIGHT_ROW - 2))
    if kind == "slider":
        return '    CONTROL         "", %d, "msctls_trackbar32", WS_TABSTOP, %d, %d, %d, %d' % (
            cid, x, y, width, HEIGHT_ROW - 2)
    if kind == "button":
        return '    PUSHBUTTON      "%s", %d, %d, %d, %d, %d' % (text, cid, x, y, width, HEIGHT_ROW - 2)
    if kind == "check":
        return '    CONTROL         "%s", %d, "Button", BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_TABSTOP, %d, %d, %d, %d' % (
            text, cid, x, y, width, HEIGHT_ROW - 2)
    return '    CONTROL         "%s", %d, "Button", BS_RADIOBUTTON | BS_PUSHLIKE, %d, %d, %d, %d' % (
        text, cid, x, y, width, HEIGHT_ROW - 2)


def template(number, caption, controls, rows):
    """The settings buttons first, then the controls flowed over `rows` rows."""
    per_row = (len(controls) + rows - 1) // rows if controls else 0
    lines = []
    lines.append('    CONTROL         "", 1730, "Button", BS_OWNERDRAW, 2, 2, 12, 12')
    lines.append('    CONTROL         "", 1731, "Button", BS_OWNERDRAW, 16, 2, 12, 12')
    width = 32
    for row in range(rows):
        x = 32
        for kind, text, cid, w in controls[row * per_row:(row + 1) * per_row]:
            lines.append(control_line(kind, text, cid, x, 2 + row * HEIGHT_ROW, w))
            x += w + 4
        width = max(width, x)
    height = 4 + rows * HEIGHT_ROW
    out = ['%d DIALOGEX 0, 0, %d, %d' % (number, width, height),
           'STYLE WS_CHILD',
           'CAPTION "%s"' % caption,
           'FONT 8, "MS Sans Serif"',
           'BEGIN']
    out += lines
    out.append('END')
    return "\n".join(out)


def main():
    parts = ["// The settings panels of the tools, shown in the tool-option bar: one row",
             "// docked, two rows in the bar's second layout, two rows floating. Written by",
             "// devtools/make_tool_panel_dialogs.py.",
             "",
             "// The tool-option bar with no tool: its two layouts.",
             "142 DIALOGEX 0, 0, 200, 18\nSTYLE WS_CHILD\nCAPTION \"Tool Options\"\nFONT 8, \"MS Sans Serif\"\nBEGIN\nEND",
             "626 DIALOGEX 0, 0, 120, 32\nSTYLE WS_CHILD\nCAPTION \"Tool Options\"\nFONT 8, \"MS Sans Serif\"\nBEGIN\nEND"]
    for caption, (docked, alternate, floating), controls in PANELS:
        parts.append("")
        parts.append("// %s." % caption)
        parts.append(template(docked, caption, controls, 1))
        parts.append(template(alternate, caption, controls, 2))
        parts.append(template(floating, caption, controls, 2))
    with open(OUT, "w") as f:
        f.write("\n".join(parts) + "\n")


if __name__ == "__main__":
    main()
