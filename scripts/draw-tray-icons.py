#!/usr/bin/env python3
"""Draws Brindle's three 32 x 32 RGBA status-bar images into icons/.

Each image is a dark-green rounded square holding a white page with a folded corner, grey text lines and
a green text-insertion bar; the update image adds a bright-green badge with a white exclamation mark at
the bottom right, the attention image a yellow badge with a black exclamation mark at the top right.
Shapes are sampled 8 x 8 times per pixel for smooth edges. Only the standard library is used, so the
images can be redrawn anywhere: python3 scripts/draw-tray-icons.py
"""
import os
import struct
import zlib

SIZE = 32
SS = 8  # samples per pixel along each axis

DARK_GREEN = (22, 101, 52)
PAGE = (255, 255, 255)
FOLD = (203, 213, 208)
LINE = (148, 163, 157)
CARET = (34, 197, 94)
BADGE_GREEN = (22, 230, 90)
BADGE_YELLOW = (250, 204, 21)
WHITE = (255, 255, 255)
BLACK = (17, 17, 17)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def page_shape(x, y):
    # A page from (9,6) to (23,26) with its top-right corner cut off along a diagonal.
    return 9 <= x <= 23 and 6 <= y <= 26 and (x - 18) <= (y - 6)


def fold_shape(x, y):
    return 18 <= x <= 23 and 6 <= y <= 11 and (x - 18) <= (y - 6) and (x - 18) >= 0 and (y - 6) <= 5


def exclamation(cx, cy):
    bar = rect(cx - 0.9, cy - 3.6, cx + 0.9, cy + 0.8)
    dot = circle(cx, cy + 2.6, 1.0)
    return lambda x, y: bar(x, y) or dot(x, y)


def layers(badge):
    out = [
        (rounded_rect(1, 1, 31, 31, 6), DARK_GREEN),
        (page_shape, PAGE),
        (fold_shape, FOLD),
        (rect(11.5, 13, 20.5, 14.4), LINE),
        (rect(11.5, 17, 20.5, 18.4), LINE),
        (rect(11.5, 21, 16.5, 22.4), LINE),
        (rect(18, 19.5, 19.6, 24.5), CARET),
    ]
    if badge == "update":
        out += [(circle(24.5, 24.5, 7), BADGE_GREEN), (exclamation(24.5, 24.5), WHITE)]
    elif badge == "attention":
        out += [(circle(24.5, 7.5, 7), BADGE_YELLOW), (exclamation(24.5, 7.5), BLACK)]
    return out


def render(badge):
    shapes = layers(badge)
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # PNG filter type 0
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    x = px + (sx + 0.5) / SS
                    y = py + (sy + 0.5) / SS
                    colour = None
                    for inside, c in shapes:
                        if inside(x, y):
                            colour = c
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = SS * SS
            if acc[3] == 0:
                row += bytes(4)
            else:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]),
                              round(255 * acc[3] / n)])
        rows.append(bytes(row))
    return png(b"".join(rows))


def png(raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "icons")
    for name, badge in (("normal-tray.png", None), ("update-tray.png", "update"),
                        ("attention-tray.png", "attention")):
        with open(os.path.join(here, name), "wb") as f:
            f.write(render(badge))


if __name__ == "__main__":
    main()
