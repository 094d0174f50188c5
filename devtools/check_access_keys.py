#!/usr/bin/env python3
"""Checks that no dialog template and no menu of the library uses one access letter twice.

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

The pack is read as the resource compiler writes it. Every fault is listed
with the template or menu and the texts that share the letter, and the check
fails; on success the stamp file is written.
"""

import struct
import sys

DIALOG = 2
MENU = 3
MENU_POPUP = 0x0010
MENU_SEPARATOR = 0x0800

SS_TYPEMASK = 0x1F
SS_NOPREFIX = 0x80
BS_TYPEMASK = 0x0F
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


def dialog_faults(id_, r):
    r.take("II")  # style, extended style
    r.take("hhhh")  # x, y, cx, cy
    caption = r.text()
    r.take("HhHBB")  # font flag, point size, weight, italic, charset
    r.text()  # face
    count = r.take("H")
    seen = {}
    faults = []
    for _ in range(count):
        class_name = r.text()
        _, style, _ = r.take("iII")  # id, style, extended style
        r.take("hhhh")
        text = r.text()
        letter = access_letter(text)
        if letter is None or not carries_letter(class_name, style):
            continue
        if letter in seen:
            faults.append(f"dialog {id_} \"{caption}\": \"{seen[letter]}\" and \"{text}\" both use the letter "
                          f"{letter.upper()}")
        else:
            seen[letter] = text
    return faults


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
    faults = []
    for i in range(count):
        type_, id_, offset, size = struct.unpack_from("<HIII", data, 12 + 14 * i)
        if type_ not in (DIALOG, MENU):
            continue
        r = Reader(data, offset, size)
        try:
            faults += dialog_faults(id_, r) if type_ == DIALOG else menu_faults(id_, r, [])
        except ValueError as e:
            faults.append(f"{'dialog' if type_ == DIALOG else 'menu'} {id_}: {e}")
    return faults


def main(argv):
    args = argv[1:]
    stamp = None
    if len(args) == 3 and args[1] == "--stamp":
        stamp = args[2]
        args = args[:1]
    if len(args) != 1:
        sys.exit(__doc__)
    faults = pack_faults(args[0])
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} doubled access letter(s): give each control of a dialog, and each item of a menu, "
              "a letter of its own", file=sys.stderr)
        return 1
    if stamp:
        with open(stamp, "w", encoding="utf-8") as f:
            f.write("checked\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
