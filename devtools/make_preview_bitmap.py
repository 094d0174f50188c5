#!/usr/bin/env python3
"""Draws the stand-in preview (bitmap 128) into resources/bitmaps/.

Run from the repository root: python3 devtools/make_preview_bitmap.py
A file that should carry a preview but has none opens as this picture: a
96 x 96 sheet of paper with a turned corner, ruled text lines and a small
landscape, so that it reads as "a document whose picture is not here".
"""
import os

from make_control_bitmaps import OUT, write_png

W, H = 96, 96
BACK = (200, 200, 200)
PAPER = (255, 255, 255)
EDGE = (96, 96, 96)
FOLD = (224, 224, 224)
TEXT = (150, 150, 150)


def main():
    pix = [[BACK for _ in range(W)] for _ in range(H)]
    left, top, right, bottom, corner = 18, 8, 78, 88, 16

    for y in range(top, bottom):
        for x in range(left, right):
            # The turned corner cuts the sheet's upper right along a diagonal.
            if x - (right - corner) > y - top:
                continue
            pix[y][x] = PAPER
    for y in range(top, top + corner):
        for x in range(right - corner, right - corner + (y - top) + 1):
            pix[y][x] = FOLD

    # Outline: left, bottom, right below the fold, top up to the fold, the fold's edges.
    for y in range(top, bottom):
        pix[y][left] = EDGE
    for x in range(left, right):
        pix[bottom - 1][x] = EDGE
    for y in range(top + corner, bottom):
        pix[y][right - 1] = EDGE
    for x in range(left, right - corner + 1):
        pix[top][x] = EDGE
    for i in range(corner):
        pix[top + i][right - corner + i] = EDGE
    for x in range(right - corner, right):
        pix[top + corner - 1][x] = EDGE
    for y in range(top, top + corner):
        pix[y][right - corner] = EDGE

    # A small landscape: sky, hill and sun, framed.
    px0, py0, px1, py1 = 26, 30, 70, 60
    for y in range(py0, py1):
        for x in range(px0, px1):
            hill = py1 - 10 + int(6 * ((x - px0) / (px1 - px0) - 0.5) ** 2 * 4)
            if (x - 60) ** 2 + (y - 38) ** 2 <= 16:
                pix[y][x] = (250, 200, 60)
            elif y >= hill:
                pix[y][x] = (70, 140, 70)
            else:
                pix[y][x] = (120, 170, 230)
    for x in range(px0, px1):
        pix[py0][x] = pix[py1 - 1][x] = EDGE
    for y in range(py0, py1):
        pix[y][px0] = pix[y][px1 - 1] = EDGE

    # Ruled lines of text under the picture.
    for row, length in enumerate((44, 40, 44, 28)):
        y = 66 + row * 5
        for x in range(26, 26 + length):
            pix[y][x] = TEXT

    write_png(os.path.join(OUT, "preview_128.png"), W, H, pix)


if __name__ == "__main__":
    main()
