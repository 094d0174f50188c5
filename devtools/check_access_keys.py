#!/usr/bin/env python3
"""Checks that no dialog template and no menu of the library uses one access letter twice, and that
every label of a dialog that names a field has a letter.

    check_access_keys.py <pack> [--stamp <file>]

An access letter is the character after a single "&" in a control's or a
menu item's text ("&&" is an ampersand shown as such). Alt and the letter
press the button, check the box, pick the choice, or, for a label or a group
box, move the focus to the control that follows it; in a menu the letter
chooses the item. Two controls of one template with the same letter (or two
items of one menu level) make the second unreachable by keyboard: the first
one wins, or the keys only move the focus between them. Letters are compared
without case, as the keyboard gives them.

Counted in a template: push buttons, check boxes, radio buttons, group boxes
and text labels, unless the label has SS_NOPREFIX (it shows "&" as it is).
Counted in a menu: the items of the bar, and the items of each popup among
themselves; the text after a tab is the shortcut's name, not the item's.

A label that names a field needs a letter of its own: a field (an edit, a
combo box, a list, a slider, a scroll bar, or a button that draws itself
and so shows no text) has no text to carry one, and Alt and the label's
letter is the keyboard's way into it. A label names the field that directly
follows it in the template. A label that is no name (the ":" between two
numbers of a ratio, a row's number in a table) says so with SS_NOPREFIX. The
bars' panels (templates with WS_CHILD) are left out: Alt and a letter there
belong to the menu bar of the window around them. The check reads the
template's text; a label whose text the program sets while it runs needs a
letter in that text too, which the check cannot see.

The pack is read as the resource compiler writes it. Every fault is listed
with the template or menu and the texts concerned, and the check fails; on
success the stamp file is written.
"""

import struct
import sys

DIALOG = 2
MENU = 3
MENU_POPUP = 0x0010
MENU_SEPARATOR = 0x0800

WS_CHILD = 0x40000000
SS_TYPEMASK = 0x1F
SS_VERTICAL = 0x20
SS_NOPREFIX = 0x80
BS_TYPEMASK = 0x0F
BS_OWNERDRAW = 0x0B
# The classes of controls that show no text of their own.
FIELD_CLASSES = {"edit", "combobox", "listbox", "msctls_trackbar32", "scrollbar"}
# Label styles that show text: left, centre, right, simple, left without wrap.
TEXT_STATICS = {0x0, 0x1, 0x2, 0xB, 0xC}


class Reader:
    def __init__(self, data, offset, size):
        self.data, self.pos, self.end = data, offset, offset + size

    def take(self, fmt):
        n = struct.calcsize("<" + fmt)
        if self.pos + n > self.end:
            raise ValueError("record ends early")
        values = struct.unpack_from("<" + fmt, self.data, self.pos)
        self.pos += n
        return values if len(values) > 1 else values[0]

    def text(self):
        n = self.take("I")
        if self.pos + n > self.end:
            raise ValueError("text runs past the record")
        t = self.data[self.pos:self.pos + n].decode("utf-8", errors="replace")
        self.pos += n
        return t


def access_letter(text):
    """The access letter of a text, lower case, or None."""
    i = 0
    while i < len(text) - 1:
        if text[i] == "&":
            if text[i + 1] != "&":
                return text[i + 1].lower()
            i += 1
        i += 1
    return None


def carries_letter(class_name, style):
    cls = class_name.lower()
    if cls == "button":
        return True  # push, default, check, radio, group box, owner-drawn
    if cls == "static":
        return (style & SS_TYPEMASK) in TEXT_STATICS and not style & SS_NOPREFIX
    return False


def is_field(class_name, style):
    cls = class_name.lower()
    return cls in FIELD_CLASSES or (cls == "button" and (style & BS_TYPEMASK) == BS_OWNERDRAW)


def is_name_label(class_name, style):
    return class_name.lower() == "static" and carries_letter(class_name, style) and not style & SS_VERTICAL


def dialog_faults(id_, r):
    """The doubled letters of a template, and its labels without one."""
    dialog_style, _ = r.take("II")  # style, extended style
    r.take("hhhh")  # x, y, cx, cy
    caption = r.text()
    r.take("HhHBB")  # font flag, point size, weight, italic, charset
    r.text()  # face
    count = r.take("H")
    controls = []
    for _ in range(count):
        class_name = r.text()
        control_id, style, _ = r.take("iII")  # id, style, extended style
        r.take("hhhh")
        controls.append((class_name, control_id, style, r.text()))
    seen = {}
    doubled = []
    for class_name, _, style, text in controls:
        letter = access_letter(text)
        if letter is None or not carries_letter(class_name, style):
            continue
        if letter in seen:
            doubled.append(f"dialog {id_} \"{caption}\": \"{seen[letter]}\" and \"{text}\" both use the letter "
                           f"{letter.upper()}")
        else:
            seen[letter] = text
    unlettered = []
    if not dialog_style & WS_CHILD:
        for (class_name, _, style, text), (next_class, next_id, next_style, _) in zip(controls, controls[1:]):
            if is_name_label(class_name, style) and is_field(next_class, next_style) and access_letter(text) is None:
                unlettered.append(f"dialog {id_} \"{caption}\": the label \"{text}\" names {next_class.lower()} "
                                  f"{next_id} but has no access letter")
    return doubled, unlettered


def menu_faults(id_, r, path):
    count = r.take("H")
    seen = {}
    faults = []
    for _ in range(count):
        flags, _ = r.take("HI")
        text = r.text()
        shown = text.split("\t")[0]
        letter = None if flags & MENU_SEPARATOR else access_letter(shown)
        if letter is not None:
            if letter in seen:
                where = " > ".join(path) if path else "the bar"
                faults.append(f"menu {id_} ({where}): \"{seen[letter]}\" and \"{shown}\" both use the letter "
                              f"{letter.upper()}")
            else:
                seen[letter] = shown
        if flags & MENU_POPUP:
            faults += menu_faults(id_, r, path + [shown.replace("&", "")])
    return faults


def pack_faults(pack):
    try:
        with open(pack, "rb") as f:
            data = f.read()
    except OSError as e:
        sys.exit(f"{pack}: {e.strerror}")
    if len(data) < 12 or data[:4] != b"RVPK":
        sys.exit(f"{pack}: not a resource library")
    (count,) = struct.unpack_from("<I", data, 8)
    doubled, unlettered = [], []
    for i in range(count):
        type_, id_, offset, size = struct.unpack_from("<HIII", data, 12 + 14 * i)
        if type_ not in (DIALOG, MENU):
            continue
        r = Reader(data, offset, size)
        try:
            if type_ == DIALOG:
                d, u = dialog_faults(id_, r)
                doubled += d
                unlettered += u
            else:
                doubled += menu_faults(id_, r, [])
        except ValueError as e:
            doubled.append(f"{'dialog' if type_ == DIALOG else 'menu'} {id_}: {e}")
    return doubled, unlettered


def main(argv):
    args = argv[1:]
    stamp = None
    if len(args) == 3 and args[1] == "--stamp":
        stamp = args[2]
        args = args[:1]
    if len(args) != 1:
        sys.exit(__doc__)
    doubled, unlettered = pack_faults(args[0])
    for fault in doubled + unlettered:
        print(fault, file=sys.stderr)
    if doubled:
        print(f"{len(doubled)} doubled access letter(s): give each control of a dialog, and each item of a menu, "
              "a letter of its own", file=sys.stderr)
    if unlettered:
        print(f"{len(unlettered)} label(s) of a field without an access letter: give each a letter of its own, "
              "or mark a label that names nothing SS_NOPREFIX", file=sys.stderr)
    if doubled or unlettered:
        return 1
    if stamp:
        with open(stamp, "w", encoding="utf-8") as f:
            f.write("checked\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
