#!/usr/bin/env python3
"""Draws the Corvane logo and writes it as a Windows icon file (corvane.ico).

The icon holds one image per size Windows asks for (shell views, taskbar, start
menu tiles), each square and in 32-bit colour with an alpha channel. The sizes up
to 48 (the classic small, large and extra-large shell icons) are stored as
bottom-up BGRA bitmaps with an AND mask, which every Windows version and every
icon reader handles; the larger ones, which only Windows Vista and later ask for,
are stored as RGBA PNG, as Windows expects for the 256-pixel image. With
bitmaps for all sizes but 256, the icon took 833 KB; this way it takes 62 KB.

The logo is drawn from signed distance functions, so every size is rendered
directly (no scaling) with one pixel of anti-aliasing at its edges.

Only the Python standard library is used. The output is deterministic; the
build uses the committed corvane.ico, so rerun this only to change the artwork:

    python3 src/installer/resources/make_icon.py src/installer/resources/corvane.ico
"""

import math
import struct
import sys
import zlib

SIZES = (16, 32, 36, 48, 57, 60, 70, 72, 76, 96, 114, 120, 144, 150, 152, 180,
         192, 256)
# Images of this size and larger are stored as PNG, smaller ones as bitmaps.
PNG_MIN_SIZE = 57

TILE_TOP = (0x2B, 0x6C, 0xB0)
TILE_BOTTOM = (0x17, 0x3F, 0x73)
RING = (0xFF, 0xFF, 0xFF)
VANE = (0xF6, 0xA6, 0x23)

RING_RADIUS = 0.50
RING_HALF_WIDTH = 0.15
GAP_HALF_ANGLE = math.radians(48)


def rounded_box(x, y, half, radius):
    """Signed distance to a square of half side `half` with rounded corners."""
    qx = abs(x) - half + radius
    qy = abs(y) - half + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def letter_c(x, y):
    """Signed distance to a ring opened towards the right, with round ends."""
    ring = abs(math.hypot(x, y) - RING_RADIUS) - RING_HALF_WIDTH
    # The gap is the wedge |angle| < GAP_HALF_ANGLE; its inside is where both
    # bounding lines through the centre have the point on their inner side.
    s, c = math.sin(GAP_HALF_ANGLE), math.cos(GAP_HALF_ANGLE)
    upper = x * s - y * c   # > 0 below the upper edge
    lower = x * s + y * c   # > 0 above the lower edge
    wedge = -min(upper, lower)
    shape = max(ring, -wedge)
    for sign in (1.0, -1.0):
        ex, ey = RING_RADIUS * c, sign * RING_RADIUS * s
        shape = min(shape, math.hypot(x - ex, y - ey) - RING_HALF_WIDTH)
    return shape


def vane(x, y):
    """Signed distance to the accent dot sitting in the opening of the C."""
    return math.hypot(x - RING_RADIUS * 0.92, y) - 0.13


def coverage(distance, pixel):
    """Fraction of a pixel covered by a shape, from its signed distance."""
    return min(1.0, max(0.0, 0.5 - distance / pixel))


def over(dst, colour, alpha):
    """Composites a straight-alpha colour over a straight-alpha pixel."""
    r, g, b, a = dst
    out_a = alpha + a * (1.0 - alpha)
    if out_a <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = [(colour[i] * alpha + (r, g, b)[i] * a * (1.0 - alpha)) / out_a
           for i in range(3)]
    return (mix[0], mix[1], mix[2], out_a)


def render(size):
    """Returns rows (top first) of (r, g, b, a) byte tuples for one size."""
    pixel = 2.0 / size
    rows = []
    for j in range(size):
        y = -1.0 + (j + 0.5) * pixel
        t = (j + 0.5) / size
        tile_colour = [TILE_TOP[i] + (TILE_BOTTOM[i] - TILE_TOP[i]) * t
                       for i in range(3)]
        row = []
        for i in range(size):
            x = -1.0 + (i + 0.5) * pixel
            tile = coverage(rounded_box(x, y, 0.94, 0.34), pixel)
            px = over((0.0, 0.0, 0.0, 0.0), tile_colour, tile)
            # The letter and the dot are clipped to the tile.
            px = over(px, RING, min(tile, coverage(letter_c(x, y), pixel)))
            px = over(px, VANE, min(tile, coverage(vane(x, y), pixel)))
            row.append(tuple(int(round(v)) for v in px[:3]) +
                       (int(round(px[3] * 255)),))
        rows.append(row)
    return rows


def bmp_entry(size, rows):
    """A 32-bit DIB as stored in an icon: header, BGRA bottom-up, AND mask."""
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0,
                         0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for i, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[i // 8] |= 0x80 >> (i % 8)
        mask += line
    return header + bytes(pixels) + bytes(mask)


def png_entry(size, rows):
    """An RGBA PNG without ancillary chunks, so the bytes never change."""
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter type None
        for px in row:
            raw += bytes(px)

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack(
            '>I', zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) +
            chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def build_ico():
    images = []
    for size in SIZES:
        rows = render(size)
        images.append(png_entry(size, rows) if size >= PNG_MIN_SIZE else
                      bmp_entry(size, rows))
    out = bytearray(struct.pack('<HHH', 0, 1, len(SIZES)))
    offset = 6 + 16 * len(SIZES)
    for size, data in zip(SIZES, images):
        dim = 0 if size >= 256 else size  # 0 means 256 in the directory
        out += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, 32, len(data),
                           offset)
        offset += len(data)
    for data in images:
        out += data
    return bytes(out)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write('usage: make_icon.py OUTPUT.ico\n')
        return 2
    with open(argv[1], 'wb') as f:
        f.write(build_ico())
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
