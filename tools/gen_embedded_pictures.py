#!/usr/bin/env python3
"""Draws the pictures built into the program and writes them as C++ bytes.

Every picture is drawn here from simple shapes (rounded rectangles and
capsules with anti-aliased edges from their signed distances) and stored
in the file format the program reads it from: PNG through zlib, BMP
through struct. Nothing is copied from anywhere.

  AudioFileIcon  256 x 256 PNG, 8-bit RGBA: the base of the audio-file icons
                 (a rounded card with a waveform over a light label band).
  PreviewStrip   58 x 187 BMP, 32-bit BGRA, bottom-up rows, opaque: the film
                 strip of the preview loader, a dark film edge with a column
                 of perforation holes in each half.
  Small interface pictures of the scaled-image unit, the selection theme,
  the tab list and the segment editor, and the three 200 x 200 folder
  pictures of the thumbnails: PNG (8-bit RGBA), 32-bit BMP and 8-bit
  palette BMP, at the sizes listed in PICTURES.

To add a picture, write a function that returns its file bytes and list
it in PICTURES; a set of pictures handed out by index (the picture sets of
the effect editors) is one entry of PICTURE_SETS.

  MediaStripSmall/Large  114 x 17 and 308 x 20 BMP, 32-bit: the frames of
                 the media buttons (two backgrounds, then the glyphs).
  TrackerThumb100/125/150  10 x 16, 12 x 20, 14 x 24 BMP, 32-bit: the
                 tracker's thumb for three display scales.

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


def bmp24_bytes(canvas):
    """An opaque 24-bit BMP: alpha is dropped, rows padded to four bytes."""
    stride = (canvas.width * 3 + 3) & ~3
    pixels = bytearray()
    for y in reversed(range(canvas.height)):
        row = bytearray()
        for x in range(canvas.width):
            r, g, b, _ = canvas.bytes_at(x, y)
            row.extend((b, g, r))
        pixels.extend(row + bytes(stride - len(row)))
    info = struct.pack('<IiiHHIIiiII', 40, canvas.width, canvas.height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + bytes(pixels)


def bmp8_bytes(width, height, palette, index_of):
    """An 8-bit palette BMP: palette is 256 (r, g, b), index_of(x, y) a byte."""
    stride = (width + 3) & ~3
    pixels = bytearray()
    for y in reversed(range(height)):
        row = bytearray(index_of(x, y) for x in range(width))
        pixels.extend(row + bytes(stride - width))
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 8, 0, len(pixels), 2835, 2835, 256, 0)
    offset = 14 + len(info) + len(table)
    header = struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset)
    return header + info + table + bytes(pixels)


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
    # A light band under the waveform where the loader writes the file's
    # extension in dark grey, so the label reads against the card.
    band = lambda x, y: rounded_rect_distance(x, y, 30, 182, 226, 238, 12)
    canvas.fill(band, lambda x, y: ((246, 247, 252), 1.0), (28, 180, 228, 240))
    return png_bytes(canvas)


def preview_strip():
    """Opaque throughout: the preview loader copies it over pictures without blending."""
    canvas = Canvas(58, 187)
    canvas.fill(lambda x, y: -1.0, lambda x, y: (mix((46, 46, 52), (30, 30, 36), y / 187.0), 1.0))
    # A column of rounded sprocket holes in each half, light as the lamp behind the film.
    for row in range(11):
        cy = 9 + row * 17
        for left in (8, 41):
            hole = lambda x, y, left=left, cy=cy: rounded_rect_distance(x, y, left, cy - 4, left + 9, cy + 5, 2)
            canvas.fill(hole, lambda x, y: ((226, 226, 230), 1.0), (left - 1, cy - 6, left + 11, cy + 7))
    return bmp_bytes(canvas)


def card(width, height, top, bottom, radius, margin=0.5):
    canvas = Canvas(width, height)
    shape = lambda x, y: rounded_rect_distance(x, y, margin, margin, width - margin, height - margin, radius)
    canvas.fill(shape, lambda x, y: (mix(top, bottom, y / float(height)), 1.0))
    return canvas


def landscape_icon(size):
    """A framed picture: sky, a sun and a hill."""
    canvas = card(size, size, (120, 170, 235), (70, 120, 200), size / 8.0)
    s = size / 64.0
    sun = lambda x, y: math.hypot(x - 44 * s, y - 20 * s) - 7 * s
    canvas.fill(sun, lambda x, y: ((255, 220, 90), 1.0))
    hill = lambda x, y: math.hypot(x - 22 * s, y - 78 * s) - 36 * s
    inside = lambda x, y: max(hill(x, y), rounded_rect_distance(x, y, 0.5, 0.5, size - 0.5, size - 0.5, size / 8.0))
    canvas.fill(inside, lambda x, y: ((80, 160, 90), 1.0))
    return canvas


def scaled_picture_64():
    return png_bytes(landscape_icon(64))


def scaled_picture_16():
    return png_bytes(landscape_icon(16))


def arrow_8x15():
    canvas = Canvas(8, 15)
    arrow = lambda x, y: max(abs(y - 7.5) - (x - 0.5) * 0.9, x - 7.5)
    canvas.fill(arrow, lambda x, y: ((60, 60, 66), 1.0))
    return bmp_bytes(canvas)


def drag_window_picture():
    canvas = card(32, 32, (250, 250, 252), (215, 220, 228), 5)
    for row in range(3):
        line = lambda x, y, row=row: rounded_rect_distance(x, y, 7, 9 + row * 6, 25 - row * 4, 12 + row * 6, 1.5)
        canvas.fill(line, lambda x, y: ((90, 110, 150), 1.0))
    return png_bytes(canvas)


def document_12x14():
    canvas = card(12, 14, (255, 255, 255), (226, 230, 236), 1.5)
    for row in range(3):
        line = lambda x, y, row=row: rounded_rect_distance(x, y, 3, 4 + row * 3, 9, 5 + row * 3, 0.5)
        canvas.fill(line, lambda x, y: ((120, 130, 150), 1.0))
    return png_bytes(canvas)


def music_track_14x11():
    canvas = Canvas(14, 11)
    head = lambda x, y: math.hypot((x - 4.0) / 1.3, y - 8.5) - 2.0
    stem = lambda x, y: rounded_rect_distance(x, y, 6.0, 1.0, 7.2, 9.0, 0.4)
    flag = lambda x, y: rounded_rect_distance(x, y, 6.0, 1.0, 12.0, 3.0, 1.0)
    for shape in (head, stem, flag):
        canvas.fill(shape, lambda x, y: ((50, 60, 80), 1.0))
    return png_bytes(canvas)


def link_16x16():
    # Two interlocked chain links on a diagonal: an item anchored to a slide.
    canvas = Canvas(16, 16)
    def ring(x, y, cx, cy):
        # A rounded capsule along the diagonal, hollow inside.
        u = ((x - cx) + (y - cy)) / math.sqrt(2.0)
        v = ((x - cx) - (y - cy)) / math.sqrt(2.0)
        outer = math.hypot(max(abs(v) - 2.0, 0.0), u) - 2.4
        return max(outer, -(outer + 1.5))
    for cx, cy in ((5.6, 10.4), (10.4, 5.6)):
        canvas.fill(lambda x, y, cx=cx, cy=cy: ring(x, y, cx, cy), lambda x, y: ((40, 90, 170), 1.0))
    return png_bytes(canvas)


def cross_7x7():
    canvas = Canvas(7, 7)
    for sign in (1, -1):
        bar = lambda x, y, sign=sign: abs((x - 3.5) - sign * (y - 3.5)) / math.sqrt(2.0) - 0.7
        canvas.fill(lambda x, y, bar=bar: max(bar(x, y), abs(x - 3.5) - 3.0, abs(y - 3.5) - 3.0),
                    lambda x, y: ((70, 70, 76), 1.0))
    return png_bytes(canvas)


def check_9x8():
    canvas = Canvas(9, 8)
    def segment(x, y, ax, ay, bx, by):
        dx, dy = bx - ax, by - ay
        t = clamp01(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - 0.9
    mark = lambda x, y: min(segment(x, y, 1.2, 4.2, 3.5, 6.5), segment(x, y, 3.5, 6.5, 7.8, 1.3))
    canvas.fill(mark, lambda x, y: ((40, 140, 70), 1.0))
    return png_bytes(canvas)


def shade_palette():
    return [mix((255, 255, 255), (120, 160, 215), i / 255.0) for i in range(256)]


def selection_shade(left):
    """7 x 256 greys that the selection frames read as coverage (darker is
    more opaque; every pixel keeps R + G + B at 519 or more). The left one
    is the focused item's outline: a strong outer ring and a faint inner
    one. The right one is the selection: a wash that deepens toward the
    bottom inside the same outline."""
    def ring(x, y):
        return min(x, 6 - x, y, 255 - y)

    def index_of(x, y):
        edge = ring(x, y)
        if left:
            return 200 if edge == 0 else 60 if edge == 1 else 0
        wash = 40 + int(y * 70 / 255)
        return 200 if edge == 0 else min(200, wash + 30) if edge == 1 else wash
    return bmp8_bytes(7, 256, [tuple(int(round(c)) for c in p) for p in shade_palette()], index_of)


def selection_shade_left():
    return selection_shade(True)


def selection_shade_right():
    return selection_shade(False)


def selection_frame():
    canvas = Canvas(139, 125)
    outer = lambda x, y: rounded_rect_distance(x, y, 1, 1, 138, 124, 8)
    canvas.fill(outer, lambda x, y: (mix((215, 230, 250), (180, 205, 240), y / 125.0), 0.55))
    ring = lambda x, y: abs(outer(x, y) + 1.0) - 1.0
    canvas.fill(ring, lambda x, y: ((90, 140, 215), 1.0))
    return png_bytes(canvas)


def slide_shadow_template():
    """A soft black shadow under a picture placed 8 pixels from the left and
    top and 12 from the right and bottom, a little down and to the right;
    a nine-patch with insets 30 keeps its blurred edges at every size."""
    canvas = Canvas(139, 125)
    box = (10.0, 10.0, 129.0, 115.0)

    def shade(x, y):
        dx = max(box[0] - x, 0.0, x - box[2])
        dy = max(box[1] - y, 0.0, y - box[3])
        d = math.hypot(dx, dy)
        return 0.45 * math.exp(-d * d / 28.0)

    for y in range(canvas.height):
        for x in range(canvas.width):
            canvas.blend(x, y, (0, 0, 0), shade(x + 0.5, y + 0.5))
    return png_bytes(canvas)


def tab_edge_14x30():
    canvas = card(14, 30, (252, 252, 253), (232, 235, 240), 4)
    return png_bytes(canvas)


def tab_overlay(veil, line, shade):
    """The overlay of a selected tab: a faint veil over the tab's fill, a
    line down its left edge and along its bottom, and below that two rows
    of soft shadow (the strip the shadow layer shows under the tab)."""
    canvas = Canvas(14, 30)
    for y in range(30):
        for x in range(14):
            if y < 27:
                canvas.blend(x, y, (255, 255, 255), veil)
    for y in range(27):
        canvas.blend(0, y, (150, 162, 182), line)
    for x in range(14):
        canvas.blend(x, 27, (150, 162, 182), line)
        canvas.blend(x, 28, (60, 70, 90), shade)
        canvas.blend(x, 29, (60, 70, 90), shade * 0.4)
    return png_bytes(canvas)


def tab_overlay_14x30():
    return tab_overlay(0.04, 0.8, 0.22)


def tab_edge_strong_14x30():
    return tab_overlay(0.12, 1.0, 0.32)


def tab_body_hot_40x23():
    canvas = Canvas(40, 23)
    body = lambda x, y: rounded_rect_distance(x, y, 0.5, 0.5, 39.5, 30.0, 5)
    canvas.fill(body, lambda x, y: ((246, 248, 251) if y < 11.5 else (226, 232, 241), 1.0))
    rim = lambda x, y: abs(body(x, y) + 0.5) - 0.5
    canvas.fill(rim, lambda x, y: ((150, 162, 182), 1.0))
    return png_bytes(canvas)


def tab_body_40x23():
    canvas = Canvas(40, 23)
    body = lambda x, y: rounded_rect_distance(x, y, 0.5, 0.5, 39.5, 30.0, 5)
    canvas.fill(body, lambda x, y: (mix((255, 255, 255), (236, 239, 244), y / 23.0), 1.0))
    rim = lambda x, y: abs(body(x, y) + 0.5) - 0.5
    canvas.fill(rim, lambda x, y: ((170, 178, 192), 1.0))
    return png_bytes(canvas)


def progress_bar(rim, top, bottom):
    """A 16 x 16 bar: a one-pixel rim round a vertical gradient, a highlight row under the top."""
    canvas = Canvas(16, 16)
    for y in range(16):
        for x in range(16):
            if x in (0, 15) or y in (0, 15):
                colour = rim
            elif y == 1:
                colour = mix(top, (255, 255, 255), 0.35)
            else:
                colour = mix(top, bottom, (y - 2) / 12.0)
            canvas.blend(x, y, colour, 1.0)
    return canvas


def progress_filled_16x16():
    return bmp24_bytes(progress_bar((28, 70, 140), (70, 130, 210), (36, 92, 176)))


def progress_empty_16x16():
    return bmp24_bytes(progress_bar((130, 160, 200), (236, 242, 250), (204, 220, 240)))


def inside_polygon(x, y, points):
    inside = False
    for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
        if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
            inside = not inside
    return inside


def fill_polygon(canvas, points, rgb, samples=4):
    """Coverage from samples x samples points inside each pixel."""
    for y in range(canvas.height):
        for x in range(canvas.width):
            hits = sum(inside_polygon(x + (i + 0.5) / samples, y + (j + 0.5) / samples, points)
                       for i in range(samples) for j in range(samples))
            canvas.blend(x, y, rgb, hits / float(samples * samples))


SEGMENT_HANDLE = (52, 96, 160)


def segment_marker():
    """12 x 7: a wedge pointing down at the position on the track."""
    canvas = Canvas(12, 7)
    fill_polygon(canvas, [(0.5, 0.5), (11.5, 0.5), (6.0, 6.8)], (60, 64, 72))
    return png_bytes(canvas)


def segment_handle(start):
    """8 x 8: a wedge under the track whose straight side marks the segment's end."""
    canvas = Canvas(8, 8)
    points = [(8.0, 0.0), (8.0, 8.0), (0.0, 8.0), (0.0, 6.0)] if start else [(0.0, 0.0), (8.0, 6.0), (8.0, 8.0), (0.0, 8.0)]
    fill_polygon(canvas, points, SEGMENT_HANDLE)
    return png_bytes(canvas)


def segment_band(edge, middle_top, middle_bottom):
    """9 x 9, opaque: a band with one-pixel edges at the top and bottom."""
    canvas = Canvas(9, 9)
    for y in range(9):
        rgb = edge if y in (0, 8) else mix(middle_top, middle_bottom, (y - 1) / 6.0)
        for x in range(9):
            canvas.blend(x, y, rgb, 1.0)
    return png_bytes(canvas)


def segment_track():
    return segment_band((150, 154, 162), (214, 217, 222), (198, 202, 208))


def segment_body():
    return segment_band(SEGMENT_HANDLE, (132, 176, 232), (98, 148, 214))


# The folder pictures of the thumbnails. The program dims them and swaps
# their red and blue, as it does the folder icon, so they are drawn in the
# swapped colours: the blue here shows as a warm amber.
FOLDER_BACK_TOP, FOLDER_BACK_BOTTOM = (96, 170, 236), (62, 132, 214)
FOLDER_FRONT_TOP, FOLDER_FRONT_BOTTOM = (128, 200, 250), (84, 160, 232)


def folder_back(canvas):
    tab = lambda x, y: rounded_rect_distance(x, y, 14, 22, 92, 60, 10)
    canvas.fill(tab, lambda x, y: (mix(FOLDER_BACK_TOP, FOLDER_BACK_BOTTOM, (y - 22) / 40.0), 1.0))
    back = lambda x, y: rounded_rect_distance(x, y, 14, 38, 186, 182, 12)
    canvas.fill(back, lambda x, y: (mix(FOLDER_BACK_TOP, FOLDER_BACK_BOTTOM, (y - 38) / 144.0), 1.0))


def folder_front(canvas):
    front = lambda x, y: rounded_rect_distance(x, y, 10, 86, 190, 184, 12)
    canvas.fill(front, lambda x, y: (mix(FOLDER_FRONT_TOP, FOLDER_FRONT_BOTTOM, (y - 86) / 98.0), 1.0))
    rim = lambda x, y: abs(front(x, y) + 2.5) - 1.0
    canvas.fill(rim, lambda x, y: ((255, 255, 255), 0.25))


def folder_picture():
    canvas = Canvas(200, 200)
    folder_back(canvas)
    # A sheet of paper between back and front.
    sheet = lambda x, y: rounded_rect_distance(x, y, 30, 50, 170, 150, 4)
    canvas.fill(sheet, lambda x, y: ((248, 248, 244), 1.0))
    folder_front(canvas)
    return png_bytes(canvas)


def folder_back_picture():
    canvas = Canvas(200, 200)
    folder_back(canvas)
    return png_bytes(canvas)


def folder_front_picture():
    canvas = Canvas(200, 200)
    folder_front(canvas)
    return png_bytes(canvas)


def default_thumbnail_picture():
    """The picture of a file while its thumbnail is not made: a landscape card."""
    return png_bytes(landscape_icon(200))



# --- Media buttons, the tracker's thumbs and the effect editors' picture sets ---

def segment_distance(x, y, ax, ay, bx, by, half_width):
    dx, dy = bx - ax, by - ay
    t = clamp01(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy))
    return math.hypot(x - ax - t * dx, y - ay - t * dy) - half_width


def triangle_distance(x, y, points):
    """Signed distance to a convex polygon listed clockwise on screen (y down)."""
    worst = -1e9
    n = len(points)
    for i in range(n):
        ax, ay = points[i]
        bx, by = points[(i + 1) % n]
        ex, ey = bx - ax, by - ay
        length = math.hypot(ex, ey)
        # The outward normal of a clockwise (screen) edge.
        worst = max(worst, ((x - ax) * ey - (y - ay) * ex) / length)
    return worst


MEDIA_GLYPH = (40, 44, 52)


def media_glyph(name, left, width, height):
    """A glyph's shapes for a frame at left; each (distance function)."""
    cx, cy = left + width / 2.0, height / 2.0
    u = min(width, height) / 17.0
    box = lambda x0, y0, x1, y1, r=0.6 * u: (lambda x, y: rounded_rect_distance(x, y, cx + x0 * u, cy + y0 * u,
                                                                             cx + x1 * u, cy + y1 * u, r))
    tri = lambda pts: (lambda x, y: triangle_distance(x, y, [(cx + a * u, cy + b * u) for a, b in pts]))
    line = lambda ax, ay, bx, by, w=0.8: (lambda x, y: segment_distance(x, y, cx + ax * u, cy + ay * u,
                                                                        cx + bx * u, cy + by * u, w * u))
    if name == 'stop':
        return [box(-4, -4, 4, 4)]
    if name == 'play':
        return [tri([(-3.5, -5), (5, 0), (-3.5, 5)])]
    if name == 'pause':
        return [box(-4.5, -5, -1.5, 5), box(1.5, -5, 4.5, 5)]
    if name == 'fullscreen':
        shapes = []
        for sx in (-1, 1):
            for sy in (-1, 1):
                shapes.append(line(5 * sx, 5 * sy, 2 * sx, 5 * sy))
                shapes.append(line(5 * sx, 5 * sy, 5 * sx, 2 * sy))
        return shapes
    if name == 'plus':
        return [box(-5, -1.2, 5, 1.2, 0.4), box(-1.2, -5, 1.2, 5, 0.4)]
    if name == 'minus':
        return [box(-5, -1.2, 5, 1.2, 0.4)]
    if name == 'skipstart':
        return [box(-5, -5, -3, 5, 0.4), tri([(4.5, -5), (4.5, 5), (-2.5, 0)])]
    if name == 'skipend':
        return [box(3, -5, 5, 5, 0.4), tri([(-4.5, -5), (2.5, 0), (-4.5, 5)])]
    if name == 'left':
        return [line(4, -5, -2, 0, 1.0), line(-2, 0, 4, 5, 1.0)]
    if name == 'right':
        return [line(-4, -5, 2, 0, 1.0), line(2, 0, -4, 5, 1.0)]
    if name == 'menu':
        return [box(-5, -4.5 + 4 * i, 5, -2.7 + 4 * i, 0.5) for i in range(3)]
    if name == 'waveform':
        heights = (2, 5, 8, 4, 9, 6, 3)
        return [box(-6 + 2 * i - 0.6, -h / 2.0 - 0.5, -6 + 2 * i + 0.6, h / 2.0 + 0.5, 0.5)
                for i, h in enumerate(heights)]
    raise ValueError(name)


def media_background(canvas, left, width, height, pressed):
    top, bottom = ((200, 204, 212), (226, 229, 235)) if pressed else ((250, 251, 253), (222, 226, 233))
    rim = (130, 136, 148) if pressed else (160, 166, 178)
    face = lambda x, y: rounded_rect_distance(x, y, left + 0.5, 0.5, left + width - 0.5, height - 0.5, 3)
    canvas.fill(face, lambda x, y: (mix(top, bottom, y / float(height)), 1.0), (left, 0, left + width, height))
    ring = lambda x, y: abs(face(x, y) + 0.5) - 0.5
    canvas.fill(ring, lambda x, y: (rim, 1.0), (left, 0, left + width, height))


def media_strip(frame_width, height, glyphs):
    """Normal and pressed backgrounds, then one frame per glyph."""
    canvas = Canvas(frame_width * (2 + len(glyphs)), height)
    media_background(canvas, 0, frame_width, height, False)
    media_background(canvas, frame_width, frame_width, height, True)
    for i, name in enumerate(glyphs):
        left = (2 + i) * frame_width
        for shape in media_glyph(name, left, frame_width, height):
            canvas.fill(shape, lambda x, y: (MEDIA_GLYPH, 1.0), (left, 0, left + frame_width, height))
    return canvas


SMALL_MEDIA_GLYPHS = ['stop', 'play', 'pause', 'fullscreen']
LARGE_MEDIA_GLYPHS = SMALL_MEDIA_GLYPHS + ['plus', 'minus', 'skipstart', 'skipend', 'left', 'right', 'menu',
                                          'waveform']


def media_strip_small():
    return bmp_bytes(media_strip(19, 17, SMALL_MEDIA_GLYPHS))


def media_strip_large():
    return bmp_bytes(media_strip(22, 20, LARGE_MEDIA_GLYPHS))


def tracker_thumb(width, height):
    """A rounded rectangle, light at the top to a saturated blue, with a darker rim."""
    canvas = Canvas(width, height)
    radius = width / 3.0
    shape = lambda x, y: rounded_rect_distance(x, y, 0.5, 0.5, width - 0.5, height - 0.5, radius)
    canvas.fill(shape, lambda x, y: (mix((226, 238, 255), (36, 108, 232), y / float(height)), 1.0))
    ring = lambda x, y: abs(shape(x, y) + 0.5) - 0.5
    canvas.fill(ring, lambda x, y: ((22, 66, 160), 1.0))
    return bmp_bytes(canvas)


def tracker_thumb_100():
    return tracker_thumb(10, 16)


def tracker_thumb_125():
    return tracker_thumb(12, 20)


def tracker_thumb_150():
    return tracker_thumb(14, 24)


EDITOR_INK = (52, 58, 70)
EDITOR_ACCENT = (48, 120, 220)


def editor_shape(kind, width, height):
    """Shape number kind of a small set of geometric glyphs, fitted to the size."""
    cx, cy = width / 2.0, height / 2.0
    r = min(width, height) * 0.36
    k = kind % 8
    if k == 0:
        return lambda x, y: math.hypot(x - cx, y - cy) - r
    if k == 1:
        return lambda x, y: rounded_rect_distance(x, y, cx - r, cy - r, cx + r, cy + r, r * 0.2)
    if k == 2:
        return lambda x, y: triangle_distance(x, y, [(cx, cy - r), (cx + r, cy + r * 0.8), (cx - r, cy + r * 0.8)])
    if k == 3:
        return lambda x, y: (abs(x - cx) + abs(y - cy) - r) / math.sqrt(2.0)
    if k == 4:
        return lambda x, y: abs(math.hypot(x - cx, y - cy) - r * 0.75) - r * 0.22
    if k == 5:
        return lambda x, y: min(rounded_rect_distance(x, y, cx - r, cy - r * 0.25, cx + r, cy + r * 0.25, 0.5),
                                rounded_rect_distance(x, y, cx - r * 0.25, cy - r, cx + r * 0.25, cy + r, 0.5))
    if k == 6:
        return lambda x, y: min(rounded_rect_distance(x, y, cx - r, cy - r + i * r * 0.8, cx + r,
                                                      cy - r + i * r * 0.8 + r * 0.4, 0.5) for i in range(3))
    return lambda x, y: triangle_distance(x, y, [(cx - r, cy - r), (cx + r, cy), (cx - r, cy + r)])


def editor_picture(kind, width, height, accent=False):
    canvas = Canvas(width, height)
    canvas.fill(editor_shape(kind, width, height), lambda x, y: (EDITOR_ACCENT if accent else EDITOR_INK, 1.0))
    return png_bytes(canvas)


def scale_group(sizes, kind, accent=False):
    return [(lambda w=w, h=h: editor_picture(kind, w, h, accent)) for w, h in sizes]


def square_sizes(*sides):
    return [(s, s) for s in sides]


def effect_control_pictures():
    """Two groups of 19 x 22 to 38 x 44, then nine square groups."""
    pictures = []
    for kind in range(2):
        pictures += scale_group([(19, 22), (24, 28), (29, 33), (38, 44)], kind + 6)
    for group in range(9):
        sides = [27, 34, 41, 54]
        if group == 3:
            sides[1] = 42
        if group == 6:
            sides[2] = 51
        pictures += scale_group(square_sizes(*sides), group, accent=group % 2 == 1)
    return pictures


def editor_icon_pictures():
    """16 x 16, three groups of 21 to 42, then three of 64 x 64."""
    pictures = scale_group([(16, 16)], 0)
    for group in range(3):
        pictures += scale_group(square_sizes(21, 26, 32, 42), group + 1)
    for kind in range(3):
        pictures += scale_group([(64, 64)], kind + 4, accent=True)
    return pictures


def editor_glyph_pictures():
    pictures = []
    for group in range(16):
        pictures += scale_group(square_sizes(20, 25, 30, 40), group, accent=group >= 8)
    return pictures


def editor_atlas(width, height, columns=4, rows=1):
    """Tiles cut row by row; each tile one glyph on a light rounded card."""
    canvas = Canvas(width, height)
    tw, th = width // columns, height // rows
    for row in range(rows):
        for column in range(columns):
            left, top = column * tw, row * th
            card_shape = lambda x, y, l=left, t=top: rounded_rect_distance(x, y, l + 1, t + 1, l + tw - 1, t + th - 1, 4)
            canvas.fill(card_shape, lambda x, y: ((236, 240, 247), 1.0), (left, top, left + tw, top + th))
            shape = editor_shape(row * columns + column, tw, th)
            canvas.fill(lambda x, y, l=left, t=top, s=shape: s(x - l, y - t), lambda x, y: (EDITOR_ACCENT, 1.0),
                        (left, top, left + tw, top + th))
    return png_bytes(canvas)


def editor_atlas_pictures():
    """The atlas in four scale variants, then 40 x 40 three times, 60 x 30 twice and 60 x 60."""
    pictures = [(lambda w=w, h=h: editor_atlas(w, h)) for w, h in [(160, 60), (200, 75), (240, 90), (320, 120)]]
    pictures += [(lambda k=k: editor_picture(k, 40, 40)) for k in range(3)]
    pictures += [(lambda k=k: editor_picture(k + 3, 60, 30)) for k in range(2)]
    pictures.append(lambda: editor_picture(5, 60, 60, True))
    return pictures


# The eight places of a 3 x 3 grid without its centre, row by row.
POSITION_PLACES = [(0, 0), (1, 0), (2, 0), (0, 1), (2, 1), (0, 2), (1, 2), (2, 2)]


def position_icon(index, size):
    """Row 0: a frame with a dot at one of eight places; row 1: an arrow towards it; row 2: glyphs."""
    c = size / 2.0
    if index >= 16:
        return editor_shape(index - 16, size, size)
    px, py = POSITION_PLACES[index % 8]
    dx, dy = px - 1, py - 1
    if index < 8:
        inset, dot = size * 0.15, size * 0.16
        frame = lambda x, y: abs(rounded_rect_distance(x, y, inset, inset, size - inset, size - inset, 1.0)) - 0.6
        sx = inset + dot + px * (size - 2 * inset - 2 * dot) / 2.0
        sy = inset + dot + py * (size - 2 * inset - 2 * dot) / 2.0
        return lambda x, y: min(frame(x, y), math.hypot(x - sx, y - sy) - dot)
    length = math.hypot(dx, dy)
    ux, uy = dx / length, dy / length
    r = size * 0.36
    tip = (c + ux * r, c + uy * r)
    back = (c - ux * r * 0.2, c - uy * r * 0.2)
    left = (back[0] - uy * r * 0.55, back[1] + ux * r * 0.55)
    right = (back[0] + uy * r * 0.55, back[1] - ux * r * 0.55)
    head = lambda x, y: triangle_distance(x, y, [tip, left, right])
    shaft = lambda x, y: segment_distance(x, y, c - ux * r, c - uy * r, back[0], back[1], size * 0.07)
    return lambda x, y: min(head(x, y), shaft(x, y))


def position_strip(width, height):
    """Eight columns and three rows of square icons in one strip."""
    canvas = Canvas(width, height)
    size = width // 8
    for index in range(24):
        left, top = (index % 8) * size, (index // 8) * size
        shape = position_icon(index, size)
        canvas.fill(lambda x, y, l=left, t=top, s=shape: s(x - l, y - t), lambda x, y: (EDITOR_ACCENT, 1.0),
                    (left, top, left + size, top + size))
    return png_bytes(canvas)


def position_strip_pictures():
    return [(lambda w=w, h=h: position_strip(w, h)) for w, h in [(160, 60), (200, 75), (240, 90), (320, 120)]]


# --- Colour chooser ---

def color_bar_arrow(width, height):
    """A dark triangle on the left edge pointing right, at the middle row."""
    canvas = Canvas(width, height)
    mid = height / 2.0
    slope = mid / (width - 0.5)
    arrow = lambda x, y: max(abs(y - mid) - (width - x) * slope, x - width, -x)
    canvas.fill(arrow, lambda x, y: ((40, 40, 46), 1.0))
    return png_bytes(canvas)


def color_box_caret(size):
    """A white ring with dark rims, so it shows on any colour."""
    canvas = Canvas(size, size)
    c = size / 2.0
    width = max(1.0, size / 9.0)
    middle = c - 0.5 - width * 1.5
    canvas.fill(lambda x, y: abs(math.hypot(x - c, y - c) - middle) - width * 1.5, lambda x, y: ((20, 20, 20), 1.0))
    canvas.fill(lambda x, y: abs(math.hypot(x - c, y - c) - middle) - width / 2.0, lambda x, y: ((255, 255, 255), 1.0))
    return png_bytes(canvas)


def pipette(size):
    """An eyedropper leaning from the top right to the tip at the bottom left."""
    canvas = Canvas(size, size)
    k = size / 20.0

    def capsule(ax, ay, bx, by, r):
        def d(x, y):
            px, py, vx, vy = x - ax, y - ay, bx - ax, by - ay
            t = clamp01((px * vx + py * vy) / (vx * vx + vy * vy))
            return math.hypot(px - vx * t, py - vy * t) - r
        return d

    canvas.fill(capsule(3 * k, 17 * k, 11 * k, 9 * k, 1.3 * k), lambda x, y: ((70, 90, 120), 1.0))
    canvas.fill(capsule(11 * k, 9 * k, 15 * k, 5 * k, 2.2 * k), lambda x, y: ((50, 50, 56), 1.0))
    canvas.fill(capsule(10 * k, 6 * k, 14 * k, 10 * k, 1.0 * k), lambda x, y: ((50, 50, 56), 1.0))
    return png_bytes(canvas)


def color_chooser_pictures():
    """Bar arrows 8 x 9, 10 x 11, 12 x 14, 16 x 18; carets 9, 11, 14, 18; pipettes 20, 25, 30, 40."""
    pictures = [(lambda w=w, h=h: color_bar_arrow(w, h)) for w, h in [(8, 9), (10, 11), (12, 14), (16, 18)]]
    pictures += [(lambda n=n: color_box_caret(n)) for n in (9, 11, 14, 18)]
    pictures += [(lambda n=n: pipette(n)) for n in (20, 25, 30, 40)]
    return pictures


HINT_ICON_FILLS = [(120, 144, 176), (72, 98, 136), (44, 64, 98)]  # normal, hot (darker), pressed


def hint_icon(state, size):
    """A circled question mark: the disc in the state's colour, the mark cut out."""
    canvas = Canvas(size, size)
    c = size / 2.0
    canvas.fill(lambda x, y: math.hypot(x - c, y - c) - (c - 0.5), lambda x, y: (HINT_ICON_FILLS[state], 1.0))
    u = size / 16.0
    w = max(0.75, 0.9 * u)  # half the stroke width

    def hook(x, y):
        # The upper arc (left, top and right of a circle), then the stroke down to the dot.
        ax, ay, r = c, 6.0 * u, 2.6 * u
        angle = math.atan2(y - ay, x - ax)
        arc = abs(math.hypot(x - ax, y - ay) - r) - w if angle < math.pi / 2.5 else 1e9
        stem = segment_distance(x, y, ax + r * math.cos(math.pi / 2.5), ay + r * math.sin(math.pi / 2.5),
                                c, 10.0 * u, w)
        return min(arc, stem)

    dot = lambda x, y: math.hypot(x - c, y - 12.4 * u) - 1.1 * u
    box = (0, 0, size, size)
    canvas.cut(hook, box)
    canvas.cut(dot, box)
    canvas.fill(hook, lambda x, y: ((255, 255, 255), 1.0))
    canvas.fill(dot, lambda x, y: ((255, 255, 255), 1.0))
    return png_bytes(canvas)


def hint_icon_pictures():
    """Normal, hot and pressed, each at 16, 20, 24 and 32 pixels: index state x 4 + size level."""
    return [(lambda s=s, z=z: hint_icon(s, z)) for s in range(3) for z in (16, 20, 24, 32)]


def publish_gradient(top, darkest, bottom, first, last):
    """5 x 34, opaque: top row to the darkest colour at row first, flat to row last, then to the bottom row."""
    canvas = Canvas(5, 34)
    for y in range(34):
        if y < first:
            rgb = mix(top, darkest, y / float(first))
        elif y <= last:
            rgb = darkest
        else:
            rgb = mix(darkest, bottom, (y - last) / float(33 - last))
        for x in range(5):
            canvas.blend(x, y, rgb, 1.0)
    return png_bytes(canvas)


def publish_frame(width, height, border, shadow=False):
    """A one-pixel border, transparent inside; the pressed frame adds a black inner shadow at the top and left."""
    canvas = Canvas(width, height)
    for y in range(height):
        for x in range(width):
            if x in (0, width - 1) or y in (0, height - 1):
                canvas.blend(x, y, border, 1.0)
            elif shadow and (x == 1 or y == 1):
                canvas.blend(x, y, (0, 0, 0), (53 + 6 * min(x, y, 1) - 6 * (x == 1 and y == 1)) / 255.0)
            elif shadow and (x == 2 or y == 2):
                canvas.blend(x, y, (0, 0, 0), (26 + 20 * (x == 2 and y == 2)) / 255.0)
    return png_bytes(canvas)


PUBLISH_HOT_GRADIENT = ((151, 190, 255), (48, 121, 237), (142, 184, 254), 12, 22)


def publish_button_pictures():
    """Two per state (normal, hot, down, disabled): the 5 x 34 gradient, then the frame."""
    return [
        lambda: publish_gradient((165, 198, 252), (103, 158, 250), (139, 183, 252), 17, 19),
        lambda: publish_frame(8, 8, (80, 141, 238)),
        lambda: publish_gradient(*PUBLISH_HOT_GRADIENT),
        lambda: publish_frame(8, 8, (48, 121, 237)),
        lambda: publish_gradient(*PUBLISH_HOT_GRADIENT),
        lambda: publish_frame(15, 12, (48, 121, 237), shadow=True),
        lambda: publish_gradient((186, 186, 186), (164, 164, 164), (185, 185, 185), 12, 22),
        lambda: publish_frame(8, 8, (142, 142, 142)),
    ]


# Sets of pictures handed out by index: (name, comment, list of drawing functions).
PICTURE_SETS = [
    ('EffectControlPictures', '44 PNG: two 19 x 22 groups and nine square groups of four scale variants',
     effect_control_pictures),
    ('EditorIconPictures', '16 PNG: 16 x 16, three groups of 21 to 42, three of 64 x 64', editor_icon_pictures),
    ('EditorGlyphPictures', '64 PNG: sixteen groups of 20 x 20 to 40 x 40', editor_glyph_pictures),
    ('EditorAtlasPictures', '10 PNG: the 4 x 1 atlas at 160 x 60 to 320 x 120, then six single pictures',
     editor_atlas_pictures),
    ('ColorChooserPictures', '12 PNG: four bar arrows 8 x 9 to 16 x 18, four carets 9 x 9 to 18 x 18, four pipettes '
     '20 x 20 to 40 x 40', color_chooser_pictures),
    ('HintIconPictures', '12 PNG: the info-icon hint normal, hot and pressed, each at 16, 20, 24 and 32 pixels',
     hint_icon_pictures),
    ('PositionStripPictures', '4 PNG: the position strip of 8 x 3 icons at 160 x 60, 200 x 75, 240 x 90 and 320 x 120',
     position_strip_pictures),
    ('PublishButtonPictures', '8 PNG: per state (normal, hot, down, disabled) a 5 x 34 gradient and its frame',
     publish_button_pictures),
]

def encoder_ready_check():
    # A green disc with a white check mark: the encoder window's "done" sign.
    canvas = Canvas(64, 64)
    canvas.fill(lambda x, y: math.hypot(x - 32.0, y - 32.0) - 29.0, lambda x, y: ((46, 160, 80), 1.0))

    def segment(x, y, ax, ay, bx, by):
        dx, dy = bx - ax, by - ay
        t = clamp01(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - 3.5
    mark = lambda x, y: min(segment(x, y, 18.0, 33.0, 28.0, 43.0), segment(x, y, 28.0, 43.0, 47.0, 22.0))
    canvas.fill(mark, lambda x, y: ((255, 255, 255), 1.0))
    return bmp_bytes(canvas)


PICTURES = [
    ('AudioFileIcon', '256 x 256 PNG, 8-bit RGBA: the base picture of the audio-file icons', audio_file_icon),
    ('PreviewStrip', '58 x 187 BMP, 32-bit: the film strip of the preview loader', preview_strip),
    ('ScaledPicture64', '64 x 64 PNG, 8-bit RGBA: a picture placeholder', scaled_picture_64),
    ('ScaledArrow', '8 x 15 BMP, 32-bit: a small arrow', arrow_8x15),
    ('DragWindowPicture', '32 x 32 PNG, 8-bit RGBA: shown by the floating drag window', drag_window_picture),
    ('ScaledPicture16', '16 x 16 PNG, 8-bit RGBA: a small picture placeholder', scaled_picture_16),
    ('ScaledDocument', '12 x 14 PNG, 8-bit RGBA: a document', document_12x14),
    ('MusicTrackPicture', '14 x 11 PNG, 8-bit RGBA: the note of the music-track list', music_track_14x11),
    ('ScaledCross', '7 x 7 PNG, 8-bit RGBA: a cross', cross_7x7),
    ('ScaledCheck', '9 x 8 PNG, 8-bit RGBA: a check mark', check_9x8),
    ('SelectionShadeLeft', '7 x 256 BMP, 8-bit palette: the focused item\'s outline of selections', selection_shade_left),
    ('SelectionShadeRight', '7 x 256 BMP, 8-bit palette: the selected item\'s shade of selections', selection_shade_right),
    ('SelectionFrame', '139 x 125 PNG, 8-bit RGBA: the frame of selections', selection_frame),
    ('TabEdgePicture', '14 x 30 PNG, 8-bit RGBA: the narrow tab of the tab list', tab_edge_14x30),
    ('TabBodyPicture', '40 x 23 PNG, 8-bit RGBA: the tab of the tab list', tab_body_40x23),
    ('FolderPicture', '200 x 200 PNG, 8-bit RGBA: a folder, shown for folders in file lists', folder_picture),
    ('FolderBackPicture', '200 x 200 PNG, 8-bit RGBA: the back of a folder thumbnail', folder_back_picture),
    ('FolderFrontPicture', '200 x 200 PNG, 8-bit RGBA: the front of a folder thumbnail', folder_front_picture),
    ('ProgressFilledPicture', '16 x 16 BMP, 24-bit: the filled part of the small progress bar',
     progress_filled_16x16),
    ('ProgressEmptyPicture', '16 x 16 BMP, 24-bit: the empty part of the small progress bar', progress_empty_16x16),
    ('SegmentMarkerPicture', '12 x 7 PNG, 8-bit RGBA: the position marker of the segment editor', segment_marker),
    ('SegmentStartPicture', '8 x 8 PNG, 8-bit RGBA: the start handle of the segment editor',
     lambda: segment_handle(True)),
    ('SegmentEndPicture', '8 x 8 PNG, 8-bit RGBA: the end handle of the segment editor', lambda: segment_handle(False)),
    ('SegmentTrackPicture', '9 x 9 PNG, 8-bit RGBA: the track of the segment editor', segment_track),
    ('SegmentBodyPicture', '9 x 9 PNG, 8-bit RGBA: the segment of the segment editor', segment_body),
    ('MediaStripSmall', '114 x 17 BMP, 32-bit: six 19 x 17 frames of the small media button', media_strip_small),
    ('MediaStripLarge', '308 x 20 BMP, 32-bit: fourteen 22 x 20 frames of the large media button',
     media_strip_large),
    ('TrackerThumb100', '10 x 16 BMP, 32-bit: the tracker thumb at 100 %', tracker_thumb_100),
    ('TrackerThumb125', '12 x 20 BMP, 32-bit: the tracker thumb at 125 %', tracker_thumb_125),
    ('TrackerThumb150', '14 x 24 BMP, 32-bit: the tracker thumb at 150 %', tracker_thumb_150),
    ('SlideShadowTemplate', '139 x 125 PNG, 8-bit RGBA: the soft shadow under slide items (nine-patch, insets 30)',
     slide_shadow_template),
    ('LinkPicture', '16 x 16 PNG, 8-bit RGBA: the chain link of music items anchored to a slide', link_16x16),
    ('EncoderReadyCheck', '64 x 64 BMP, 32-bit: the encoder window\'s ready check', encoder_ready_check),
    ('TabHotBodyPicture', '40 x 23 PNG, 8-bit RGBA: the tab of the tab list under the mouse', tab_body_hot_40x23),
    ('TabStrongEdgePicture', '14 x 30 PNG, 8-bit RGBA: the stronger overlay of a hot selected tab',
     tab_edge_strong_14x30),
    ('TabOverlayPicture', '14 x 30 PNG, 8-bit RGBA: the nearly transparent overlay of a selected tab',
     tab_overlay_14x30),
    ('DefaultThumbnailPicture', '200 x 200 PNG, 8-bit RGBA: the default picture of the thumbnail loader',
     default_thumbnail_picture),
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

// Sets of pictures handed out by index.
enum class TEmbeddedPictureSet {
%s
};

// The number of pictures in the set.
int EmbeddedPictureSetCount(TEmbeddedPictureSet set);
// Static data of picture index of the set; empty outside 0 .. count - 1.
std::span<const uint8_t> EmbeddedPictureSetData(TEmbeddedPictureSet set, int index);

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
    sets = [(name, comment, [draw() for draw in pictures()]) for name, comment, pictures in PICTURE_SETS]
    set_enum = '\n'.join('  %s,  // %s' % (name, comment) for name, comment, _ in sets)
    with open(os.path.join(folder, 'EmbeddedPictureData.h'), 'w') as f:
        f.write(HEADER % (enum, len(made), set_enum))
    out = ['// Written by tools/gen_embedded_pictures.py; do not edit.',
           '#include "imaging/embedded/EmbeddedPictureData.h"', '', 'namespace tamrel {', '', 'namespace {', '']
    out += [byte_array(name, data) for name, _, data in made]
    out += ['}  // namespace', '', 'std::span<const uint8_t> EmbeddedPictureData(TEmbeddedPicture picture) {',
            '  switch (picture) {']
    out += ['    case TEmbeddedPicture::%s: return k%s;' % (name, name) for name, _, _ in made]
    out += ['  }', '  return {};', '}', '']
    out += ['namespace {', '']
    for name, _, pictures in sets:
        out += [byte_array('%s%d' % (name, i), data) for i, data in enumerate(pictures)]
        out += ['const std::span<const uint8_t> k%s[%d] = {' % (name, len(pictures))]
        out += ['    k%s%d,' % (name, i) for i in range(len(pictures))]
        out += ['};', '']
    out += ['// The set\'s pictures in index order.', 'std::span<const std::span<const uint8_t>> SetItems(TEmbeddedPictureSet set) {',
            '  switch (set) {']
    out += ['    case TEmbeddedPictureSet::%s: return k%s;' % (name, name) for name, _, _ in sets]
    out += ['  }', '  return {};', '}', '', '}  // namespace', '',
            'int EmbeddedPictureSetCount(TEmbeddedPictureSet set) { return static_cast<int>(SetItems(set).size()); }',
            '', 'std::span<const uint8_t> EmbeddedPictureSetData(TEmbeddedPictureSet set, int index) {',
            '  const auto items = SetItems(set);',
            '  return index >= 0 && static_cast<std::size_t>(index) < items.size() ? items[static_cast<std::size_t>(index)]',
            '                                                                      : std::span<const uint8_t>();',
            '}', '', '}  // namespace tamrel']
    with open(os.path.join(folder, 'EmbeddedPictureData.cpp'), 'w') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
