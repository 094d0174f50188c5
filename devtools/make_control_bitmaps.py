#!/usr/bin/env python3
"""Draws the small pictures of the shared controls into resources/bitmaps/.

Run from the repository root: python3 devtools/make_control_bitmaps.py
Light grey (192, 192, 192) is the transparent colour of every picture.
"""
import math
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


def tip_picture(shape):
    """A 24 x 14 picture of a brush tip shape, black in the middle: 0 round, 1
    square, 6 diamond, 2 horizontal bar, 3 vertical bar, 4 falling diagonal,
    5 rising diagonal (the shapes of the brush tip masks). Narrow enough to
    show whole in the list's closed face."""
    w, h = 24, 14
    pix = canvas(w, h)
    cx, cy, r = w // 2, h // 2, 5
    for y in range(h):
        for x in range(w):
            dx, dy = x - cx, y - cy
            ink = False
            if shape == 0:
                ink = dx * dx + dy * dy <= r * r
            elif shape == 1:
                ink = abs(dx) <= r and abs(dy) <= r
            elif shape == 6:
                ink = abs(dx) + abs(dy) <= r
            elif shape == 2:
                ink = abs(dx) <= 2 * r and dy in (0, 1)
            elif shape == 3:
                ink = abs(dy) <= r + 1 and dx in (0, 1)
            elif shape == 4:
                ink = abs(dy) <= r and dx - dy in (0, 1)
            elif shape == 5:
                ink = abs(dy) <= r and dx + dy in (0, 1)
            if ink:
                pix[y][x] = BLACK
    return w, h, pix


def flyout_mark():
    """A 5 x 5 black triangle filling the bottom-right half: the group has more tools."""
    pix = canvas(5, 5)
    for y in range(5):
        for x in range(5):
            if x + y >= 4:
                pix[y][x] = BLACK
    return 5, 5, pix


# The tool palette's faces: 24 x 23 pictures, one per tool, by face number.
# Each names the family of its tool: (face, family, variant).
FACES = [
    (1023, "view", 0), (1088, "view", 1), (1014, "view", 2),
    (1003, "select", 0), (1076, "select", 1), (1024, "select", 2), (1002, "select", 3), (1072, "wand", 0),
    (1013, "eraser", 0), (1097, "eraser", 1), (1098, "eraser", 2),
    (1016, "dropper", 0),
    (1011, "brush", 0), (1090, "brush", 1),
    (1077, "pencil", 0), (1091, "pencil", 1), (1092, "pencil", 2), (1093, "pencil", 3), (1094, "pencil", 4),
    (1095, "spray", 0), (1068, "spray", 1),
    (1096, "fill", 0), (1131, "fill", 1),
    (1099, "text", 0),
    (1100, "shape", 0), (1101, "shape", 1), (1102, "shape", 2), (1103, "shape", 3), (1104, "shape", 4),
    (1105, "shape", 5), (1106, "shape", 6),
    (1089, "retouch", 0), (1052, "retouch", 1), (1063, "retouch", 2), (1050, "retouch", 3), (1066, "retouch", 4),
    (1055, "retouch", 5),
    (1065, "clone", 0),
]


def line(pix, x0, y0, x1, y1, colour):
    steps = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(steps + 1):
        pix[y0 + (y1 - y0) * i // steps][x0 + (x1 - x0) * i // steps] = colour


def dashed(pix, points, closed=True):
    """A marching outline through the points: every other pixel black."""
    n = len(points)
    k = 0
    for i in range(n if closed else n - 1):
        x0, y0 = points[i]
        x1, y1 = points[(i + 1) % n]
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for j in range(steps):
            if k % 2 == 0:
                pix[y0 + (y1 - y0) * j // steps][x0 + (x1 - x0) * j // steps] = BLACK
            k += 1


def disc(pix, cx, cy, r, colour):
    for y in range(cy - r, cy + r + 1):
        for x in range(cx - r, cx + r + 1):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                pix[y][x] = colour


def thick(pix, x0, y0, x1, y1, colour, width):
    """A line drawn `width` pixels wide across its slope."""
    for d in range(width):
        line(pix, x0 + d, y0, x1 + d, y1, colour)


# Each tool of a group gets a picture of its own shape, not only its colour.
WOOD = (160, 96, 32)
GREY = (160, 160, 160)


def select_face(pix, variant):
    if variant == 0:    # rectangle
        dashed(pix, ((3, 4), (20, 4), (20, 18), (3, 18)))
    elif variant == 1:  # ellipse
        pts = [(int(round(11.5 + 8.5 * math.cos(a * math.pi / 24))), int(round(11 + 7 * math.sin(a * math.pi / 24))))
               for a in range(48)]
        dashed(pix, pts)
    elif variant == 2:  # freehand
        dashed(pix, ((4, 10), (7, 5), (13, 6), (19, 4), (20, 11), (16, 15), (18, 19), (10, 18), (5, 16)))
    else:               # polygon: straight edges with corner points
        pts = ((4, 17), (6, 5), (15, 4), (20, 11), (13, 19))
        dashed(pix, pts)
        for x, y in pts:
            rect(pix, x - 1, y - 1, x + 1, y + 1, BLACK)


def brush_face(pix, variant):
    if variant == 0:    # paintbrush: a wooden handle, a broad tip of paint
        thick(pix, 10, 14, 19, 4, WOOD, 2)
        rect(pix, 8, 14, 11, 16, GREY)
        for y, (x0, x1) in enumerate(((5, 10), (4, 9), (4, 8), (4, 7), (5, 6))):
            rect(pix, x0, 16 + y, x1, 17 + y, (0, 0, 128))
    else:               # pen: a thin body and a fine nib
        thick(pix, 9, 13, 19, 3, BLACK, 2)
        line(pix, 5, 18, 9, 14, (0, 0, 128))
        pix[19][4] = (0, 0, 128)


def pencil_face(pix, variant):
    if variant == 0:    # pencil: yellow body, wooden cone, black point
        thick(pix, 9, 14, 19, 4, (230, 200, 0), 3)
        line(pix, 6, 17, 9, 14, WOOD)
        line(pix, 7, 17, 10, 14, WOOD)
        pix[18][5] = BLACK
    elif variant == 1:  # charcoal: a short black stick with a smudge
        thick(pix, 9, 13, 16, 6, BLACK, 4)
        for x, y in ((4, 18), (6, 19), (5, 17), (8, 18)):
            pix[y][x] = DARK
    elif variant == 2:  # chalk: a white stick outlined, a dusty line
        for d in range(4):
            line(pix, 9 + d, 13, 16 + d, 6, WHITE)
        line(pix, 8, 13, 15, 6, BLACK)
        line(pix, 13, 13, 20, 6, BLACK)
        for x in range(4, 12, 2):
            pix[19][x] = WHITE
    elif variant == 3:  # marker: a thick body, a broad felt tip
        thick(pix, 10, 12, 18, 4, DARK, 4)
        rect(pix, 5, 14, 10, 18, (200, 0, 0))
    else:               # crayon: an upright stick in its paper band, pointed on top
        rect(pix, 9, 9, 15, 20, (0, 128, 0))
        rect(pix, 9, 12, 15, 17, WHITE)
        rect(pix, 10, 7, 14, 9, (0, 128, 0))
        rect(pix, 11, 5, 13, 7, (0, 128, 0))


def spray_face(pix, variant):
    if variant == 0:    # airbrush: a slim gun and a soft cone of dots
        rect(pix, 12, 9, 20, 12, DARK)
        rect(pix, 17, 12, 19, 18, DARK)
        for x, y in ((9, 10), (7, 8), (7, 12), (5, 6), (5, 10), (5, 14), (3, 9), (3, 12)):
            pix[y][x] = BLACK
    else:               # spray can: a can with its nozzle, a wide spray
        rect(pix, 12, 8, 19, 20, (0, 0, 128))
        rect(pix, 14, 5, 17, 8, DARK)
        for x, y in ((10, 6), (8, 4), (8, 8), (6, 3), (6, 6), (6, 9), (4, 4), (4, 8), (3, 6)):
            pix[y][x] = BLACK


def eraser_face(pix, variant):
    # A block, white for the eraser, half coloured for the colour eraser, and
    # a bottle for the whiteout.
    if variant == 2:
        rect(pix, 8, 8, 16, 20, WHITE)
        rect(pix, 8, 8, 16, 9, BLACK)
        rect(pix, 8, 19, 16, 20, BLACK)
        rect(pix, 8, 8, 9, 20, BLACK)
        rect(pix, 15, 8, 16, 20, BLACK)
        rect(pix, 10, 4, 14, 8, BLACK)
        return
    rect(pix, 5, 9, 19, 16, WHITE)
    rect(pix, 5, 9, 19, 10, BLACK)
    rect(pix, 5, 15, 19, 16, BLACK)
    rect(pix, 5, 9, 6, 16, BLACK)
    rect(pix, 18, 9, 19, 16, BLACK)
    if variant == 1:
        rect(pix, 6, 10, 12, 15, (200, 0, 0))
        line(pix, 3, 20, 20, 20, (200, 0, 0))


def retouch_face(pix, variant):
    # The retouching brushes: a small brush over what it does to the picture.
    rect(pix, 15, 3, 18, 10, WOOD)
    rect(pix, 14, 10, 19, 13, GREY)
    if variant == 0:    # contrast: half black, half white
        rect(pix, 3, 12, 8, 20, BLACK)
        rect(pix, 8, 12, 13, 20, WHITE)
    elif variant == 1:  # lighten: a sun
        disc(pix, 8, 16, 3, (255, 230, 0))
        for x, y in ((8, 11), (8, 21), (3, 16), (13, 16)):
            pix[y][x] = (255, 230, 0)
    elif variant == 2:  # darken: a dark drop
        disc(pix, 8, 17, 3, (0, 0, 80))
        line(pix, 8, 11, 8, 14, (0, 0, 80))
    elif variant == 3:  # smooth: a soft wave
        for x in range(3, 14):
            y = 16 + int(round(2 * math.sin((x - 3) / 1.8)))
            pix[y][x] = BLACK
    elif variant == 4:  # sharpen: a jagged line
        pts = ((3, 19), (5, 13), (7, 19), (9, 13), (11, 19), (13, 13))
        for i in range(len(pts) - 1):
            line(pix, pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1], BLACK)
    else:               # smudge: a smear drawn out to the left
        for d in range(4):
            line(pix, 3, 15 + d, 12, 15 + d, (128 + 30 * d, 128 + 30 * d, 128 + 30 * d))


SKIN = (250, 214, 170)
GLASS = (200, 228, 255)


def outline(pix, inside, colour=BLACK):
    """Fills the pixels of the shape and draws its edge: a pixel of the shape
    next to one outside it (or to the picture's border) is drawn in `colour`."""
    h, w = len(pix), len(pix[0])
    for y in range(h):
        for x in range(w):
            if not inside(x, y):
                continue
            edge = any(not (0 <= x + dx < w and 0 <= y + dy < h) or not inside(x + dx, y + dy)
                       for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            pix[y][x] = colour if edge else pix[y][x]


def view_face(pix, variant):
    if variant == 0:    # zoom: a magnifying glass over a plus, its handle down to the right
        for y in range(23):
            for x in range(24):
                d = math.hypot(x - 9, y - 9)
                if d <= 5.2:
                    pix[y][x] = GLASS
                elif d <= 7.2:
                    pix[y][x] = BLACK
        rect(pix, 6, 8, 13, 10, BLACK)
        rect(pix, 8, 6, 10, 13, BLACK)
        thick(pix, 13, 14, 19, 20, BLACK, 3)
        line(pix, 14, 14, 20, 20, WOOD)
    elif variant == 1:  # locator: cross hairs on a ring, a red point where they meet
        for y in range(23):
            for x in range(24):
                if 6.5 <= math.hypot(x - 11, y - 11) <= 7.5:
                    pix[y][x] = BLACK
        for k in list(range(1, 9)) + list(range(14, 22)):
            pix[11][k] = BLACK
            pix[k][11] = BLACK
        rect(pix, 10, 10, 13, 13, (220, 0, 0))
    else:               # hand: an open hand, four fingers and a thumb, to pull the picture by
        fingers = ((5, 5), (8, 3), (11, 2), (14, 4))  # left column and top row of each, side by side

        def inside(x, y):
            for left, top in fingers:
                if left <= x <= left + 3 and top <= y <= 12:
                    return not (y == top and x in (left, left + 3))  # rounded tips
            if 5 <= x <= 17 and 11 <= y <= 19:
                return not (y == 19 and x in (5, 17))
            # The thumb: a bar rising to the left from the palm.
            return 1 <= x <= 6 and abs((y - 9) - (x - 1)) <= 2 and y <= 16
        for y in range(23):
            for x in range(24):
                if inside(x, y):
                    pix[y][x] = SKIN
        outline(pix, inside)
        # The lines between the fingers, down to the palm.
        for left, top in fingers[1:]:
            for y in range(max(top, 5), 12):
                pix[y][left] = BLACK


def face(family, variant):
    w, h = 24, 23
    pix = canvas(w, h)
    if family == "view":
        view_face(pix, variant)
    elif family == "wand":
        for x in range(3, 21, 2):
            pix[4][x] = BLACK
            pix[18][x] = BLACK
        for y in range(4, 19, 2):
            pix[y][3] = BLACK
            pix[y][20] = BLACK
        line(pix, 6, 16, 16, 6, BLACK)
        rect(pix, 15, 4, 19, 8, (255, 255, 0))
    elif family == "select":
        select_face(pix, variant)
    elif family == "eraser":
        eraser_face(pix, variant)
    elif family == "dropper":
        line(pix, 5, 18, 15, 8, BLACK)
        rect(pix, 14, 4, 19, 9, BLACK)
    elif family == "brush":
        brush_face(pix, variant)
    elif family == "pencil":
        pencil_face(pix, variant)
    elif family == "spray":
        spray_face(pix, variant)
    elif family == "fill":
        if variant == 0:
            rect(pix, 6, 8, 16, 18, DARK)
            rect(pix, 16, 12, 19, 19, (0, 0, 255))
        else:
            for x in range(4, 20):
                t = (x - 4) * 255 // 15
                rect(pix, x, 5, x + 1, 18, (t, t, t))
    elif family == "text":
        rect(pix, 6, 4, 18, 6, BLACK)
        rect(pix, 11, 4, 13, 19, BLACK)
    elif family == "shape":
        if variant in (0, 1):
            rect(pix, 4, 5, 20, 6, BLACK)
            rect(pix, 4, 17, 20, 18, BLACK)
            rect(pix, 4, 5, 5, 18, BLACK)
            rect(pix, 19, 5, 20, 18, BLACK)
            if variant == 1:
                for x, y in ((4, 5), (19, 5), (4, 17), (19, 17)):
                    pix[y][x] = KEY
        elif variant == 2:
            for y in range(4, 19):
                half = int((1 - ((y - 11.5) / 7.5) ** 2) ** 0.5 * 8)
                pix[y][12 - half] = BLACK
                pix[y][11 + half] = BLACK
        elif variant in (3, 4):
            points = ((12, 3), (20, 10), (17, 19), (7, 19), (4, 10)) if variant == 3 else ((4, 18), (8, 4), (19, 9), (14, 19))
            for i, (x0, y0) in enumerate(points):
                x1, y1 = points[(i + 1) % len(points)]
                line(pix, x0, y0, x1, y1, BLACK)
        elif variant == 5:
            line(pix, 4, 18, 19, 5, BLACK)
        else:
            for x in range(4, 20):
                y = 11 + int(6 * ((x - 12) / 8.0) ** 3)
                pix[y][x] = BLACK
    elif family == "retouch":
        retouch_face(pix, variant)
    elif family == "clone":
        rect(pix, 4, 4, 12, 12, DARK)
        rect(pix, 12, 11, 20, 19, DARK)
        line(pix, 8, 8, 16, 15, BLACK)
    return w, h, pix


def status_strip(kind):
    """Four 15 x 15 pictures of the status bar's picture pane: none, line,
    rectangle and ellipse; the second list draws them in colour."""
    w, h = 15, 15
    pix = canvas(w * 4, h)
    colour = BLACK if kind == 0 else (0, 0, 128)
    line(pix, 15 + 2, 12, 15 + 12, 2, colour)
    rect(pix, 30 + 2, 3, 30 + 13, 4, colour)
    rect(pix, 30 + 2, 11, 30 + 13, 12, colour)
    rect(pix, 30 + 2, 3, 30 + 3, 12, colour)
    rect(pix, 30 + 12, 3, 30 + 13, 12, colour)
    for y in range(2, 13):
        half = int((1 - ((y - 7) / 5.5) ** 2) ** 0.5 * 5)
        pix[y][45 + 7 - half] = colour
        pix[y][45 + 7 + half] = colour
    return w * 4, h, pix


def settings_button(kind):
    """The two settings buttons' 10 x 10 pictures: restore (arrow out of a box)
    and save (arrow into it)."""
    pix = canvas(10, 10)
    rect(pix, 1, 6, 9, 7, BLACK)
    rect(pix, 1, 6, 2, 10, BLACK)
    rect(pix, 8, 6, 9, 10, BLACK)
    rect(pix, 1, 9, 9, 10, BLACK)
    rect(pix, 4, 0, 6, 6, (0, 0, 128))
    if kind == 0:
        pix[1][3] = (0, 0, 128)
        pix[1][6] = (0, 0, 128)
    else:
        pix[4][3] = (0, 0, 128)
        pix[4][6] = (0, 0, 128)
    return 10, 10, pix


def slider_thumb():
    """The bitmap slider's 11 x 14 thumb: an upward arrow over a four-row base,
    dark grey with a white edge on the left and a black one on the right."""
    w, h = 11, 14
    pix = canvas(w, h)
    half = w // 2
    slope = h - 4
    for y in range(h):
        reach = half if y >= slope else (y + 1) * half // slope
        for x in range(half - reach, half + reach + 1):
            pix[y][x] = DARK
        pix[y][half - reach] = WHITE
        pix[y][half + reach] = BLACK
    for x in range(w):
        pix[h - 1][x] = BLACK
    pix[h - 1][0] = WHITE
    return w, h, pix


def paste_picture():
    """The paste controls' 24 x 24 picture: a clipboard holding a sheet with a
    smaller picture pasted over it."""
    w, h = 24, 24
    pix = canvas(w, h)
    board = (128, 64, 0)
    rect(pix, 3, 3, 19, 22, board)
    rect(pix, 8, 1, 14, 5, DARK)
    rect(pix, 5, 6, 17, 20, WHITE)
    for y in (9, 12, 15):
        rect(pix, 7, y, 15, y + 1, DARK)
    rect(pix, 12, 11, 22, 21, BLACK)
    rect(pix, 13, 12, 21, 20, (0, 0, 255))
    rect(pix, 15, 14, 19, 18, (255, 255, 0))
    return w, h, pix


def main():
    os.makedirs(OUT, exist_ok=True)
    for number, family, variant in FACES:
        w, h, pix = face(family, variant)
        write_png(os.path.join(OUT, "face_%d.png" % number), w, h, pix)
    for kind, number in enumerate((1412, 1411)):
        w, h, pix = status_strip(kind)
        write_png(os.path.join(OUT, "status_%d.png" % number), w, h, pix)
    for kind, number in enumerate((524, 525)):
        w, h, pix = settings_button(kind)
        write_png(os.path.join(OUT, "settings_%d.png" % number), w, h, pix)
    # The brush-shape list's pictures by list position (139, 1082, 1130,
    # 1083, 1084, 1086, 1085), each the tip shape its entry carries.
    for shape, number in zip((0, 1, 6, 2, 3, 4, 5), (139, 1082, 1130, 1083, 1084, 1086, 1085)):
        w, h, pix = tip_picture(shape)
        write_png(os.path.join(OUT, "mode_%d.png" % number), w, h, pix)
    # The shared icon strip (image_ops_1134.png) is the effect gallery's: see
    # devtools/make_paint_data.py.
    w, h, pix = flyout_mark()
    write_png(os.path.join(OUT, "flyout_mark_540.png"), w, h, pix)
    w, h, pix = slider_thumb()
    write_png(os.path.join(OUT, "slider_thumb_1009.png"), w, h, pix)
    w, h, pix = paste_picture()
    write_png(os.path.join(OUT, "paste_4130.png"), w, h, pix)


if __name__ == "__main__":
    main()
