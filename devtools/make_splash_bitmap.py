#!/usr/bin/env python3
"""Draws the splash picture (bitmap 113) into resources/bitmaps/.

Run from the repository root: python3 devtools/make_splash_bitmap.py
A 360 x 200 picture: an evening sky over hills with a low sun, the program's
name in block letters and a thin frame.
"""
import os

from make_control_bitmaps import OUT, write_png

W, H = 360, 200

# 5 x 7 block letters for the name.
GLYPHS = {
    "V": ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
}


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def main():
    top, horizon = (24, 32, 88), (236, 150, 84)
    pix = [[mix(top, horizon, y / (H - 1)) for _ in range(W)] for y in range(H)]

    # The sun, low on the right.
    cx, cy, r = 262, 132, 26
    for y in range(H):
        for x in range(W):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                pix[y][x] = (255, 214, 120)

    # Two rows of hills, the nearer one darker.
    for x in range(W):
        far = int(140 + 14 * ((x / 53.0) % 2 - 1) ** 2 * 2)
        near = int(160 + 10 * (1 - ((x - 120) / 140.0) ** 2))
        for y in range(min(far, H), H):
            pix[y][x] = (70, 54, 86)
        for y in range(max(min(near, H), 0), H):
            pix[y][x] = (36, 28, 52)

    # The name, 6 px per cell, centred in the upper part.
    name, cell, gap = "VISTRL", 6, 6
    width = len(name) * 5 * cell + (len(name) - 1) * gap
    x0, y0 = (W - width) // 2, 36
    for i, ch in enumerate(name):
        for gy, row in enumerate(GLYPHS[ch]):
            for gx, bit in enumerate(row):
                if bit == "1":
                    for y in range(y0 + gy * cell, y0 + (gy + 1) * cell):
                        for x in range(x0 + i * (5 * cell + gap) + gx * cell, x0 + i * (5 * cell + gap) + (gx + 1) * cell):
                            pix[y][x] = (250, 246, 236)

    for x in range(W):
        pix[0][x] = pix[H - 1][x] = (0, 0, 0)
    for y in range(H):
        pix[y][0] = pix[y][W - 1] = (0, 0, 0)

    write_png(os.path.join(OUT, "splash_113.png"), W, H, pix)


if __name__ == "__main__":
    main()
