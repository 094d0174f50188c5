#!/usr/bin/env python3
"""Draws the program's icon (bitmap 3) into resources/bitmaps/.

Run from the repository root: python3 devtools/make_program_icon.py
A 32 x 32 picture: a framed photograph of hills under a low sun, the look of
the splash picture. Light grey (192, 192, 192) is the transparent colour.
"""
import os

from make_control_bitmaps import BLACK, KEY, OUT, WHITE, canvas, rect, write_png

W, H = 32, 32


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def main():
    pix = canvas(W, H, KEY)
    # The frame: black edge, white mount.
    rect(pix, 1, 3, 31, 29, BLACK)
    rect(pix, 2, 4, 30, 28, WHITE)
    top, horizon = (24, 32, 88), (236, 150, 84)
    for y in range(6, 26):
        colour = mix(top, horizon, (y - 6) / 19)
        rect(pix, 4, y, 28, y + 1, colour)
    # The sun, low over the hills.
    for y in range(13, 20):
        for x in range(17, 24):
            if (x - 20) ** 2 + (y - 16) ** 2 <= 9:
                pix[y][x] = (255, 222, 120)
    # Two hills.
    for x in range(4, 28):
        far = 20 - int(3 * (1 - ((x - 10) / 9) ** 2)) if abs(x - 10) <= 9 else 20
        near = 22 - int(3 * (1 - ((x - 21) / 8) ** 2)) if abs(x - 21) <= 8 else 22
        for y in range(far, 26):
            pix[y][x] = (52, 84, 60)
        for y in range(near, 26):
            pix[y][x] = (30, 58, 40)
    write_png(os.path.join(OUT, "program_icon_3.png"), W, H, pix)


if __name__ == "__main__":
    main()
