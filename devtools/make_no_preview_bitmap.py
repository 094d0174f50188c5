#!/usr/bin/env python3
"""Draws the "no preview" picture (bitmap 16002) into resources/bitmaps/.

Run from the repository root: python3 devtools/make_no_preview_bitmap.py
A 64 x 64 picture for a file that has no thumbnail: a blank sheet with a
folded corner on the button face, crossed by a grey diagonal.
"""
import os

from make_control_bitmaps import OUT, write_png

SIDE = 64
FACE = (192, 192, 192)
PAPER = (255, 255, 255)
EDGE = (128, 128, 128)
FOLD = (224, 224, 224)


def main():
    pix = [[FACE for _ in range(SIDE)] for _ in range(SIDE)]
    left, top, right, bottom, fold = 14, 8, 50, 56, 10
    for y in range(top, bottom):
        for x in range(left, right):
            in_fold = x >= right - fold and y < top + fold
            if in_fold and (x - (right - fold)) > (y - top):
                continue  # the corner folded away
            pix[y][x] = FOLD if in_fold else PAPER
    # The sheet's outline and the fold's edge.
    for x in range(left, right - fold + 1):
        pix[top][x] = EDGE
    for x in range(left, right):
        pix[bottom - 1][x] = EDGE
    for y in range(top, bottom):
        pix[y][left] = EDGE
    for y in range(top + fold, bottom):
        pix[y][right - 1] = EDGE
    for i in range(fold):
        pix[top + i][right - fold + i] = EDGE
        pix[top + fold - 1][right - fold + i] = EDGE
        pix[top + i][right - fold] = EDGE
    # The diagonal that says "no picture".
    for i in range(4, 36):
        x, y = left + i, top + 6 + i
        if y < bottom - 2:
            pix[y][x] = EDGE
            pix[y][x + 1] = EDGE
    write_png(os.path.join(OUT, "no_preview_16002.png"), SIDE, SIDE, pix)


if __name__ == "__main__":
    main()
