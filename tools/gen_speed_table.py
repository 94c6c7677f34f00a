#!/usr/bin/env python3
"""Writes the speed table of the old-layout conversion as C++ bytes.

The table is a 101 x 101 BMP, 24-bit blue-green-red, bottom-up rows. Row r
(from the top) is the old speed record's start fraction, column c its end
fraction; the red byte is the easing curve's first control point, the green
byte the second. Entries whose column does not exceed the row are zero (a
straight line). A few entries are fixed because old projects were tuned to
them; the rest follow a smooth surface through comparable values.

Run from the checkout: python3 tools/gen_speed_table.py
It rewrites effects/convert/SpeedTableData.h and .cpp; commit all three.
"""
import math
import struct

SIZE = 101
FIXED = {(0, 1): (143, 3), (0, 50): (117, 23), (0, 75): (56, 10), (25, 50): (122, 79)}  # (G, R)


def entry(r, c):
    """(green, red) of one table entry."""
    if c <= r or c == SIZE - 1 and r == 0:
        return 0, 0
    if (r, c) in FIXED:
        return FIXED[(r, c)]
    span = (c - r) / (SIZE - 1)
    start = r / (SIZE - 1)
    green = 150 * math.cos(span * math.pi / 2) ** 0.5 * (1 - 0.3 * start)
    red = 10 + 120 * start * (1 - span)
    return max(0, min(255, round(green))), max(0, min(255, round(red)))


def bmp_bytes():
    row_size = (SIZE * 3 + 3) // 4 * 4
    pixels = bytearray()
    for r in reversed(range(SIZE)):
        row = bytearray()
        for c in range(SIZE):
            green, red = entry(r, c)
            row += bytes((0, green, red))
        row += bytes(row_size - len(row))
        pixels += row
    header = struct.pack('<2sIHHI', b'BM', 54 + len(pixels), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def main():
    data = bmp_bytes()
    with open('effects/convert/SpeedTableData.h', 'w') as out:
        out.write('// Written by tools/gen_speed_table.py; do not edit.\n#pragma once\n\n#include <cstdint>\n'
                  '#include <span>\n\nnamespace tamrel {\n\n'
                  '// The 101 x 101 speed table as a 24-bit BMP file.\n'
                  'std::span<const uint8_t> SpeedTableBitmapFile();\n\n}  // namespace tamrel\n')
    with open('effects/convert/SpeedTableData.cpp', 'w') as out:
        out.write('// Written by tools/gen_speed_table.py; do not edit.\n'
                  '#include "effects/convert/SpeedTableData.h"\n\nnamespace tamrel {\nnamespace {\n\n'
                  'constexpr uint8_t kSpeedTableBitmap[] = {\n')
        for i in range(0, len(data), 24):
            out.write('    ' + ', '.join(str(b) for b in data[i:i + 24]) + ',\n')
        out.write('};\n\n}  // namespace\n\n'
                  'std::span<const uint8_t> SpeedTableBitmapFile() { return kSpeedTableBitmap; }\n\n'
                  '}  // namespace tamrel\n')


if __name__ == '__main__':
    main()
