#!/usr/bin/env python3
"""Draws the 16 x 16 icons of the open-file buttons (preset properties, Browse
of the encoder options) and of the size-lock button of the encoder options.

A folder (a back with its tab and a lighter front leaning open) in straight
32-bit BGRA, bottom-up rows, drawn with the shapes of gen_embedded_pictures.
Nothing is copied from anywhere.

Run from the checkout: python3 tools/gen_open_button_icon.py [folder]
It writes OpenDialogEdit.bmp and SizeLock.bmp into the folder (resources/ by default);
commit the pictures with the script.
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


LOCK_BODY = (120, 120, 128)
LOCK_SHACKLE = (90, 90, 98)


def draw_lock():
    canvas = _pictures.Canvas(SIZE, SIZE)
    solid = lambda rgb: (lambda x, y: (rgb, 1.0))

    def shackle(x, y):
        outer = _pictures.rounded_rect_distance(x, y, 4.0, 1.5, 12.0, 9.0, 3.5)
        inner = _pictures.rounded_rect_distance(x, y, 5.75, 3.25, 10.25, 9.0, 2.0)
        return max(outer, -inner)

    canvas.fill(shackle, solid(LOCK_SHACKLE))
    canvas.fill(lambda x, y: _pictures.rounded_rect_distance(x, y, 2.5, 7.0, 13.5, 14.5, 1.5), solid(LOCK_BODY))
    return _pictures.bmp_bytes(canvas)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "OpenDialogEdit.bmp"), "wb") as out:
        out.write(draw())
    with open(os.path.join(folder, "SizeLock.bmp"), "wb") as out:
        out.write(draw_lock())


if __name__ == "__main__":
    main()
