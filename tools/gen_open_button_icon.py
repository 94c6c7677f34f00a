#!/usr/bin/env python3
"""Draws the 16 x 16 icon of the open-file button of the preset properties.

A folder (a back with its tab and a lighter front leaning open) in straight
32-bit BGRA, bottom-up rows, drawn with the shapes of gen_embedded_pictures.
Nothing is copied from anywhere.

Run from the checkout: python3 tools/gen_open_button_icon.py [folder]
It writes OpenDialogEdit.bmp into the folder (resources/ by default);
commit the picture with the script.
"""

import importlib.util
import os
import sys

_spec = importlib.util.spec_from_file_location(
    "gen_embedded_pictures", os.path.join(os.path.dirname(os.path.abspath(__file__)), "gen_embedded_pictures.py"))
_pictures = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_pictures)

SIZE = 16
BACK = (196, 140, 38)
FRONT = (240, 190, 80)


def front_distance(x, y):
    # A parallelogram leaning right: its left edge moves with the height.
    shift = (13.5 - y) * 0.25
    return _pictures.rounded_rect_distance(x - shift, y, 1.5, 6.0, 14.0, 13.5, 1.0)


def draw():
    canvas = _pictures.Canvas(SIZE, SIZE)
    solid = lambda rgb: (lambda x, y: (rgb, 1.0))
    canvas.fill(lambda x, y: _pictures.rounded_rect_distance(x, y, 0.5, 2.5, 6.5, 5.5, 1.0), solid(BACK))
    canvas.fill(lambda x, y: _pictures.rounded_rect_distance(x, y, 0.5, 4.0, 13.5, 13.5, 1.0), solid(BACK))
    canvas.fill(front_distance, solid(FRONT))
    return _pictures.bmp_bytes(canvas)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "OpenDialogEdit.bmp"), "wb") as out:
        out.write(draw())


if __name__ == "__main__":
    main()
