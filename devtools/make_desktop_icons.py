#!/usr/bin/env python3
"""Draws the program's icon for the desktop's icon theme into resources/desktop/icons/.

Run from the repository root: python3 devtools/make_desktop_icons.py
The picture of the program's own icon (devtools/make_program_icon.py): a
framed photograph of hills under a low sun, drawn again at each size of the
icon theme (16 to 256 pixels) from its shapes rather than enlarged from the
32-pixel bitmap, with a transparent background. Each pixel is the mean of
4 x 4 samples, so edges are smooth at every size.
"""
import os
import struct
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
OUT = os.path.join("resources", "desktop", "icons")
SAMPLES = 4

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
SKY_TOP = (24, 32, 88)
SKY_HORIZON = (236, 150, 84)
SUN = (255, 222, 120)
FAR_HILL = (52, 84, 60)
NEAR_HILL = (30, 58, 40)


def mix(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def colour_at(x, y):
    """The colour of the design at (x, y) in its 32-unit square, or None outside it."""
    if not (1 <= x < 31 and 3 <= y < 29):
        return None
    if not (2 <= x < 30 and 4 <= y < 28):
        return BLACK
    if not (4 <= x < 28 and 6 <= y < 26):
        return WHITE
    far = 20 - 3 * (1 - ((x - 10) / 9) ** 2) if abs(x - 10) <= 9 else 20
    near = 22 - 3 * (1 - ((x - 21) / 8) ** 2) if abs(x - 21) <= 8 else 22
    if y >= near:
        return NEAR_HILL
    if y >= far:
        return FAR_HILL
    if (x - 20.5) ** 2 + (y - 16.5) ** 2 <= 3.2 ** 2:
        return SUN
    return mix(SKY_TOP, SKY_HORIZON, (y - 6) / 20)


def render(size):
    rows = []
    scale = 32 / size
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) / SAMPLES) * scale, (py + (sy + 0.5) / SAMPLES) * scale)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            n = SAMPLES * SAMPLES
            if a:
                row.extend((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
            else:
                row.extend((0, 0, 0, 0))
        rows.append(bytes(row))
    return rows


def write_rgba_png(path, size, rows):
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    os.makedirs(OUT, exist_ok=True)
    for size in SIZES:
        write_rgba_png(os.path.join(OUT, "vistrl-%d.png" % size), size, render(size))


if __name__ == "__main__":
    main()
