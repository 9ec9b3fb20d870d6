#!/usr/bin/env python3
"""Draws the web settings interface's built-in images and prints them as the
C++ data table of src/web/web_image_data.cpp.

    python3 tools/make_web_images.py > src/web/web_image_data.cpp

Only the standard library is used (zlib for the PNG data), so the output is
the same wherever it runs.
"""
import struct
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, rows, colour_type, palette=None, transparent=None):
    """rows: list of bytes objects, one per row (RGB triples or palette indexes)."""
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    if palette is not None:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
        if transparent is not None:
            out += chunk(b"tRNS", bytes([255 if i != transparent else 0 for i in range(transparent + 1)]))
    out += chunk(b"IDAT", zlib.compress(raw, 9))
    out += chunk(b"IEND", b"")
    return out


def rgb_png(width, height, colour_of_row):
    rows = [bytes(colour_of_row(y)) * width for y in range(height)]
    return png(width, height, rows, 2)


def flat(colour):
    return lambda y: colour


def blend(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def banded(height, top, gradient_from, gradient_to, bottom_rows, edge=None):
    """A top row, an optional edge row, a vertical gradient, then fixed bottom rows."""
    def colour(y):
        if y == 0:
            return top
        first = 1
        if edge is not None:
            if y == 1:
                return edge
            first = 2
        last = height - 1 - len(bottom_rows)
        if y > last:
            return bottom_rows[y - last - 1]
        span = max(last - first, 1)
        return blend(gradient_from, gradient_to, (y - first) / span)
    return colour


def header_row(y):
    if y == 0:
        return (46, 62, 78)
    if y == 18:
        return (52, 67, 83)
    return blend((200, 211, 248), (137, 145, 167), (y - 1) / 16)


def slider_back_row(y):
    if y == 0:
        return (52, 56, 60)
    if y == 1:
        return (93, 100, 107)
    if y == 19:
        return (69, 75, 80)
    if y == 20:
        return (28, 28, 28)
    return (79, 86, 92)


# Palette indexes of the widget buttons.
CLEAR, OUTLINE, FILL, GROOVE, MARK = range(5)
WIDGET_W, WIDGET_H = 150, 54
BUTTON_TOP, BUTTON_BOTTOM = 7, 45
CORNER = 7


def inside_rounded(x, y, inset):
    left, right = inset, WIDGET_W - 1 - inset
    top, bottom = BUTTON_TOP + inset, BUTTON_BOTTOM - inset
    if x < left or x > right or y < top or y > bottom:
        return False
    radius = CORNER - inset
    for cx, cy in ((left + radius, top + radius), (right - radius, top + radius),
                   (left + radius, bottom - radius), (right - radius, bottom - radius)):
        in_corner_x = (x < left + radius and cx == left + radius) or (x > right - radius and cx == right - radius)
        in_corner_y = (y < top + radius and cy == top + radius) or (y > bottom - radius and cy == bottom - radius)
        if in_corner_x and in_corner_y:
            return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius + radius
    return True


def near_segment(x, y, a, b, half_width):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / float(dx * dx + dy * dy)))
    px, py = ax + t * dx, ay + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= half_width * half_width


def widget(fill, mark):
    check = ((119, 26), (126, 34), (140, 16))
    rows = []
    for y in range(WIDGET_H):
        row = bytearray()
        for x in range(WIDGET_W):
            if not inside_rounded(x, y, 0):
                row.append(CLEAR)
            elif not inside_rounded(x, y, 1):
                row.append(OUTLINE)
            elif x in (109, 110):
                row.append(GROOVE)
            elif mark is not None and (near_segment(x, y, check[0], check[1], 2.0)
                                       or near_segment(x, y, check[1], check[2], 2.0)):
                row.append(MARK)
            else:
                row.append(FILL)
        rows.append(bytes(row))
    palette = [(0, 0, 0), (12, 13, 16), fill, (22, 24, 29), mark or fill]
    return png(WIDGET_W, WIDGET_H, rows, 3, palette, CLEAR)


def transparent_gif():
    return (b"GIF89a" + struct.pack("<HH", 1, 1) + bytes([0x80, 0, 0])
            + bytes(6)                                   # two black colour-table entries
            + bytes([0x21, 0xF9, 4, 1, 0, 0, 0, 0])      # graphic control: index 0 transparent
            + bytes([0x2C]) + struct.pack("<HHHH", 0, 0, 1, 1) + bytes([0])
            + bytes([2, 2, 0x44, 0x01, 0])               # LZW data of one pixel of index 0
            + b";")


DARK_GREY = (41, 45, 52)
IMAGES = [
    ("web__bg_container.png", rgb_png(50, 50, flat((108, 117, 135)))),
    ("web__bg_containerHeader.png", rgb_png(18, 19, header_row)),
    ("web__bg_small.png", rgb_png(2, 2, flat((29, 33, 43)))),
    ("web__s.gif", transparent_gif()),
    ("web__sliderback.png", rgb_png(21, 21, slider_back_row)),
    ("web__sliderback-disabled.png", rgb_png(60, 60, banded(
        60, (54, 59, 64), (72, 78, 84), (54, 60, 65), [(63, 68, 73), (25, 25, 25)]))),
    ("web__sliderbar.png", rgb_png(60, 60, banded(
        60, (52, 56, 60), (239, 170, 29), (196, 134, 0), [(69, 75, 80), (28, 28, 28)],
        edge=(237, 201, 125)))),
    ("web__sliderbar-disabled.png", rgb_png(60, 60, banded(
        60, (54, 59, 64), (49, 55, 61), (31, 37, 42), [(40, 45, 50), (25, 25, 25)]))),
    ("web__widget_off.png", widget(DARK_GREY, None)),
    ("web__widget_off-disabled.png", widget(DARK_GREY, None)),
    ("web__widget_on.png", widget((16, 78, 201), (255, 255, 255))),
    ("web__widget_on-disabled.png", widget(DARK_GREY, (128, 128, 128))),
    ("web__widget_panel2.png", rgb_png(48, 48, flat((108, 117, 135)))),
]


def main():
    total = sum(len(data) for _, data in IMAGES)
    print("// Generated by tools/make_web_images.py: the built-in images of the web")
    print("// settings interface, back to back in one block. Regenerate, do not edit.")
    print('#include "web/web_images.h"')
    print()
    print("namespace web {")
    print()
    print("const int32_t web_image_block_size = %d;" % total)
    print()
    print("const unsigned char web_image_block[%d] = {" % total)
    for name, data in IMAGES:
        print("    // %s (%d bytes)" % (name, len(data)))
        for i in range(0, len(data), 16):
            print("    " + ", ".join("0x%02X" % b for b in data[i:i + 16]) + ",")
    print("};")
    print()
    print("const WebImage web_images[web_image_count] = {")
    offset = 0
    for name, data in IMAGES:
        print('    {"%s", %d, %d},' % (name, len(data), offset))
        offset += len(data)
    print("};")
    print()
    print("}  // namespace web")


if __name__ == "__main__":
    main()
