#!/usr/bin/env python3
"""Draws the picture strip of the main frame's tool bar into resources/bitmaps/.

Run from the repository root: python3 devtools/make_frame_bitmaps.py
Eighteen 16 x 15 pictures, in the product tool bar's button order: new, open,
save, print, cut, copy, paste, undo, redo, full-colour display, mask display,
automatic fix, straighten, crop to content, levels, colour balance, sharpen,
unsharp mask. Light grey (192, 192, 192) is the transparent colour.
"""
import os

from make_control_bitmaps import BLACK, DARK, KEY, OUT, WHITE, canvas, rect, write_png

W, H = 16, 15
YELLOW = (255, 255, 0)
BLUE = (0, 0, 128)


def outline(pix, ox, x0, y0, x1, y1, fill):
    rect(pix, ox + x0, y0, ox + x1, y1, BLACK)
    rect(pix, ox + x0 + 1, y0 + 1, ox + x1 - 1, y1 - 1, fill)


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


RED = (255, 0, 0)
GREEN = (0, 160, 0)


def pixel_line(pix, ox, x0, y0, x1, y1, colour):
    steps = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(steps + 1):
        pix[y0 + (y1 - y0) * i // steps][ox + x0 + (x1 - x0) * i // steps] = colour


def draw_cut(pix, ox):
    pixel_line(pix, ox, 4, 1, 9, 9, BLACK)
    pixel_line(pix, ox, 11, 1, 6, 9, BLACK)
    outline(pix, ox, 2, 9, 7, 14, WHITE)
    outline(pix, ox, 9, 9, 14, 14, WHITE)


def draw_copy(pix, ox):
    outline(pix, ox, 1, 1, 9, 10, WHITE)
    outline(pix, ox, 6, 4, 14, 14, WHITE)


def draw_paste(pix, ox):
    outline(pix, ox, 2, 2, 12, 14, (128, 64, 0))
    rect(pix, ox + 5, 1, ox + 9, 4, DARK)
    outline(pix, ox, 7, 6, 15, 14, WHITE)


def draw_arrow(pix, ox, back):
    for i in range(8):
        x = 3 + i if back else 12 - i
        pix[5][ox + x] = BLUE
    for d in range(1, 4):
        x = 3 + d if back else 12 - d
        pix[5 - d][ox + x] = BLUE
        pix[5 + d][ox + x] = BLUE
    x = 11 if back else 4
    rect(pix, ox + x, 5, ox + x + 1, 12, BLUE)


def draw_undo(pix, ox):
    draw_arrow(pix, ox, True)


def draw_redo(pix, ox):
    draw_arrow(pix, ox, False)


def draw_colour_display(pix, ox):
    rect(pix, ox + 1, 2, ox + 6, 13, RED)
    rect(pix, ox + 6, 2, ox + 11, 13, GREEN)
    rect(pix, ox + 11, 2, ox + 15, 13, BLUE)


def draw_mask_display(pix, ox):
    rect(pix, ox + 1, 2, ox + 15, 13, DARK)
    rect(pix, ox + 4, 5, ox + 12, 10, RED)


def draw_auto_fix(pix, ox):
    pixel_line(pix, ox, 2, 13, 10, 5, BLACK)
    for x, y in ((11, 1), (13, 3), (14, 6), (9, 2), (12, 5)):
        pix[y][ox + x] = YELLOW if (x + y) % 2 else BLUE


def draw_straighten(pix, ox):
    pixel_line(pix, ox, 2, 10, 10, 2, BLACK)
    pixel_line(pix, ox, 10, 2, 14, 6, BLACK)
    pixel_line(pix, ox, 14, 6, 6, 14, BLACK)
    pixel_line(pix, ox, 6, 14, 2, 10, BLACK)


def draw_crop(pix, ox):
    rect(pix, ox + 4, 0, ox + 5, 11, BLACK)
    rect(pix, ox + 1, 10, ox + 12, 11, BLACK)
    rect(pix, ox + 11, 4, ox + 12, 15, BLACK)
    rect(pix, ox + 4, 4, ox + 15, 5, BLACK)


def draw_levels(pix, ox):
    for x, h in enumerate((2, 4, 7, 10, 12, 9, 6, 8, 11, 7, 4, 3, 2, 1)):
        rect(pix, ox + 1 + x, 14 - h, ox + 2 + x, 14, BLACK)


def draw_colour_balance(pix, ox):
    rect(pix, ox + 2, 5, ox + 5, 14, RED)
    rect(pix, ox + 6, 2, ox + 9, 14, GREEN)
    rect(pix, ox + 10, 8, ox + 13, 14, BLUE)


def draw_sharpen(pix, ox):
    for y in range(2, 14):
        half = (y - 2) // 2
        rect(pix, ox + 8 - half, y, ox + 8 + half + 1, y + 1, BLACK)


def draw_unsharp(pix, ox):
    for y in range(4, 14):
        half = (y - 4) // 3
        rect(pix, ox + 4 - half, y, ox + 4 + half + 1, y + 1, DARK)
        rect(pix, ox + 11 - half, y, ox + 11 + half + 1, y + 1, BLACK)


def main():
    os.makedirs(OUT, exist_ok=True)
    drawers = (draw_page, draw_folder, draw_disk, draw_printer, draw_cut, draw_copy, draw_paste, draw_undo,
               draw_redo, draw_colour_display, draw_mask_display, draw_auto_fix, draw_straighten, draw_crop,
               draw_levels, draw_colour_balance, draw_sharpen, draw_unsharp)
    pix = canvas(W * len(drawers), H, KEY)
    for i, draw in enumerate(drawers):
        draw(pix, i * W)
    write_png(os.path.join(OUT, "main_toolbar_2.png"), W * len(drawers), H, pix)


if __name__ == "__main__":
    main()
