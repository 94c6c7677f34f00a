#!/usr/bin/env python3
"""Writes the built-in ICC colour profiles as C++ byte arrays.

Each profile is an RGB display profile with an XYZ connection space,
built from its primaries, white point and tone curves: colorants are the
primaries' XYZ, scaled so that RGB 1,1,1 is the white point and adapted to
D50 with the Bradford transform (the 'chad' tag holds that adaptation).

Run from the checkout: python3 tools/make_color_profiles.py
It rewrites imaging/color/kxColorProfileData.cpp; commit both.
"""

import os
import struct

D65 = (0.3127, 0.3290)
D50_XYZ = (0.9642, 1.0, 0.8249)

SRGB_PRIMARIES = ((0.64, 0.33), (0.30, 0.60), (0.15, 0.06))
ADOBE_PRIMARIES = ((0.64, 0.33), (0.21, 0.71), (0.15, 0.06))
BT2020_PRIMARIES = ((0.708, 0.292), (0.170, 0.797), (0.131, 0.046))
# sRGB's green, blue and red as red, green and blue: colour management
# becomes visible at once.
FUNKY_PRIMARIES = (SRGB_PRIMARIES[1], SRGB_PRIMARIES[2], SRGB_PRIMARIES[0])

BRADFORD = ((0.8951, 0.2664, -0.1614), (-0.7502, 1.7135, 0.0367), (0.0389, -0.0685, 1.0296))


def xy_to_xyz(x, y):
    return (x / y, 1.0, (1.0 - x - y) / y)


def mat_mul(a, b):
    return tuple(tuple(sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)) for i in range(3))


def mat_vec(a, v):
    return tuple(sum(a[i][k] * v[k] for k in range(3)) for i in range(3))


def mat_inv(m):
    (a, b, c), (d, e, f), (g, h, i) = m
    det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)
    return ((( e * i - f * h) / det, -(b * i - c * h) / det, (b * f - c * e) / det),
            (-(d * i - f * g) / det, (a * i - c * g) / det, -(a * f - c * d) / det),
            (( d * h - e * g) / det, -(a * h - b * g) / det, (a * e - b * d) / det))


def bradford_to_d50(white_xyz):
    src = mat_vec(BRADFORD, white_xyz)
    dst = mat_vec(BRADFORD, D50_XYZ)
    scale = ((dst[0] / src[0], 0, 0), (0, dst[1] / src[1], 0), (0, 0, dst[2] / src[2]))
    return mat_mul(mat_inv(BRADFORD), mat_mul(scale, BRADFORD))


def colorants(primaries, white):
    """Columns: the D50-adapted XYZ of red, green and blue."""
    p = [xy_to_xyz(*xy) for xy in primaries]
    m = tuple(tuple(p[j][i] for j in range(3)) for i in range(3))
    w = xy_to_xyz(*white)
    s = mat_vec(mat_inv(m), w)
    rgb_to_xyz = tuple(tuple(m[i][j] * s[j] for j in range(3)) for i in range(3))
    chad = bradford_to_d50(w)
    adapted = mat_mul(chad, rgb_to_xyz)
    return [tuple(adapted[i][j] for i in range(3)) for j in range(3)], chad


def s15(v):
    return struct.pack('>i', int(round(v * 65536)))


def pad4(data):
    return data + b'\0' * (-len(data) % 4)


def xyz_tag(xyz):
    return b'XYZ ' + b'\0' * 4 + b''.join(s15(v) for v in xyz)


def sf32_tag(matrix):
    return b'sf32' + b'\0' * 4 + b''.join(s15(v) for row in matrix for v in row)


def desc_v2(text):
    ascii_text = text.encode('ascii') + b'\0'
    return (b'desc' + b'\0' * 4 + struct.pack('>I', len(ascii_text)) + ascii_text +
            struct.pack('>II', 0, 0) + struct.pack('>HB', 0, 0) + b'\0' * 67)


def text_v2(text):
    return b'text' + b'\0' * 4 + text.encode('ascii') + b'\0'


def mluc(text):
    utf16 = text.encode('utf-16-be')
    return b'mluc' + b'\0' * 4 + struct.pack('>II', 1, 12) + b'enUS' + struct.pack('>II', len(utf16), 28) + utf16


def curv_gamma(gamma256):
    return b'curv' + b'\0' * 4 + struct.pack('>IH', 1, gamma256)


def curv_table(values):
    return b'curv' + b'\0' * 4 + struct.pack('>I', len(values)) + b''.join(struct.pack('>H', v) for v in values)


def para(function, params):
    return b'para' + b'\0' * 4 + struct.pack('>HH', function, 0) + b''.join(s15(v) for v in params)


def chrm(primaries):
    return b'chrm' + b'\0' * 4 + struct.pack('>HH', 3, 0) + b''.join(
        struct.pack('>II', int(round(x * 65536)), int(round(y * 65536))) for x, y in primaries)


def srgb_to_linear(v):
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def srgb_curve(points):
    return curv_table([int(round(srgb_to_linear(i / (points - 1)) * 65535)) for i in range(points)])


def profile(version, tags):
    """tags: (signature, data) pairs; equal data is stored once and shared."""
    count = len(tags)
    offset = 128 + 4 + 12 * count
    table = b''
    body = b''
    placed = {}
    for sig, data in tags:
        if data not in placed:
            placed[data] = offset + len(body)
            body += pad4(data)
        table += sig + struct.pack('>II', placed[data], len(data))
    size = offset + len(body)
    header = struct.pack('>I', size) + b'\0' * 4 + struct.pack('>I', version) + b'mntr' + b'RGB ' + b'XYZ '
    header += struct.pack('>HHHHHH', 2026, 1, 1, 0, 0, 0) + b'acsp' + b'\0' * 4 + b'\0' * 4
    header += b'\0' * 8 + b'\0' * 8 + struct.pack('>I', 0) + b''.join(s15(v) for v in D50_XYZ)
    header += b'\0' * 4 + b'\0' * 16 + b'\0' * 28
    assert len(header) == 128
    return header + struct.pack('>I', count) + table + body


def display_profile(version, description, primaries, curve, extra=()):
    (red, green, blue), chad = colorants(primaries, D65)
    v4 = version >= 0x04000000
    text = mluc if v4 else text_v2
    tags = [(b'desc', mluc(description) if v4 else desc_v2(description)),
            (b'cprt', text('No copyright, use freely')),
            (b'wtpt', xyz_tag(D50_XYZ)),
            (b'chad', sf32_tag(chad)),
            (b'rXYZ', xyz_tag(red)), (b'gXYZ', xyz_tag(green)), (b'bXYZ', xyz_tag(blue)),
            (b'rTRC', curve), (b'gTRC', curve), (b'bTRC', curve)]
    tags.extend(extra)
    return profile(version, tags)


# BT.709's (and BT.2020's) transfer: V / 4.5 below 0.081, else
# ((V + 0.099) / 1.099) ^ (1 / 0.45): parametric function 3.
BT709_CURVE = para(3, (1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081))
GAMMA24_CURVE = para(0, (2.4,))

PROFILES = [
    ('SRGB', display_profile(0x02100000, 'sRGB IEC61966-2.1', SRGB_PRIMARIES, srgb_curve(1024))),
    ('AdobeRGB', display_profile(0x02100000, 'Adobe RGB (1998)', ADOBE_PRIMARIES, curv_gamma(563))),
    ('BT2020', display_profile(0x04200000, 'ITU-R BT.2020', BT2020_PRIMARIES, BT709_CURVE)),
    ('BT2020G24', display_profile(0x04200000, 'ITU-R BT.2020 gamma 2.4', BT2020_PRIMARIES, GAMMA24_CURVE)),
    ('FunkyRGB', display_profile(0x02400000, 'FunkyRGB', FUNKY_PRIMARIES, srgb_curve(129))),
    ('BT2020Display', display_profile(0x04300000, 'BT.2020 display gamma 2.4', BT2020_PRIMARIES, GAMMA24_CURVE,
                                      [(b'chrm', chrm(BT2020_PRIMARIES))])),
]


def cpp_array(name, data):
    lines = []
    for i in range(0, len(data), 16):
        lines.append('    ' + ', '.join('0x%02X' % b for b in data[i:i + 16]) + ',')
    return 'const uint8_t k%sProfile[%d] = {\n%s\n};\n' % (name, len(data), '\n'.join(lines))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = ['// Written by tools/make_color_profiles.py; do not edit.',
           '#include "imaging/color/kxColorProfileData.h"', '', 'namespace tamrel {', '', 'namespace {', '']
    for name, data in PROFILES:
        out.append(cpp_array(name, data))
    out.append('}  // namespace\n')
    out.append('std::span<const uint8_t> BuiltinProfileData(TBuiltinProfile profile) {')
    out.append('  switch (profile) {')
    for name, _ in PROFILES:
        out.append('    case TBuiltinProfile::%s:' % name)
        out.append('      return k%sProfile;' % name)
    out.append('  }')
    out.append('  return {};')
    out.append('}\n')
    out.append('}  // namespace tamrel')
    with open(os.path.join(root, 'imaging/color/kxColorProfileData.cpp'), 'w') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
