#!/usr/bin/env python3
"""Draws the converter's own icons and writes them as C++ bytes.

  Delete16/20/24/32  a waste bin, black on transparent (PNG, 8-bit RGBA)
  Edit16/20/24/32    a pencil, black on transparent
  ProgramIcon256     the program's icon: a film frame with perforated
                     edges around a play triangle, in colour

Black on transparent lets the task rows show white icons on a dark theme
by inverting red, green and blue. Shapes come from the signed distances of
gen_embedded_pictures; nothing is copied from anywhere.

Run from the checkout: python3 tools/gen_app_icons.py [folder]
It rewrites app/icons/AppIconData.h and .cpp (in the folder when given);
commit all three.
"""

import importlib.util
import os
import sys

_spec = importlib.util.spec_from_file_location(
    "gen_embedded_pictures", os.path.join(os.path.dirname(os.path.abspath(__file__)), "gen_embedded_pictures.py"))
_p = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_p)

BLACK = (0, 0, 0)
SIZES = (16, 20, 24, 32)


def solid(rgb):
    return lambda x, y: (rgb, 1.0)


def waste_bin(size):
    s = size / 16.0
    canvas = _p.Canvas(size, size)
    # Lid with its handle, then the body with three slots cut out.
    canvas.fill(lambda x, y: _p.rounded_rect_distance(x, y, 2.0 * s, 2.5 * s, 14.0 * s, 4.0 * s, 0.5 * s),
                solid(BLACK))
    canvas.fill(lambda x, y: _p.rounded_rect_distance(x, y, 6.0 * s, 1.0 * s, 10.0 * s, 2.5 * s, 0.5 * s),
                solid(BLACK))
    canvas.fill(lambda x, y: _p.rounded_rect_distance(x, y, 3.5 * s, 5.0 * s, 12.5 * s, 15.0 * s, 1.0 * s),
                solid(BLACK))
    for cx in (6.0, 8.0, 10.0):
        canvas.cut(lambda x, y, cx=cx: _p.rounded_rect_distance(x, y, (cx - 0.5) * s, 7.0 * s, (cx + 0.5) * s,
                                                                 13.0 * s, 0.4 * s), (0, 0, size, size))
    return _p.png_bytes(canvas)


def pencil(size):
    s = size / 16.0
    canvas = _p.Canvas(size, size)
    # A thick stroke from the lower left to the upper right, its tip bare.
    canvas.fill(lambda x, y: _p.segment_distance(x, y, 4.5 * s, 11.5 * s, 12.5 * s, 3.5 * s, 1.9 * s), solid(BLACK))
    _p.fill_polygon(canvas, [(1.8 * s, 14.2 * s), (2.4 * s, 10.2 * s), (5.8 * s, 13.6 * s)], BLACK)
    # A gap between the cap and the shaft.
    canvas.cut(lambda x, y: _p.segment_distance(x, y, 9.6 * s, 4.4 * s, 11.6 * s, 6.4 * s, 0.35 * s),
               (0, 0, size, size))
    return _p.png_bytes(canvas)


def program_icon():
    size = 256
    canvas = _p.Canvas(size, size)
    film = (40, 44, 52)
    canvas.fill(lambda x, y: _p.rounded_rect_distance(x, y, 16, 40, 240, 216, 18), solid(film))
    # Perforations along the top and bottom edges.
    for i in range(8):
        left = 28 + i * 26
        for top in (48, 196):
            canvas.cut(lambda x, y, l=left, t=top: _p.rounded_rect_distance(x, y, l, t, l + 14, t + 12, 3),
                       (0, 0, size, size))
    # The picture window with a sky-to-sea gradient and a play triangle.
    canvas.fill(lambda x, y: _p.rounded_rect_distance(x, y, 30, 70, 226, 186, 8),
                lambda x, y: (_p.mix((86, 170, 236), (30, 96, 180), (y - 70) / 116.0), 1.0))
    _p.fill_polygon(canvas, [(108, 96), (160, 128), (108, 160)], (255, 255, 255))
    return _p.png_bytes(canvas)


PICTURES = [('Delete%d' % n, '%d x %d PNG: a waste bin' % (n, n), lambda n=n: waste_bin(n)) for n in SIZES]
PICTURES += [('Edit%d' % n, '%d x %d PNG: a pencil' % (n, n), lambda n=n: pencil(n)) for n in SIZES]
PICTURES += [('ProgramIcon256', '256 x 256 PNG: the program\'s icon', program_icon)]

HEADER = '''// Written by tools/gen_app_icons.py; do not edit.
// The converter's icons, as the PNG files they are read from.
#pragma once

#include <cstdint>
#include <span>

namespace tamrel {

enum class TAppIconPicture {
%s
};
inline constexpr int kAppIconPictureCount = %d;

std::span<const uint8_t> AppIconPictureData(TAppIconPicture picture);

}  // namespace tamrel
'''


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'app/icons')
    os.makedirs(folder, exist_ok=True)
    made = [(name, comment, draw()) for name, comment, draw in PICTURES]
    enum = '\n'.join('  %s,  // %s' % (name, comment) for name, comment, _ in made)
    with open(os.path.join(folder, 'AppIconData.h'), 'w') as f:
        f.write(HEADER % (enum, len(made)))
    out = ['// Written by tools/gen_app_icons.py; do not edit.', '#include "app/icons/AppIconData.h"', '',
           'namespace tamrel {', '', 'namespace {', '']
    out += [_p.byte_array(name, data) for name, _, data in made]
    out += ['}  // namespace', '', 'std::span<const uint8_t> AppIconPictureData(TAppIconPicture picture) {',
            '  switch (picture) {']
    out += ['    case TAppIconPicture::%s: return k%s;' % (name, name) for name, _, _ in made]
    out += ['  }', '  return {};', '}', '', '}  // namespace tamrel', '']
    with open(os.path.join(folder, 'AppIconData.cpp'), 'w') as f:
        f.write('\n'.join(out))


if __name__ == '__main__':
    main()
