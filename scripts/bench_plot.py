#!/usr/bin/env python3
"""Draws the HTTP throughput plot of the performance report as a PNG.

Everything is drawn into an RGB buffer with a small built-in bitmap font and
written with zlib and struct only, so the report needs no plotting package.
"""

import math
import struct
import zlib


# A 5x7 bitmap font: each glyph is seven rows of five columns; g, j, p, q
# and y have two more rows below the line.
FONT_ROWS = {
    " ": ".....|.....|.....|.....|.....|.....|.....",
    "0": ".###.|#...#|#..##|#.#.#|##..#|#...#|.###.",
    "1": "..#..|.##..|..#..|..#..|..#..|..#..|.###.",
    "2": ".###.|#...#|....#|...#.|..#..|.#...|#####",
    "3": "####.|....#|....#|.###.|....#|....#|####.",
    "4": "...#.|..##.|.#.#.|#..#.|#####|...#.|...#.",
    "5": "#####|#....|####.|....#|....#|#...#|.###.",
    "6": "..##.|.#...|#....|####.|#...#|#...#|.###.",
    "7": "#####|....#|...#.|..#..|.#...|.#...|.#...",
    "8": ".###.|#...#|#...#|.###.|#...#|#...#|.###.",
    "9": ".###.|#...#|#...#|.####|....#|...#.|.##..",
    "A": ".###.|#...#|#...#|#####|#...#|#...#|#...#",
    "B": "####.|#...#|#...#|####.|#...#|#...#|####.",
    "C": ".###.|#...#|#....|#....|#....|#...#|.###.",
    "D": "###..|#..#.|#...#|#...#|#...#|#..#.|###..",
    "E": "#####|#....|#....|####.|#....|#....|#####",
    "F": "#####|#....|#....|####.|#....|#....|#....",
    "G": ".###.|#...#|#....|#.###|#...#|#...#|.####",
    "H": "#...#|#...#|#...#|#####|#...#|#...#|#...#",
    "I": ".###.|..#..|..#..|..#..|..#..|..#..|.###.",
    "J": "..###|...#.|...#.|...#.|...#.|#..#.|.##..",
    "K": "#...#|#..#.|#.#..|##...|#.#..|#..#.|#...#",
    "L": "#....|#....|#....|#....|#....|#....|#####",
    "M": "#...#|##.##|#.#.#|#.#.#|#...#|#...#|#...#",
    "N": "#...#|#...#|##..#|#.#.#|#..##|#...#|#...#",
    "O": ".###.|#...#|#...#|#...#|#...#|#...#|.###.",
    "P": "####.|#...#|#...#|####.|#....|#....|#....",
    "Q": ".###.|#...#|#...#|#...#|#.#.#|#..#.|.##.#",
    "R": "####.|#...#|#...#|####.|#.#..|#..#.|#...#",
    "S": ".####|#....|#....|.###.|....#|....#|####.",
    "T": "#####|..#..|..#..|..#..|..#..|..#..|..#..",
    "U": "#...#|#...#|#...#|#...#|#...#|#...#|.###.",
    "V": "#...#|#...#|#...#|#...#|#...#|.#.#.|..#..",
    "W": "#...#|#...#|#...#|#.#.#|#.#.#|#.#.#|.#.#.",
    "X": "#...#|#...#|.#.#.|..#..|.#.#.|#...#|#...#",
    "Y": "#...#|#...#|.#.#.|..#..|..#..|..#..|..#..",
    "Z": "#####|....#|...#.|..#..|.#...|#....|#####",
    "a": ".....|.....|.###.|....#|.####|#...#|.####",
    "b": "#....|#....|#.##.|##..#|#...#|#...#|####.",
    "c": ".....|.....|.###.|#....|#....|#...#|.###.",
    "d": "....#|....#|.##.#|#..##|#...#|#...#|.####",
    "e": ".....|.....|.###.|#...#|#####|#....|.###.",
    "f": "..##.|.#..#|.#...|###..|.#...|.#...|.#...",
    "g": ".....|.....|.####|#...#|#...#|#...#|.####|....#|.###.",
    "h": "#....|#....|#.##.|##..#|#...#|#...#|#...#",
    "i": "..#..|.....|.##..|..#..|..#..|..#..|.###.",
    "j": "...#.|.....|..##.|...#.|...#.|...#.|...#.|#..#.|.##..",
    "k": "#....|#....|#..#.|#.#..|##...|#.#..|#..#.",
    "l": ".##..|..#..|..#..|..#..|..#..|..#..|.###.",
    "m": ".....|.....|##.#.|#.#.#|#.#.#|#...#|#...#",
    "n": ".....|.....|#.##.|##..#|#...#|#...#|#...#",
    "o": ".....|.....|.###.|#...#|#...#|#...#|.###.",
    "p": ".....|.....|####.|#...#|#...#|#...#|####.|#....|#....",
    "q": ".....|.....|.####|#...#|#...#|#...#|.####|....#|....#",
    "r": ".....|.....|#.##.|##..#|#....|#....|#....",
    "s": ".....|.....|.###.|#....|.###.|....#|####.",
    "t": ".#...|.#...|###..|.#...|.#...|.#..#|..##.",
    "u": ".....|.....|#...#|#...#|#...#|#..##|.##.#",
    "v": ".....|.....|#...#|#...#|#...#|.#.#.|..#..",
    "w": ".....|.....|#...#|#...#|#.#.#|#.#.#|.#.#.",
    "x": ".....|.....|#...#|.#.#.|..#..|.#.#.|#...#",
    "y": ".....|.....|#...#|#...#|#...#|#...#|.####|....#|.###.",
    "z": ".....|.....|#####|...#.|..#..|.#...|#####",
    ".": ".....|.....|.....|.....|.....|.##..|.##..",
    ",": ".....|.....|.....|.....|.##..|..#..|.#...",
    ":": ".....|.##..|.##..|.....|.##..|.##..|.....",
    "-": ".....|.....|.....|#####|.....|.....|.....",
    "_": ".....|.....|.....|.....|.....|.....|#####",
    "/": "....#|....#|...#.|..#..|.#...|#....|#....",
    "(": "...#.|..#..|.#...|.#...|.#...|..#..|...#.",
    ")": ".#...|..#..|...#.|...#.|...#.|..#..|.#...",
    "%": "##...|##..#|...#.|..#..|.#...|#..##|...##",
    "+": ".....|..#..|..#..|#####|..#..|..#..|.....",
}
FONT = {ch: [row for row in rows.split("|")] for ch, rows in FONT_ROWS.items()}
GLYPH_W = 5


class Canvas:
    def __init__(self, width, height, background=(255, 255, 255)):
        self.width, self.height = width, height
        self.pixels = bytearray(bytes(background) * (width * height))

    def set(self, x, y, color):
        if 0 <= x < self.width and 0 <= y < self.height:
            i = (y * self.width + x) * 3
            self.pixels[i:i + 3] = bytes(color)

    def fill_rect(self, x0, y0, x1, y1, color):
        for y in range(max(0, y0), min(self.height, y1 + 1)):
            for x in range(max(0, x0), min(self.width, x1 + 1)):
                self.set(x, y, color)

    def line(self, x0, y0, x1, y1, color, width=1):
        """Bresenham's line, thickened with a square pen of the given width."""
        x0, y0, x1, y1 = int(round(x0)), int(round(y0)), int(round(x1)), int(round(y1))
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        low, high = -(width // 2), (width - 1) // 2
        while True:
            for oy in range(low, high + 1):
                for ox in range(low, high + 1):
                    self.set(x0 + ox, y0 + oy, color)
            if x0 == x1 and y0 == y1:
                break
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def dashed_hline(self, x0, x1, y, color, dash=4):
        for x in range(x0, x1 + 1):
            if (x - x0) // dash % 2 == 0:
                self.set(x, y, color)

    def disc(self, cx, cy, radius, color):
        cx, cy = int(round(cx)), int(round(cy))
        for y in range(-radius, radius + 1):
            for x in range(-radius, radius + 1):
                if x * x + y * y <= radius * radius + radius:
                    self.set(cx + x, cy + y, color)

    def square(self, cx, cy, half, color):
        cx, cy = int(round(cx)), int(round(cy))
        self.fill_rect(cx - half, cy - half, cx + half, cy + half, color)

    def text(self, x, y, text, color, scale=1, vertical=False):
        """Draws text with its top-left corner at (x, y); vertical text runs
        bottom to top with (x, y) its bottom-left corner."""
        pen = 0
        for ch in text:
            glyph = FONT.get(ch) or FONT.get(ch.upper()) or FONT[" "]
            for row, bits in enumerate(glyph):
                for col, bit in enumerate(bits):
                    if bit != "#":
                        continue
                    for sy in range(scale):
                        for sx in range(scale):
                            gx, gy = (pen + col) * scale + sx, row * scale + sy
                            if vertical:
                                self.set(x + gy, y - gx, color)
                            else:
                                self.set(x + gx, y + gy, color)
            pen += GLYPH_W + 1

    @staticmethod
    def text_width(text, scale=1):
        return max(0, len(text) * (GLYPH_W + 1) - 1) * scale

    def png(self):
        raw = b"".join(
            b"\x00" + bytes(self.pixels[y * self.width * 3:(y + 1) * self.width * 3])
            for y in range(self.height)
        )

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data
                    + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def size_label(size):
    for unit, name in ((1 << 20, "MiB"), (1 << 10, "KiB")):
        if size >= unit:
            value = size / unit
            return ("%d" % value if value == int(value) else "%.1f" % value) + " " + name
    return "%d B" % size


def nice_step(span, ticks):
    raw = span / ticks
    magnitude = 10 ** math.floor(math.log10(raw))
    for factor in (1, 2, 2.5, 5, 10):
        if raw <= factor * magnitude:
            return factor * magnitude
    return 10 * magnitude


def plot(series, path):
    width, height = 880, 520
    left, right, top, bottom = 90, 30, 60, 70
    canvas = Canvas(width, height)
    ink, grid, axis = (40, 40, 40), (225, 225, 225), (90, 90, 90)
    ours_color, peer_color, socket_color = (31, 119, 180), (230, 110, 20), (44, 160, 44)

    title = "HTTP GET throughput by body size (loopback nginx, fresh connection)"
    canvas.text((width - canvas.text_width(title, 2)) // 2, 18, title, ink, 2)

    x0, x1, y0, y1 = left, width - right, top, height - bottom
    sizes = [s[0] for s in series]
    log_lo, log_hi = math.log10(sizes[0]), math.log10(sizes[-1])
    pad = (log_hi - log_lo) * 0.04 or 0.5
    log_lo, log_hi = log_lo - pad, log_hi + pad
    top_value = max(max(v for v in s[1:] if v) for s in series)
    step = nice_step(top_value * 1.08, 6)
    y_max = step * math.ceil(top_value * 1.08 / step)

    def px(size):
        return x0 + (math.log10(size) - log_lo) / (log_hi - log_lo) * (x1 - x0)

    def py(value):
        return y1 - value / y_max * (y1 - y0)

    # Grid and y ticks.
    value = 0.0
    while value <= y_max + step / 2:
        y = int(round(py(value)))
        if value > 0:
            canvas.dashed_hline(x0 + 1, x1, y, grid)
        canvas.line(x0 - 5, y, x0, y, axis)
        label = "%g" % value
        canvas.text(x0 - 9 - canvas.text_width(label, 1), y - 3, label, ink)
        value += step
    # X ticks at the measured sizes (log scale).
    for size in sizes:
        x = int(round(px(size)))
        canvas.line(x, y0, x, y1, grid)
        canvas.line(x, y1, x, y1 + 5, axis)
        label = size_label(size)
        canvas.text(x - canvas.text_width(label) // 2, y1 + 10, label, ink)
    # Axes.
    canvas.line(x0, y0, x0, y1, axis)
    canvas.line(x0, y1, x1, y1, axis)
    xlabel = "body size (log scale)"
    canvas.text((x0 + x1 - canvas.text_width(xlabel, 2)) // 2, height - 32, xlabel, ink, 2)
    ylabel = "MB/s"
    canvas.text(22, (y0 + y1 + canvas.text_width(ylabel, 2)) // 2, ylabel, ink, 2, vertical=True)

    # The series (ours, libcurl, the minimal socket client where measured):
    # lines first, markers on top.
    for index, color in ((3, socket_color), (1, ours_color), (2, peer_color)):
        points = [(px(s[0]), py(s[index])) for s in series if s[index]]
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            canvas.line(ax, ay, bx, by, color, 3)
    for s in series:
        if s[3]:
            canvas.disc(px(s[0]), py(s[3]), 3, socket_color)
        canvas.disc(px(s[0]), py(s[1]), 5, ours_color)
        canvas.square(px(s[0]), py(s[2]), 4, peer_color)

    # Legend in the upper left corner of the plot area.
    entries = [("ours (lum_http)", ours_color, "disc"), ("libcurl", peer_color, "square")]
    if any(s[3] for s in series):
        entries.append(("socket client", socket_color, "dot"))
    box_w = 30 + max(canvas.text_width(name, 2) for name, _, _ in entries) + 16
    lx, ly = x0 + 16, y0 + 12
    box_h = 6 + 26 * len(entries)
    canvas.fill_rect(lx, ly, lx + box_w, ly + box_h, (255, 255, 255))
    for edge in ((lx, ly, lx + box_w, ly), (lx, ly + box_h, lx + box_w, ly + box_h),
                 (lx, ly, lx, ly + box_h), (lx + box_w, ly, lx + box_w, ly + box_h)):
        canvas.line(*edge, axis)
    for i, (name, color, marker) in enumerate(entries):
        cy = ly + 16 + i * 26
        canvas.line(lx + 8, cy, lx + 32, cy, color, 3)
        if marker == "disc":
            canvas.disc(lx + 20, cy, 5, color)
        elif marker == "dot":
            canvas.disc(lx + 20, cy, 3, color)
        else:
            canvas.square(lx + 20, cy, 4, color)
        canvas.text(lx + 40, cy - 7, name, ink, 2)

    with open(path, "wb") as f:
        f.write(canvas.png())
