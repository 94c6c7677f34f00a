#!/usr/bin/env python3
"""Draws a small button theme of our own: its "btn.ini" and one PNG per state.

The theme "Test" is a 48 x 32 rounded bar in three colours (normal blue,
hover green, pressed red). Each state's picture holds that state's nine
pieces at their places from the picture's top-left corner, because the
button generator measures the left and top pieces from there:

  columns 0..9 left edge, 10..37 middle, 38..47 right edge;
  rows    0..7 top edge,  8..23 middle,  24..31 bottom edge.

The middle columns are equal in every row (a vertical gradient), so a
button made at the picture's own width reproduces the picture, and wider
buttons repeat one middle column. The edges carry a per-pixel pattern and
the corners fade out towards the rounded outline, so a piece copied to the
wrong place shows.

Usage: python3 tools/gen_button_theme.py OUTPUT_FOLDER
writes OUTPUT_FOLDER/Test/btn.ini, normal.png, hover.png and pressed.png.
The tests of the slides library build it into their build folder; the
bundle ships no theme.
"""
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 48, 32
LEFT, RIGHT = 10, 38  # middle columns LEFT..RIGHT-1
TOP, BOTTOM = 8, 24  # middle rows TOP..BOTTOM-1
RADIUS = 8

STATES = (
    ("NormalState", "normal.png", (40, 90, 200)),
    ("HoverState", "hover.png", (40, 170, 90)),
    ("PressedState", "pressed.png", (200, 60, 50)),
)
# "ClickState" is the section of the pressed state.
SECTIONS = {"NormalState": "NormalState", "HoverState": "HoverState", "PressedState": "ClickState"}

PIECES = (
    ("LeftTop", (0, 0, LEFT, TOP)),
    ("Top", (LEFT, 0, RIGHT, TOP)),
    ("RightTop", (RIGHT, 0, WIDTH, TOP)),
    ("Right", (RIGHT, TOP, WIDTH, BOTTOM)),
    ("RightBottom", (RIGHT, BOTTOM, WIDTH, HEIGHT)),
    ("Bottom", (LEFT, BOTTOM, RIGHT, HEIGHT)),
    ("LeftBottom", (0, BOTTOM, LEFT, HEIGHT)),
    ("Left", (0, TOP, LEFT, BOTTOM)),
    ("Center", (LEFT, TOP, RIGHT, BOTTOM)),
)


def clamp(value):
    return max(0, min(255, int(round(value))))


def corner_alpha(x, y):
    """255 inside the rounded outline, fading over one pixel at its edge."""
    cx = RADIUS if x < RADIUS else WIDTH - RADIUS if x >= WIDTH - RADIUS else None
    cy = RADIUS if y < RADIUS else HEIGHT - RADIUS if y >= HEIGHT - RADIUS else None
    if cx is None or cy is None:
        return 255
    d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
    return clamp((RADIUS + 0.5 - d) * 255)


def pixel(base, x, y):
    r, g, b = base
    # Vertical gradient: lighter at the top, darker at the bottom.
    shade = 1.25 - 0.5 * y / (HEIGHT - 1)
    if y < TOP:
        shade += 0.1  # the top edge band
    elif y >= BOTTOM:
        shade -= 0.1  # the bottom edge band
    if LEFT <= x < RIGHT:
        return (clamp(r * shade), clamp(g * shade), clamp(b * shade), 255)
    # Edges and corners: a pattern that differs in every column.
    ripple = 12 * ((x * 7 + y * 3) % 5)
    return (clamp(r * shade + ripple), clamp(g * shade), clamp(b * shade - ripple), corner_alpha(x, y))


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = os.path.join(sys.argv[1], "Test")
    os.makedirs(folder, exist_ok=True)
    lines = []
    for state, file_name, base in STATES:
        rows = [[pixel(base, x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
        with open(os.path.join(folder, file_name), "wb") as out:
            out.write(png(rows))
        lines.append("[%s]" % SECTIONS[state])
        for key, (left, top, right, bottom) in PIECES:
            lines.append("%s=%s,%d,%d,%d,%d" % (key, file_name, left, top, right, bottom))
        lines.append("")
    lines += ["[TextParams]", "Color=255,255,224", "BtnOffset=20", "BtnMinWidth=150", "Filtering=Bilinear", ""]
    with open(os.path.join(folder, "btn.ini"), "w", newline="\r\n") as out:
        out.write("\n".join(lines))


if __name__ == "__main__":
    main()
