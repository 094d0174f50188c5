#!/usr/bin/env python3
"""Draws the pictures the painting tools and the effect gallery ship with.

Run from the repository root: python3 devtools/make_paint_data.py
Writes
  resources/papers/*.pcx          the paper textures, one for each name of the
                                  paper texture dialog (8-bit grey, 128 x 128,
                                  seamless), under the base names the resource
                                  library gives them;
  resources/tiles/*.bmp           a few fill patterns (24-bit, seamless);
  resources/bitmaps/image_ops_1134.png
                                  the effect gallery's icon strip: 41 pictures
                                  of 24 x 23, each the same small landscape
                                  with the effect it stands for applied.
The pictures are drawn from fixed seeds, so running the script again writes
the same bytes. Light grey (192, 192, 192) is the icon strip's transparent
colour: no icon pixel takes it.
"""
import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_control_bitmaps import write_png  # noqa: E402  (the generated pictures' one PNG writer)

PAPERS = os.path.join("resources", "papers")
TILES = os.path.join("resources", "tiles")
ICONS = os.path.join("resources", "bitmaps", "image_ops_1134.png")
SIDE = 128

# ---- writers ---------------------------------------------------------------------------------


def write_pcx(path, width, height, grey):
    """An 8-bit, one-plane, run-length PCX with a grey palette."""
    header = struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, width - 1, height - 1, 72, 72)
    header += bytes(48)                       # 16-colour palette, unused
    header += struct.pack("<BBHH", 0, 1, width + (width & 1), 1)  # reserved, planes, bytes a line, palette info
    header += bytes(128 - len(header))
    body = bytearray()
    for y in range(height):
        row = grey[y * width:(y + 1) * width] + ([0] if width & 1 else [])
        x = 0
        while x < len(row):
            run = 1
            while x + run < len(row) and run < 63 and row[x + run] == row[x]:
                run += 1
            if run > 1 or row[x] >= 0xC0:
                body += bytes((0xC0 | run, row[x]))
            else:
                body.append(row[x])
            x += run
    palette = bytearray([12])
    for i in range(256):
        palette += bytes((i, i, i))
    with open(path, "wb") as f:
        f.write(header + bytes(body) + bytes(palette))


def write_bmp(path, width, height, rgb):
    """A 24-bit bottom-up BMP."""
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(height - 1, -1, -1):
        for x in range(width):
            r, g, b = rgb[y * width + x]
            pixels += bytes((b, g, r))
        pixels += bytes(stride - width * 3)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(head + info + pixels)


# ---- seamless noise --------------------------------------------------------------------------


def clamp(v, low=0, high=255):
    return low if v < low else high if v > high else int(v)


def lattice(rng, across, down):
    return [[rng.random() for _ in range(across)] for _ in range(down)]


def smooth(t):
    return t * t * (3 - 2 * t)


def value_noise(rng, cells, side=SIDE, down=None):
    """Noise of `cells` lattice points across and `down` (as many) down, wrapping at the edges."""
    down = down or cells
    grid = lattice(rng, cells, down)
    out = [0.0] * (side * side)
    for y in range(side):
        fy = y * down / side
        y0 = int(fy)
        ty = smooth(fy - y0)
        for x in range(side):
            fx = x * cells / side
            x0 = int(fx)
            tx = smooth(fx - x0)
            a = grid[y0 % down][x0 % cells]
            b = grid[y0 % down][(x0 + 1) % cells]
            c = grid[(y0 + 1) % down][x0 % cells]
            d = grid[(y0 + 1) % down][(x0 + 1) % cells]
            out[y * side + x] = (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty
    return out


def fractal(rng, octaves, base=4, side=SIDE):
    total = [0.0] * (side * side)
    weight = 1.0
    norm = 0.0
    cells = base
    for _ in range(octaves):
        layer = value_noise(rng, cells, side)
        for i, v in enumerate(layer):
            total[i] += v * weight
        norm += weight
        weight *= 0.5
        cells *= 2
    return [v / norm for v in total]


def stretch(values, low, high):
    """Spreads the values over low..high."""
    lo, hi = min(values), max(values)
    span = (hi - lo) or 1.0
    return [clamp(low + (v - lo) * (high - low) / span) for v in values]


def blur(values, side=SIDE, radius=1):
    out = [0.0] * len(values)
    n = (2 * radius + 1) ** 2
    for y in range(side):
        for x in range(side):
            s = 0.0
            for dy in range(-radius, radius + 1):
                row = ((y + dy) % side) * side
                for dx in range(-radius, radius + 1):
                    s += values[row + (x + dx) % side]
            out[y * side + x] = s / n
    return out


def fibres(rng, count, length, side=SIDE, strength=1.0, straight=0.15):
    """Short wandering strokes, wrapping at the edges."""
    out = [0.0] * (side * side)
    for _ in range(count):
        x, y = rng.random() * side, rng.random() * side
        angle = rng.random() * math.pi * 2
        for _ in range(length):
            out[(int(y) % side) * side + int(x) % side] += strength
            angle += (rng.random() - 0.5) * straight
            x += math.cos(angle)
            y += math.sin(angle)
    return out


def mix(*layers):
    """Weighted sums of layers: mix((w, layer), ...)."""
    out = [0.0] * len(layers[0][1])
    for w, layer in layers:
        for i, v in enumerate(layer):
            out[i] += w * v
    return out


def from_function(f, side=SIDE):
    return [f(x, y) for y in range(side) for x in range(side)]


# ---- the paper textures -----------------------------------------------------------------------


def weave(period, rng, slub=0.0):
    """Over-and-under threads: each thread bright along its middle, dark at its edges."""
    noise = value_noise(rng, 16) if slub else None

    def f(x, y):
        cx, cy = x % period, y % period
        over = ((x // period) + (y // period)) % 2 == 0
        across = math.sin(math.pi * (cy + 0.5) / period)
        down = math.sin(math.pi * (cx + 0.5) / period)
        v = across if over else down
        if slub:
            v *= 1 - slub + slub * noise[y * SIDE + x] * 2
        return v
    return from_function(f)


def cells(rng, count, side=SIDE):
    """Distances to the nearest and second nearest of seeded points, wrapping."""
    points = [(rng.random() * side, rng.random() * side) for _ in range(count)]
    nearest, second, owner = [], [], []
    for y in range(side):
        for x in range(side):
            best = [1e9, 1e9]
            who = 0
            for i, (px, py) in enumerate(points):
                dx = abs(x - px)
                dy = abs(y - py)
                dx = min(dx, side - dx)
                dy = min(dy, side - dy)
                d = math.hypot(dx, dy)
                if d < best[0]:
                    best = [d, best[0]]
                    who = i
                elif d < best[1]:
                    best[1] = d
            nearest.append(best[0])
            second.append(best[1])
            owner.append(who)
    return nearest, second, owner


def paper_textures():
    """(file base name, grey pixels) for the 21 papers, in the dialog's order."""
    papers = []
    rng = random.Random(7251)

    papers.append(("canvas", stretch(mix((1, weave(8, rng)), (0.25, fractal(rng, 3, 8))), 20, 250)))
    papers.append(("fcanvas", stretch(mix((1, weave(4, rng)), (0.2, fractal(rng, 3, 16))), 30, 240)))
    papers.append(("burlap", stretch(mix((1, weave(16, rng, slub=0.5)), (0.35, fractal(rng, 4, 8))), 0, 255)))
    papers.append(("cotton", stretch(blur(fractal(rng, 3, 32)), 60, 220)))
    linen = from_function(lambda x, y: 0.5 + 0.5 * math.sin(math.pi * x / 2) * math.sin(math.pi * y / 3))
    papers.append(("linen", stretch(mix((1, linen), (0.8, value_noise(rng, 32)), (0.6, value_noise(rng, 8))), 30, 230)))
    papers.append(("felt", stretch(blur(mix((1, fibres(rng, 900, 14, straight=0.8)), (2, fractal(rng, 2, 16)))), 20, 240)))
    papers.append(("rough", stretch(fractal(rng, 5, 4), 0, 255)))
    papers.append(("smooth", stretch(fractal(rng, 2, 32), 90, 170)))
    papers.append(("watercol", stretch(mix((1, fractal(rng, 2, 4)), (0.4, fractal(rng, 2, 32))), 10, 250)))
    parchment = mix((1, fractal(rng, 3, 2)), (0.15, fibres(rng, 300, 30)))
    papers.append(("parchmnt", stretch(blur(parchment), 40, 220)))
    papers.append(("newsprnt", stretch(mix((1, value_noise(rng, 64)), (0.3, fibres(rng, 500, 6))), 50, 210)))
    papers.append(("cardbord", stretch(mix(
        (1, from_function(lambda x, y: math.sin(2 * math.pi * y / 16) ** 2)), (0.3, fractal(rng, 3, 16))), 10, 250)))
    # Long vertical ridges: noise with many points across and few down.
    bark = mix((1, value_noise(rng, 32, down=2)), (0.5, value_noise(rng, 64, down=4)))
    papers.append(("bark", stretch(mix((1, bark), (0.3, fractal(rng, 3, 4))), 0, 255)))
    grains = [rng.random() ** 3 for _ in range(SIDE * SIDE)]
    papers.append(("sand", stretch(mix((1, grains), (0.4, fractal(rng, 2, 16))), 0, 255)))
    near, second, _ = cells(rng, 60)
    papers.append(("stucco", stretch(mix((1, [min(d, 6.0) for d in near]), (1.5, fractal(rng, 3, 16))), 0, 255)))
    near, second, owner = cells(rng, 24)
    shades = [rng.random() for _ in range(24)]
    pebbles = [0.0 if s - n < 1.5 else min(1.0, (s - n) / 8) * (0.6 + 0.4 * shades[o])
               for n, s, o in zip(near, second, owner)]
    papers.append(("pebbles", stretch(pebbles, 0, 255)))
    rough = fractal(rng, 3, 16)

    def brick(x, y):
        row = y // 16
        bx = (x + (8 if row % 2 else 0) + 16 * (row % 2)) % 32
        mortar = (y % 16) < 2 or bx < 2
        return 0.1 if mortar else 0.7 + 0.3 * rough[y * SIDE + x]
    papers.append(("brick", stretch(from_function(brick), 0, 255)))
    warp = fractal(rng, 2, 4)
    papers.append(("woodgrn", stretch(from_function(
        lambda x, y: 0.5 + 0.5 * math.sin(2 * math.pi * (y / 12 + 3 * warp[y * SIDE + x]))), 10, 245)))
    laid = from_function(lambda x, y: (0.35 if x % 4 == 0 else 1.0) * (0.5 if y % 32 < 2 else 1.0))
    papers.append(("charcoal", stretch(mix((1, laid), (0.9, fractal(rng, 4, 8))), 0, 255)))
    papers.append(("ricepapr", stretch(mix((1, blur(fibres(rng, 160, 60, straight=0.1))), (0.3, fractal(rng, 2, 8))),
                                       40, 250)))
    papers.append(("denim", stretch(mix(
        (1, from_function(lambda x, y: 0.5 + 0.5 * math.sin(2 * math.pi * (x + y) / 8))),
        (0.4, value_noise(rng, 64)), (0.3, fractal(rng, 2, 8))), 0, 255)))
    return papers


# ---- the fill patterns ------------------------------------------------------------------------


def patterns():
    """(file name, width, height, RGB pixels)."""
    out = []
    rng = random.Random(8124)

    def brick(x, y):
        row = y // 12
        bx = (x + (12 if row % 2 else 0)) % 24
        if y % 12 < 2 or bx < 2:
            return (205, 200, 190)
        n = rng.randint(-12, 12)
        return (clamp(168 + n), clamp(58 + n // 2), clamp(42 + n // 2))
    out.append(("bricks.bmp", 48, 48, [brick(x, y) for y in range(48) for x in range(48)]))

    def check(x, y):
        return (30, 60, 150) if ((x // 8) + (y // 8)) % 2 else (240, 235, 210)
    out.append(("checks.bmp", 32, 32, [check(x, y) for y in range(32) for x in range(32)]))

    def scales(x, y):
        # Rows of half discs, each row shifted by half a disc.
        row = y // 8
        cx = (x + (8 if row % 2 else 0)) % 16 - 8
        cy = y % 8
        d = math.hypot(cx, cy)
        if d > 8:
            return (20, 90, 70)
        t = d / 8
        return (clamp(40 + 150 * t), clamp(150 + 80 * t), clamp(120 + 60 * t))
    out.append(("scales.bmp", 32, 32, [scales(x, y) for y in range(32) for x in range(32)]))

    def weaving(x, y):
        over = ((x // 8) + (y // 8)) % 2 == 0
        along = y % 8 if over else x % 8
        shade = math.sin(math.pi * (along + 0.5) / 8)
        return (clamp(90 + 120 * shade), clamp(60 + 90 * shade), clamp(30 + 40 * shade)) if over else (
            clamp(40 + 60 * shade), clamp(80 + 100 * shade), clamp(50 + 70 * shade))
    out.append(("weave.bmp", 32, 32, [weaving(x, y) for y in range(32) for x in range(32)]))

    def dots(x, y):
        cx, cy = x % 16 - 8, y % 16 - 8
        return (250, 200, 40) if cx * cx + cy * cy < 20 else (120, 40, 120)
    out.append(("dots.bmp", 16, 16, [dots(x, y) for y in range(16) for x in range(16)]))

    def stripes(x, y):
        band = ((x + y) // 6) % 3
        return ((220, 60, 60), (250, 250, 250), (60, 60, 200))[band]
    out.append(("stripes.bmp", 18, 18, [stripes(x, y) for y in range(18) for x in range(18)]))
    return out


# ---- the effect gallery's icons ---------------------------------------------------------------

ICON_W, ICON_H = 24, 23
PW, PH = 20, 19          # the picture inside a one-pixel frame, centred
KEY = (192, 192, 192)


def landscape():
    """Sky, sun, two hills and a house: edges, flat areas and colours for every effect to change."""
    pix = []
    for y in range(PH):
        for x in range(PW):
            c = (60 + 5 * y, 110 + 6 * y, 235 - 2 * y)                     # sky
            if (x - 14) ** 2 + (y - 4) ** 2 <= 10:
                c = (255, 220, 40)                                          # sun
            if y > 12 - 3 * math.sin(x / 6):
                c = (40, 150 + 3 * x, 50)                                   # far hill
            if y > 15 - 2 * math.cos(x / 4):
                c = (20, 100, 30)                                           # near hill
            if 3 <= x <= 8 and 9 <= y <= 14:
                c = (200, 40, 30)                                           # house
            if 3 <= x <= 8 and y == 8 - abs(x - 5) // 2 + 0:
                c = (90, 40, 20)                                            # roof
            if x == 6 and 12 <= y <= 14:
                c = (50, 30, 10)                                            # door
            pix.append(tuple(clamp(v) for v in c))
    return pix


def at(pix, x, y):
    return pix[clamp(y, 0, PH - 1) * PW + clamp(x, 0, PW - 1)]


def per_pixel(pix, f):
    return [f(c) for c in pix]


def grey_of(c):
    return (c[0] * 77 + c[1] * 150 + c[2] * 29) >> 8


def convolve(pix, kernel, divisor, offset=0):
    size = len(kernel)
    half = size // 2
    out = []
    for y in range(PH):
        for x in range(PW):
            acc = [0, 0, 0]
            for j in range(size):
                for i in range(size):
                    k = kernel[j][i]
                    if k:
                        c = at(pix, x + i - half, y + j - half)
                        for ch in range(3):
                            acc[ch] += k * c[ch]
            out.append(tuple(clamp(a / divisor + offset) for a in acc))
    return out


def remap(pix, f):
    """Each pixel taken from the source point f(x, y) gives."""
    out = []
    for y in range(PH):
        for x in range(PW):
            sx, sy = f(x, y)
            out.append(at(pix, int(round(sx)), int(round(sy))))
    return out


def window(pix, size, pick):
    half = size // 2
    out = []
    for y in range(PH):
        for x in range(PW):
            values = [at(pix, x + i, y + j) for j in range(-half, half + 1) for i in range(-half, half + 1)]
            out.append(tuple(pick([v[ch] for v in values]) for ch in range(3)))
    return out


def hue_turn(c, degrees):
    r, g, b = (v / 255 for v in c)
    hi, lo = max(r, g, b), min(r, g, b)
    if hi == lo:
        return c
    d = hi - lo
    h = (g - b) / d % 6 if hi == r else (b - r) / d + 2 if hi == g else (r - g) / d + 4
    h = (h * 60 + degrees) % 360
    s = d / hi
    v = hi
    k = lambda n: (n + h / 60) % 6
    f = lambda n: v - v * s * max(0, min(k(n), 4 - k(n), 1))
    return (clamp(f(5) * 255), clamp(f(3) * 255), clamp(f(1) * 255))


def edges(pix, threshold=None):
    out = []
    for y in range(PH):
        for x in range(PW):
            g = lambda dx, dy: grey_of(at(pix, x + dx, y + dy))
            gx = (g(-1, -1) + 2 * g(-1, 0) + g(-1, 1)) - (g(1, -1) + 2 * g(1, 0) + g(1, 1))
            gy = (g(-1, -1) + 2 * g(0, -1) + g(1, -1)) - (g(-1, 1) + 2 * g(0, 1) + g(1, 1))
            m = abs(gx) + abs(gy)
            if threshold is None:
                v = clamp(m * 2)
                out.append((v, v, v))
            else:
                out.append((0, 0, 0) if m > threshold else (255, 255, 255))
    return out


def icon_pictures():
    """The 41 pictures by icon index."""
    base = landscape()
    rng = random.Random(7141)
    sepia = lambda c: (clamp(grey_of(c) * 1.07 + 20), clamp(grey_of(c) * 0.87 + 10), clamp(grey_of(c) * 0.6))
    posterize = lambda c: tuple(255 if v > 170 else 128 if v > 85 else 0 for v in c)
    pictures = {}
    pictures[0] = [tuple(clamp((v - 128) * 1.8 + 150) for v in c) for c in base]           # brightness, contrast
    pictures[1] = per_pixel(base, lambda c: hue_turn(c, 150))                              # colour ring
    pictures[2] = per_pixel(base, lambda c: tuple(255 - v for v in c))                      # negative
    pictures[3] = per_pixel(base, lambda c: (c[2], c[0], c[1]))                             # triangle map
    pictures[4] = per_pixel(base, posterize)                                                # posterize
    pictures[5] = convolve(base, [[0, 0, 1, 0, 0]] * 5, 5)                                  # blur shapes
    sharp = [[-1, -1, -1], [-1, 16, -1], [-1, -1, -1]]
    pictures[6] = convolve(convolve(base, sharp, 8), sharp, 8)                              # sharpen
    pictures[7] = per_pixel(base, sepia)                                                    # antique
    pictures[8] = [(clamp(grey_of(a) - grey_of(b) + 128),) * 3 for a, b in zip(
        base, remap(base, lambda x, y: (x + 1, y + 1)))]                                    # emboss
    pictures[9] = remap(base, lambda x, y: (x // 4 * 4 + 1, y // 4 * 4 + 1))                # mosaic
    shifts = [rng.randint(-2, 2) for _ in range(PH)]
    pictures[10] = remap(base, lambda x, y: (x + shifts[y], y))                             # quake
    pictures[11] = remap(base, lambda x, y: (x + 2.5 * math.sin(y / 1.5), y))               # zigzag
    pictures[12] = per_pixel(base, lambda c: (clamp(grey_of(c) * 0.5 + 64),) * 3)           # unavailable
    pictures[13] = edges(base)                                                              # edges
    pictures[14] = edges(base, 120)                                                         # edge outline
    pictures[15] = per_pixel(base, lambda c: tuple(clamp(v * 0.4 + 90) for v in c))         # unavailable
    pictures[16] = pictures[12]                                                             # (no effect)
    pictures[17] = pictures[15]                                                             # (no effect)
    pictures[18] = per_pixel(base, lambda c: (clamp(grey_of(c)),) * 3)                      # (no class)
    pictures[19] = remap(base, lambda x, y: (PW - 1 - (y * PW // PH), x * PH // PW))        # rotate
    pictures[20] = remap(base, lambda x, y: (PW - 1 - x, y))                                # mirror left to right
    pictures[21] = remap(base, lambda x, y: (x, PH - 1 - y))                                # mirror upside down
    pictures[22] = [tuple(clamp(v * (0.55 if (y % 5 == 0 or (x + 3 * (y // 5)) % 6 == 0) else 1.0))
                          for v in base[y * PW + x]) for y in range(PH) for x in range(PW)]  # texture from a file
    pictures[23] = [tuple(clamp(v + rng.randint(-70, 70)) for v in c) for c in base]       # add noise
    pictures[24] = window(base, 3, max)                                                     # maximum
    pictures[25] = window(base, 3, min)                                                     # minimum
    pictures[26] = convolve(base, [[1, 1, 1], [1, 1, 1], [1, 1, 1]], 9)                     # smooth
    pictures[27] = window(window(base, 3, lambda v: sorted(v)[4]), 3, lambda v: sorted(v)[4])  # median size
    grain = [rng.random() for _ in range(PW * PH)]
    pictures[28] = [tuple(clamp(v * (0.6 + 0.5 * grain[i])) for v in c) for i, c in enumerate(base)]  # paper

    def radial(power):
        def f(x, y):
            dx, dy = x - PW / 2 + 0.5, y - PH / 2 + 0.5
            r = math.hypot(dx, dy) / (PW / 2)
            if r == 0 or r >= 1:
                return x, y
            k = r ** power / r
            return PW / 2 - 0.5 + dx * k, PH / 2 - 0.5 + dy * k
        return f
    pictures[29] = remap(base, radial(0.5))                                                 # pinch
    pictures[30] = remap(base, lambda x, y: (x + rng.randint(-1, 1), y + rng.randint(-1, 1)))  # wobble
    pictures[31] = window(per_pixel(base, posterize), 3, lambda v: max(set(v), key=v.count))  # mode filter
    pictures[32] = window(base, 5, lambda v: sorted(v)[12])                                 # median
    pictures[33] = remap(base, radial(2.0))                                                 # bulge
    pictures[34] = [tuple(clamp(v * (0.45 if (x % 7 == 0 or y % 7 == 0) else 1.05)) for v in base[y * PW + x])
                    for y in range(PH) for x in range(PW)]                                  # mosaic textures
    pictures[35] = convolve(base, [[1, 0, 0, 0, 0], [0, 1, 0, 0, 0], [0, 0, 1, 0, 0], [0, 0, 0, 1, 0],
                                   [0, 0, 0, 0, 1]], 5)                                     # directional blend
    pictures[36] = [tuple(clamp((v - 128) * (2.2 if y % 2 else 0.4) + 128) for v in base[y * PW + x])
                    for y in range(PH) for x in range(PW)]                                  # contrast rows
    tiles = [(i, j) for j in range(4) for i in range(4)]
    shuffled = tiles[:]
    rng.shuffle(shuffled)
    order = dict(zip(tiles, shuffled))
    pictures[37] = remap(base, lambda x, y: (order[(min(x // 5, 3), min(y // 5, 3))][0] * 5 + x % 5,
                                             order[(min(x // 5, 3), min(y // 5, 3))][1] * 5 + y % 5))  # tile shuffle
    pictures[38] = remap(base, lambda x, y: ((x // 5) * 5 + (y % 5), (y // 5) * 5 + 4 - (x % 5)))  # tile rotate
    pictures[39] = per_pixel(base, lambda c: tuple(clamp(255 * (v / 255) ** 0.45) for v in c))  # shadows up
    pictures[40] = convolve(base, [[1, 2, 1], [2, 4, 2], [1, 2, 1]], 16)                    # soften
    return [pictures[i] for i in range(41)]


def icon_strip():
    pictures = icon_pictures()
    width = ICON_W * len(pictures)
    strip = [KEY] * (width * ICON_H)
    left, top = (ICON_W - PW) // 2, (ICON_H - PH) // 2
    for n, pix in enumerate(pictures):
        x0 = n * ICON_W
        for y in range(-1, PH + 1):
            for x in range(-1, PW + 1):
                if 0 <= x < PW and 0 <= y < PH:
                    c = pix[y * PW + x]
                    # The transparent colour is kept for the background only.
                    c = (193, 192, 192) if c == KEY else c
                else:
                    c = (0, 0, 0)
                strip[(top + y) * width + x0 + left + x] = c
    return width, ICON_H, strip


def main():
    os.makedirs(PAPERS, exist_ok=True)
    for name, grey in paper_textures():
        write_pcx(os.path.join(PAPERS, name + ".pcx"), SIDE, SIDE, grey)
    os.makedirs(TILES, exist_ok=True)
    for name, w, h, rgb in patterns():
        write_bmp(os.path.join(TILES, name), w, h, rgb)
    w, h, strip = icon_strip()
    write_png(ICONS, w, h, [strip[y * w:(y + 1) * w] for y in range(h)])


if __name__ == "__main__":
    main()
