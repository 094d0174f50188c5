#!/usr/bin/env python3
"""Draws the tools' cursors into resources/cursors/ and lists them in
resources/cursors.rc.

Run from the repository root: python3 devtools/make_cursor_pictures.py
Each cursor is a 32 x 32 picture with an alpha channel: black strokes with a
white edge, so they show on dark and light pictures alike. Most tools point
with a cross whose centre is open, so the pixel under it stays visible; the
mark at its lower right tells the tools apart. The few that are not about a
point (the hand, the eraser's square, moving, refusing, rotating, cropping,
zooming) have shapes of their own.
"""
import math
import os
import struct
import zlib

SIZE = 32
OUT = os.path.join("resources", "cursors")
CLEAR, BLACK, WHITE = (0, 0, 0, 0), (0, 0, 0, 255), (255, 255, 255, 255)


def write_png(path, pixels):
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for p in row:
            raw.extend(p)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


class Picture:
    """Black strokes collected as a set of points, outlined in white when drawn."""

    def __init__(self):
        self.ink = set()

    def dot(self, x, y):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.ink.add((x, y))

    def line(self, x0, y0, x1, y1):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.dot(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n))

    def box(self, x0, y0, x1, y1):
        self.line(x0, y0, x1, y0)
        self.line(x1, y0, x1, y1)
        self.line(x1, y1, x0, y1)
        self.line(x0, y1, x0, y0)

    def fill(self, x0, y0, x1, y1):
        for y in range(y0, y1 + 1):
            self.line(x0, y, x1, y)

    def circle(self, cx, cy, r, start=0, end=360):
        for a in range(start, end, 3):
            self.dot(round(cx + r * math.cos(math.radians(a))), round(cy + r * math.sin(math.radians(a))))

    def pixels(self):
        rows = [[CLEAR] * SIZE for _ in range(SIZE)]
        for x, y in self.ink:
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    if 0 <= x + dx < SIZE and 0 <= y + dy < SIZE and (x + dx, y + dy) not in self.ink:
                        rows[y + dy][x + dx] = WHITE
        for x, y in self.ink:
            rows[y][x] = BLACK
        return rows


def cross(p, cx=15, cy=15):
    p.line(cx, cy - 10, cx, cy - 3)
    p.line(cx, cy + 3, cx, cy + 10)
    p.line(cx - 10, cy, cx - 3, cy)
    p.line(cx + 3, cy, cx + 10, cy)


def mark(p, n):
    """The lower-right tag of a pointing cross: n as a row of bars over a base."""
    x0, y = 21, 29
    p.line(x0, y, x0 + 9, y)
    for i in range(n % 5 or 5):
        p.line(x0 + 2 * i, y - 2 - 2 * (n // 5), x0 + 2 * i, y - 1)


def pointing(n):
    p = Picture()
    cross(p)
    mark(p, n)
    return p, (15, 15)


def arrows(p, cx, cy, r):
    p.line(cx - r, cy, cx + r, cy)
    p.line(cx, cy - r, cx, cy + r)
    for sx, sy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        tx, ty = cx + sx * r, cy + sy * r
        p.line(tx, ty, tx - sx * 3 + sy * 3, ty - sy * 3 + sx * 3)
        p.line(tx, ty, tx - sx * 3 - sy * 3, ty - sy * 3 - sx * 3)


def hand():
    p = Picture()
    for i, top in enumerate((9, 6, 5, 7)):
        x = 9 + 4 * i
        p.box(x, top, x + 3, 18)
    p.line(6, 14, 9, 18)
    p.box(8, 18, 24, 27)
    return p, (15, 12)


def square():
    p = Picture()
    p.box(10, 10, 20, 20)
    return p, (15, 15)


def move():
    p = Picture()
    arrows(p, 15, 15, 11)
    return p, (15, 15)


def refused():
    p = Picture()
    p.circle(15, 15, 9)
    p.line(9, 9, 21, 21)
    return p, (15, 15)


def drop():
    p = Picture()
    p.line(3, 3, 3, 18)
    p.line(3, 3, 14, 14)
    p.line(3, 18, 8, 14)
    p.line(8, 14, 14, 14)
    p.fill(19, 24, 29, 24)
    p.fill(24, 19, 24, 29)
    return p, (3, 3)


def crop_corner():
    p = Picture()
    cross(p)
    p.line(20, 22, 29, 22)
    p.line(22, 20, 22, 29)
    return p, (15, 15)


def rotate():
    p = Picture()
    p.circle(15, 15, 9, 30, 330)
    x, y = round(15 + 9 * math.cos(math.radians(330))), round(15 + 9 * math.sin(math.radians(330)))
    p.line(x, y, x - 5, y)
    p.line(x, y, x, y - 5)
    return p, (15, 15)


def magnifier():
    p = Picture()
    p.circle(12, 12, 7)
    p.line(17, 17, 27, 27)
    p.line(18, 17, 28, 27)
    return p, (12, 12)


def text_box():
    p = Picture()
    p.line(8, 6, 8, 22)
    p.line(5, 6, 11, 6)
    p.line(5, 22, 11, 22)
    p.box(16, 20, 28, 28)
    return p, (8, 14)


# The resource numbers the tool cursors are loaded from; the pointing ones are
# told apart by their mark.
SHAPES = {
    104: square,        # the eraser at full size
    122: hand,          # the alternate painting cursor, the colour table's hand
    126: refused,       # nowhere to drop
    127: drop,          # a drop accepted
    129: crop_corner,   # the crop's corner
    131: move,          # inside the crop
    132: rotate,        # a rotation's corner
    133: magnifier,     # the zoom at its largest
    134: refused,        # a press that is refused
    135: move,
    136: text_box,      # a new text box
    144: move,          # dragging a piece
}
POINTING = [101, 102, 103, 105, 106, 107, 108, 109, 110] + list(range(111, 122)) + [128, 130] + \
    list(range(137, 144)) + list(range(145, 154))


def main():
    os.makedirs(OUT, exist_ok=True)
    lines = ["// The tools' cursors, drawn by devtools/make_cursor_pictures.py.", ""]
    for number in sorted(set(POINTING) | set(SHAPES)):
        if number in SHAPES:
            picture, hot = SHAPES[number]()
        else:
            picture, hot = pointing(POINTING.index(number) + 1)
        name = "cursor_%d.png" % number
        write_png(os.path.join(OUT, name), picture.pixels())
        lines.append('%d CURSOR "cursors/%s" HOTSPOT %d, %d' % (number, name, hot[0], hot[1]))
    with open(os.path.join("resources", "cursors.rc"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
