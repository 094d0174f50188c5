#!/usr/bin/env python3
"""Draws the small pictures of the shared controls into resources/bitmaps/.

Run from the repository root: python3 devtools/make_control_bitmaps.py
Light grey (192, 192, 192) is the transparent colour of every picture.
"""
import os
import struct
import zlib

KEY = (192, 192, 192)
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
DARK = (128, 128, 128)
OUT = os.path.join("resources", "bitmaps")


def write_png(path, width, height, pixels):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixels[y][x])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def canvas(width, height, fill=KEY):
    return [[fill for _ in range(width)] for _ in range(height)]


def rect(pix, x0, y0, x1, y1, colour):
    for y in range(y0, y1):
        for x in range(x0, x1):
            pix[y][x] = colour


def mode_picture(kind):
    """A 48 x 14 swatch: a frame over a ramp, each mode combining it differently."""
    w, h = 48, 14
    pix = canvas(w, h)
    for x in range(2, w - 2):
        t = (x - 2) * 255 // (w - 5)
        base = (t, t, t)
        if kind == 1:
            base = (255 - t, 255 - t, 255 - t)
        elif kind == 2:
            base = (t, 0, 0)
        elif kind == 3:
            base = (0, t, 0)
        elif kind == 4:
            base = (0, 0, t)
        elif kind == 5:
            base = (t, t, 0)
        elif kind == 6:
            base = (0, t, t)
        rect(pix, x, 3, x + 1, h - 3, base)
    for x in range(1, w - 1):
        pix[2][x] = BLACK
        pix[h - 3][x] = BLACK
    for y in range(2, h - 2):
        pix[y][1] = BLACK
        pix[y][w - 2] = BLACK
    return w, h, pix


def icon_strip():
    """Four 24 x 23 icons for the image operations: rotate, flip, size, crop."""
    w, h = 24, 23
    pix = canvas(w * 4, h)
    # 0: a quarter turn arrow
    for i in range(4, 19):
        pix[4][i] = BLACK
        pix[i][18] = BLACK
    for d in range(4):
        pix[h - 5 - d][18 - d] = BLACK
        pix[h - 5 - d][18 + d] = BLACK
    # 1: mirrored triangles
    for y in range(5, 18):
        span = (y - 5) // 2
        for x in range(11 - span, 11):
            pix[y][24 + x] = DARK
        for x in range(13, 13 + span):
            pix[y][24 + x] = BLACK
    # 2: nested boxes
    rect(pix, 48 + 3, 3, 48 + 21, 4, BLACK)
    rect(pix, 48 + 3, 19, 48 + 21, 20, BLACK)
    rect(pix, 48 + 3, 3, 48 + 4, 20, BLACK)
    rect(pix, 48 + 20, 3, 48 + 21, 20, BLACK)
    rect(pix, 48 + 7, 7, 48 + 14, 14, WHITE)
    # 3: crop marks
    rect(pix, 72 + 6, 2, 72 + 7, 17, BLACK)
    rect(pix, 72 + 2, 16, 72 + 18, 17, BLACK)
    rect(pix, 72 + 17, 6, 72 + 18, 21, BLACK)
    rect(pix, 72 + 6, 6, 72 + 22, 7, BLACK)
    return w * 4, h, pix


def flyout_mark():
    """A 5 x 5 black triangle filling the bottom-right half: the group has more tools."""
    pix = canvas(5, 5)
    for y in range(5):
        for x in range(5):
            if x + y >= 4:
                pix[y][x] = BLACK
    return 5, 5, pix


def main():
    os.makedirs(OUT, exist_ok=True)
    # Mode combo pictures by list position: 139, 1082, 1130, 1083, 1084, 1086, 1085.
    for kind, number in enumerate((139, 1082, 1130, 1083, 1084, 1086, 1085)):
        w, h, pix = mode_picture(kind)
        write_png(os.path.join(OUT, "mode_%d.png" % number), w, h, pix)
    w, h, pix = icon_strip()
    write_png(os.path.join(OUT, "image_ops_1134.png"), w, h, pix)
    w, h, pix = flyout_mark()
    write_png(os.path.join(OUT, "flyout_mark_540.png"), w, h, pix)


if __name__ == "__main__":
    main()
