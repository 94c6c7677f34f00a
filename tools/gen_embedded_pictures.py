#!/usr/bin/env python3
"""Draws the pictures built into the program and writes them as C++ bytes.

Every picture is drawn here from simple shapes (rounded rectangles and
capsules with anti-aliased edges from their signed distances) and stored
in the file format the program reads it from: PNG through zlib, BMP
through struct. Nothing is copied from anywhere.

  AudioFileIcon  256 x 256 PNG, 8-bit RGBA: the base of the audio-file icons
                 (a rounded card with a waveform).
  PreviewStrip   58 x 187 BMP, 32-bit BGRA, bottom-up rows: the film strip
                 of the preview loader.

To add a picture, write a function that returns its file bytes and list
it in PICTURES.

Run from the checkout: python3 tools/gen_embedded_pictures.py
It rewrites imaging/embedded/EmbeddedPictureData.h and .cpp; commit all three.
"""

import math
import os
import struct
import zlib


# --- Drawing ---

def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def coverage(distance):
    """Pixel coverage of a shape from the signed distance of the pixel centre."""
    return clamp01(0.5 - distance)


def rounded_rect_distance(x, y, left, top, right, bottom, radius):
    cx, cy = (left + right) / 2.0, (top + bottom) / 2.0
    hx, hy = (right - left) / 2.0 - radius, (bottom - top) / 2.0 - radius
    qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


class Canvas:
    """Straight (not premultiplied) colours 0..255 with alpha 0..1, rows top-down."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def blend(self, x, y, rgb, alpha):
        """Source-over of a colour with alpha onto the pixel."""
        if alpha <= 0.0:
            return
        p = self.pixels[y * self.width + x]
        out_a = alpha + p[3] * (1.0 - alpha)
        for i in range(3):
            p[i] = (rgb[i] * alpha + p[i] * p[3] * (1.0 - alpha)) / out_a
        p[3] = out_a

    def erase(self, x, y, amount):
        p = self.pixels[y * self.width + x]
        p[3] *= 1.0 - amount

    def fill(self, distance_of, colour_of, box=None):
        """Paints a shape given by its distance function; colour_of(x, y) -> (rgb, alpha)."""
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        for y in range(max(y0, 0), min(y1, self.height)):
            for x in range(max(x0, 0), min(x1, self.width)):
                c = coverage(distance_of(x + 0.5, y + 0.5))
                if c > 0.0:
                    rgb, alpha = colour_of(x + 0.5, y + 0.5)
                    self.blend(x, y, rgb, alpha * c)

    def cut(self, distance_of, box):
        x0, y0, x1, y1 = box
        for y in range(max(y0, 0), min(y1, self.height)):
            for x in range(max(x0, 0), min(x1, self.width)):
                c = coverage(distance_of(x + 0.5, y + 0.5))
                if c > 0.0:
                    self.erase(x, y, c)

    def bytes_at(self, x, y):
        """Red, green, blue, alpha as bytes, rounded half to even."""
        p = self.pixels[y * self.width + x]
        colour = [int(round(min(max(v, 0.0), 255.0))) for v in p[:3]]
        return tuple(colour) + (int(round(clamp01(p[3]) * 255.0)),)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


# --- File formats ---

def png_bytes(canvas):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    for y in range(canvas.height):
        raw.append(0)  # no filter
        for x in range(canvas.width):
            raw.extend(canvas.bytes_at(x, y))
    header = struct.pack('>IIBBBBB', canvas.width, canvas.height, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(bytes(raw), 9))
            + chunk(b'IEND', b''))


def bmp_bytes(canvas):
    pixels = bytearray()
    for y in reversed(range(canvas.height)):
        for x in range(canvas.width):
            r, g, b, a = canvas.bytes_at(x, y)
            pixels.extend((b, g, r, a))
    info = struct.pack('<IiiHHIIiiII', 40, canvas.width, canvas.height, 1, 32, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + bytes(pixels)


# --- The pictures ---

def audio_file_icon():
    canvas = Canvas(256, 256)
    top, bottom = (96, 132, 232), (54, 62, 168)
    card = lambda x, y: rounded_rect_distance(x, y, 16, 16, 240, 240, 44)
    canvas.fill(card, lambda x, y: (mix(top, bottom, (y - 16) / 224.0), 1.0))
    # A lighter rim just inside the edge.
    rim = lambda x, y: abs(card(x, y) + 3.0) - 1.5
    canvas.fill(rim, lambda x, y: ((255, 255, 255), 0.22))
    # A waveform: capsules whose heights follow two slow waves.
    bars = 13
    for i in range(bars):
        cx = 128 + (i - (bars - 1) / 2.0) * 14.0
        t = i / (bars - 1.0)
        height = 26 + 70 * abs(math.sin(t * math.pi)) * (0.6 + 0.4 * math.cos(t * 5.0 * math.pi))
        y0, y1 = 128 - height / 2.0, 128 + height / 2.0
        bar = lambda x, y, cx=cx, y0=y0, y1=y1: rounded_rect_distance(x, y, cx - 4.5, y0, cx + 4.5, y1, 4.5)
        box = (int(cx - 7), int(y0 - 2), int(cx + 8), int(y1 + 3))
        canvas.fill(bar, lambda x, y: ((255, 255, 255), 0.92), box)
    return png_bytes(canvas)


def preview_strip():
    canvas = Canvas(58, 187)
    body = lambda x, y: rounded_rect_distance(x, y, 0, 0, 58, 187, 6)
    canvas.fill(body, lambda x, y: (mix((46, 46, 52), (30, 30, 36), y / 187.0), 0.9))
    # Sprocket holes down both edges.
    for row in range(11):
        cy = 9 + row * 17
        for left in (4, 45):
            hole = lambda x, y, left=left, cy=cy: rounded_rect_distance(x, y, left, cy - 4, left + 9, cy + 5, 2)
            canvas.cut(hole, (left - 1, cy - 6, left + 11, cy + 7))
    # Three picture frames between them.
    for frame in range(3):
        f0 = 6 + frame * 59
        window = lambda x, y, f0=f0: rounded_rect_distance(x, y, 17, f0, 41, f0 + 53, 3)
        canvas.fill(window, lambda x, y, f0=f0: (mix((120, 150, 200), (70, 90, 140), (y - f0) / 53.0), 1.0),
                    (15, f0 - 2, 43, f0 + 56))
    return bmp_bytes(canvas)


PICTURES = [
    ('AudioFileIcon', '256 x 256 PNG, 8-bit RGBA: the base picture of the audio-file icons', audio_file_icon),
    ('PreviewStrip', '58 x 187 BMP, 32-bit: the film strip of the preview loader', preview_strip),
]


# --- Output ---

HEADER = '''// Written by tools/gen_embedded_pictures.py; do not edit.
// The pictures built into the program, as the files they are read from.
#pragma once

#include <cstdint>
#include <span>

namespace tamrel {

enum class TEmbeddedPicture {
%s
};
inline constexpr int kEmbeddedPictureCount = %d;

// Static data, valid for the life of the program.
std::span<const uint8_t> EmbeddedPictureData(TEmbeddedPicture picture);

}  // namespace tamrel
'''


def byte_array(name, data):
    lines = ['    ' + ', '.join('0x%02X' % b for b in data[i:i + 16]) + ',' for i in range(0, len(data), 16)]
    return 'const uint8_t k%s[%d] = {\n%s\n};\n' % (name, len(data), '\n'.join(lines))


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    folder = os.path.join(root, 'imaging/embedded')
    os.makedirs(folder, exist_ok=True)
    made = [(name, comment, draw()) for name, comment, draw in PICTURES]
    enum = '\n'.join('  %s,  // %s (%d bytes)' % (name, comment, len(data)) for name, comment, data in made)
    with open(os.path.join(folder, 'EmbeddedPictureData.h'), 'w') as f:
        f.write(HEADER % (enum, len(made)))
    out = ['// Written by tools/gen_embedded_pictures.py; do not edit.',
           '#include "imaging/embedded/EmbeddedPictureData.h"', '', 'namespace tamrel {', '', 'namespace {', '']
    out += [byte_array(name, data) for name, _, data in made]
    out += ['}  // namespace', '', 'std::span<const uint8_t> EmbeddedPictureData(TEmbeddedPicture picture) {',
            '  switch (picture) {']
    out += ['    case TEmbeddedPicture::%s: return k%s;' % (name, name) for name, _, _ in made]
    out += ['  }', '  return {};', '}', '', '}  // namespace tamrel']
    with open(os.path.join(folder, 'EmbeddedPictureData.cpp'), 'w') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
