#!/usr/bin/env python3
"""Draws the picture strip of the main frame's base tool bar into resources/bitmaps/.

Run from the repository root: python3 devtools/make_frame_bitmaps.py
Seven 16 x 15 pictures, in button order: new window, new, open, save, print,
browse, help. Light grey (192, 192, 192) is the transparent colour.
"""
import os

from make_control_bitmaps import BLACK, DARK, KEY, OUT, WHITE, canvas, rect, write_png

W, H = 16, 15
YELLOW = (255, 255, 0)
BLUE = (0, 0, 128)


def outline(pix, ox, x0, y0, x1, y1, fill):
    rect(pix, ox + x0, y0, ox + x1, y1, BLACK)
    rect(pix, ox + x0 + 1, y0 + 1, ox + x1 - 1, y1 - 1, fill)


def draw_window(pix, ox):
    outline(pix, ox, 1, 2, 15, 13, WHITE)
    rect(pix, ox + 2, 3, ox + 14, 5, BLUE)


def draw_page(pix, ox):
    outline(pix, ox, 3, 1, 13, 14, WHITE)
    rect(pix, ox + 10, 1, ox + 13, 4, DARK)


def draw_folder(pix, ox):
    outline(pix, ox, 1, 4, 15, 13, YELLOW)
    rect(pix, ox + 1, 3, ox + 7, 4, BLACK)


def draw_disk(pix, ox):
    outline(pix, ox, 1, 1, 15, 14, DARK)
    rect(pix, ox + 4, 2, ox + 12, 7, WHITE)
    rect(pix, ox + 5, 9, ox + 11, 13, BLACK)


def draw_printer(pix, ox):
    outline(pix, ox, 4, 1, 12, 7, WHITE)
    outline(pix, ox, 1, 6, 15, 13, DARK)
    rect(pix, ox + 11, 8, ox + 13, 9, (0, 255, 0))


def draw_browse(pix, ox):
    for i, (x, y) in enumerate(((1, 1), (8, 1), (1, 8), (8, 8))):
        outline(pix, ox, x, y, x + 7, y + 6, WHITE if i % 3 == 0 else DARK)


def draw_help(pix, ox):
    outline(pix, ox, 3, 1, 13, 14, WHITE)
    rect(pix, ox + 6, 3, ox + 10, 4, BLUE)
    rect(pix, ox + 9, 4, ox + 10, 7, BLUE)
    rect(pix, ox + 7, 7, ox + 9, 9, BLUE)
    rect(pix, ox + 7, 10, ox + 9, 12, BLUE)


def main():
    os.makedirs(OUT, exist_ok=True)
    drawers = (draw_window, draw_page, draw_folder, draw_disk, draw_printer, draw_browse, draw_help)
    pix = canvas(W * len(drawers), H, KEY)
    for i, draw in enumerate(drawers):
        draw(pix, i * W)
    write_png(os.path.join(OUT, "main_toolbar_2.png"), W * len(drawers), H, pix)


if __name__ == "__main__":
    main()
