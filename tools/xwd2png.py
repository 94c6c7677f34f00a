#!/usr/bin/env python3
"""X window dumps to PNG, and a pixel check on a PNG; standard library only.

  xwd2png.py convert IN.xwd OUT.png [X Y RRGGBB]...
                                          a TrueColor dump (24 or 32 bits per pixel) to 8-bit RGB;
                                          with pixels, then checked as below
  xwd2png.py check IN.png X Y RRGGBB [X Y RRGGBB]...
                                          exit 0 when every pixel (X, Y) has its colour

A colour written RRGGBB~N matches when each channel lies within N levels
of it: for pixels that come from blending, filtering or a video frame,
whose last bits depend on how the GL driver rounds on the processor it
runs on. A plain RRGGBB matches exactly.

One process reads the picture once for all its pixels: a screenshot test
checks several, and each Python start costs more than the check.
"""
import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class FormatError(Exception):
    pass


def read_xwd(data):
    """Width, height and rows of (r, g, b) bytes of a ZPixmap TrueColor dump."""
    if len(data) < 100:
        raise FormatError("too short for an XWD header")
    # The header is 25 CARD32s in the byte order of the dumping machine;
    # its version (7) tells which.
    order = ">" if struct.unpack(">I", data[4:8])[0] == 7 else "<"
    fields = struct.unpack(order + "25I", data[:100])
    (header_size, version, pixmap_format, pixmap_depth, width, height, _xoffset, byte_order,
     _bitmap_unit, _bitmap_bit_order, _bitmap_pad, bits_per_pixel, bytes_per_line, visual_class,
     red_mask, green_mask, blue_mask, _bits_per_rgb, _colormap_entries, ncolors) = fields[:20]
    if version != 7 or pixmap_format != 2:
        raise FormatError("not a version 7 ZPixmap dump")
    if visual_class not in (4, 5) or bits_per_pixel not in (24, 32) or pixmap_depth < 24:
        raise FormatError("only TrueColor dumps of 24 or 32 bits per pixel are read")
    if width <= 0 or height <= 0 or bytes_per_line < width * bits_per_pixel // 8:
        raise FormatError("bad image size")
    start = header_size + ncolors * 12
    if start + bytes_per_line * height > len(data):
        raise FormatError("pixel data cut short")
    step = bits_per_pixel // 8
    pixel_order = "<" if byte_order == 0 else ">"

    def shift_of(mask):
        return (mask & -mask).bit_length() - 1

    shifts = [(mask, shift_of(mask)) for mask in (red_mask, green_mask, blue_mask)]
    # Whole-byte channels (the usual case) are copied by slicing, which is
    # far quicker than unpacking each pixel.
    offsets = None
    if all(mask == 0xFF << shift and shift % 8 == 0 for mask, shift in shifts):
        offsets = [shift // 8 if pixel_order == "<" else step - 1 - shift // 8 for _mask, shift in shifts]
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        row = bytearray(width * 3)
        if offsets is not None:
            for c, offset in enumerate(offsets):
                row[c::3] = line[offset::step]
            rows.append(bytes(row))
            continue
        for x in range(width):
            chunk = line[x * step:x * step + step]
            value = int.from_bytes(chunk, "little" if pixel_order == "<" else "big")
            for c, (mask, shift) in enumerate(shifts):
                row[x * 3 + c] = (value & mask) >> shift
        rows.append(bytes(row))
    return width, height, rows


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + row for row in rows)
    with open(path, "wb") as out:
        out.write(PNG_SIGNATURE)
        out.write(png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(png_chunk(b"IDAT", zlib.compress(raw, 6)))
        out.write(png_chunk(b"IEND", b""))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path):
    """Width, height and rows of (r, g, b) bytes of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as source:
        data = source.read()
    if not data.startswith(PNG_SIGNATURE):
        raise FormatError("not a PNG file")
    pos, header, idat = 8, None, []
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length:
            raise FormatError("chunk cut short")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        pos += 12 + length
    if header is None:
        raise FormatError("no IHDR chunk")
    width, height, depth, colour, _compression, _filter, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise FormatError("only 8-bit RGB or RGBA PNG files without interlace are read")
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(idat))
    stride = width * step
    if len(raw) < (stride + 1) * height:
        raise FormatError("pixel data cut short")
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride if kind else 0):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            up_left = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(left, up, up_left)) & 0xFF
            elif kind != 0:
                raise FormatError("unknown row filter %d" % kind)
        previous = line
        if step == 4:
            rgb = bytearray(width * 3)
            for c in range(3):
                rgb[c::3] = line[c::4]
            line = rgb
        rows.append(bytes(line))
    return width, height, rows


def mismatches(width, height, rows, checks):
    """Messages for the (x, y, colour) checks the rows fail."""
    found = []
    for x, y, colour in checks:
        if not (0 <= x < width and 0 <= y < height):
            raise FormatError("(%d, %d) is outside the %d x %d image" % (x, y, width, height))
        pixel = rows[y][x * 3:x * 3 + 3]
        if not colour.matches(pixel):
            found.append("xwd2png: pixel (%d, %d) is %s, not %s" % (x, y, pixel.hex(), colour))
    return found


class Colour:
    """An expected colour, RRGGBB or RRGGBB~N (each channel within N levels)."""

    def __init__(self, text):
        value, marker, tolerance = text.lower().partition("~")
        if len(value) != 6 or (marker and not tolerance.isdigit()):
            raise ValueError("a colour is RRGGBB or RRGGBB~N, not %r" % text)
        self.channels = bytes.fromhex(value)
        self.tolerance = int(tolerance) if marker else 0
        self.text = text.lower()

    def matches(self, pixel):
        return all(abs(got - want) <= self.tolerance for got, want in zip(pixel, self.channels))

    def __str__(self):
        return self.text


def parse_checks(args):
    if len(args) % 3 != 0:
        raise ValueError("pixels come as X Y RRGGBB")
    return [(int(args[i]), int(args[i + 1]), Colour(args[i + 2])) for i in range(0, len(args), 3)]


def main(argv):
    try:
        if len(argv) >= 4 and argv[1] == "convert":
            checks = parse_checks(argv[4:])
            with open(argv[2], "rb") as source:
                picture = read_xwd(source.read())
            write_png(argv[3], *picture)
        elif len(argv) >= 6 and argv[1] == "check":
            checks = parse_checks(argv[3:])
            picture = read_png(argv[2])
        else:
            print(__doc__.strip(), file=sys.stderr)
            return 2
        failed = mismatches(*picture, checks)
        for message in failed:
            print(message)
        return 1 if failed else 0
    except (OSError, ValueError, zlib.error, FormatError) as error:
        print("xwd2png: %s" % error, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
