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
# button, check, radio, label.
# The drawing tools' line width: an edit with its up-down arrows.
WIDTH = [("edit", "", 1098, 18), ("updown", "", 1094, 10)]
# The tip controls of the painting panels: shape list, size edit and its arrows.
TIP = [("shapes", "", 1100, 36), ("label", "Size", 0, 16), ("edit", "", 1098, 20), ("updown", "", 1094, 10)]

# The selection tools' buttons: crop to the selection, then the selection
# flag and the two selection modes.
SELECTION = [("button", "Crop", 1112, 24), ("check", "Add", 1122, 30), ("radio", "Single", 1124, 34),
             ("radio", "Multiple", 1126, 40)]

PANELS = [
    ("Zoom", (609, 622, 1568), [("label", "Zoom", 0, 20), ("combo", "", 1104, 50)]),
    ("Navigate", (612, 628, 1558), [("button", "Top Left", 1114, 36), ("button", "Top Right", 1116, 40),
                                    ("button", "Bottom Left", 1118, 44), ("button", "Bottom Right", 1120, 48),
                                    ("button", "Centre", 1123, 30)]),
    ("Navigate", (610, 623, 1560), [("button", "Top Left", 1107, 36), ("button", "Top Right", 1108, 40),
                                    ("button", "Bottom Left", 1109, 44), ("button", "Bottom Right", 1110, 48),
                                    ("button", "Centre", 1111, 30)]),
    ("Selection", (611, 625, 1563), SELECTION),
    ("Magic Wand", (633, 632, 1564), SELECTION + [("label", "Tolerance", 0, 34), ("slider", "", 1142, 60)]),
    ("Text", (635, 634, 1567), [("check", "B", 1702, 18), ("check", "I", 1703, 18), ("check", "U", 1704, 18),
                                ("radio", "Left", 1707, 28), ("radio", "Centre", 1708, 34),
                                ("radio", "Right", 1709, 30), ("button", "Font...", 1710, 36)]),
    ("Dropper", (613, 624, 1555), [("combo", "", 1125, 60)]),
    ("Retouch", (617, 631, 1565), TIP + [("label", "Strength", 0, 30), ("slider", "", 1102, 60),
                                          ("button", "Texture...", 1187, 44), ("button", "Options...", 1190, 40)]),
    ("Brush", (614, 630, 1548), [("combo", "", 1131, 80)] + TIP
     + [("label", "Spacing", 0, 28), ("edit", "", 1188, 22), ("updown", "", 1189, 10),
        ("label", "Opacity", 0, 28), ("slider", "", 1103, 60), ("label", "Strength", 0, 30),
        ("slider", "", 1102, 60), ("button", "Texture...", 1187, 44), ("button", "Options...", 1190, 40)]),
    ("Clone", (143, 619, 1561), TIP + [("button", "Texture...", 1187, 44), ("button", "Options...", 1190, 40)]),
    ("Whiteout", (608, 620, 1562), TIP + [("label", "Opacity", 0, 28), ("slider", "", 1103, 60),
                                         ("label", "Strength", 0, 30), ("slider", "", 1102, 60)]),
    ("Colour Eraser", (515, 516, 1570), TIP + [("label", "Tolerance", 0, 34), ("slider", "", 1142, 60)]),
    ("Bucket", (615, 621, 1549), [("combo", "", 1135, 70), ("slider", "", 1142, 80), ("button", "...", 1561, 16)]),
    ("Fountain", (616, 627, 1557), [("combo", "", 1133, 60), ("combo", "", 1134, 80), ("slider", "", 1132, 70)]),
    ("Rectangle", (1539, 500, 1552), [("combo", "", 1131, 80)] + WIDTH
     + [("radio", "Fill", 1415, 26), ("radio", "Both", 1416, 30), ("radio", "Outline", 1417, 38),
        ("slider", "", 1132, 60)]),
    ("Shape", (1540, 1541, 1551), WIDTH + [("radio", "Fill", 1415, 26), ("radio", "Both", 1416, 30),
                                           ("radio", "Outline", 1417, 38)]),
    ("Polygon", (1542, 1543, 1554), WIDTH + [("radio", "Fill", 1415, 26), ("radio", "Both", 1416, 30),
                                             ("radio", "Outline", 1417, 38)]
     + [("radio", str(n), 1547 + n, 16) for n in range(3, 11)]),
    ("Line", (1544, 1545, 1569), [("combo", "", 1131, 80), ("shapes", "", 1100, 40)] + WIDTH
     + [("edit", "", 1188, 22), ("updown", "", 1189, 10), ("check", "Fan", 1560, 28)]),
    ("Curve", (1546, 1547, 1550), [("shapes", "", 1100, 40)] + WIDTH + [("check", "Continue", 1560, 42)]),
]

HEIGHT_ROW = 14


def control_line(kind, text, cid, x, y, width):
    if kind == "label":
        return '    LTEXT           "%s", -1, %d, %d, %d, %d' % (text, x, y + 2, width, HEIGHT_ROW - 4)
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
