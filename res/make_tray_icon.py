#!/usr/bin/env python3
"""Draws the tray icon: a blue shield with a white downward arrow, written as a
.ico file holding one 32x32 image at 24 bits per pixel (40-byte header,
3,072 bytes of colour, 128-byte mask). Usage: make_tray_icon.py OUT.ico"""
import struct
import sys

SIZE = 32


def inside_shield(x, y):
    # Flat top with rounded corners, straight sides, then a point at the bottom.
    cx = (SIZE - 1) / 2
    if y < 2 or y > 30:
        return False
    half = 13.0 if y < 16 else 13.0 * (30 - y) / 14.0
    if y < 5:  # rounded upper corners
        half -= (5 - y) * 0.8
    return abs(x - cx) <= half


def inside_arrow(x, y):
    cx = (SIZE - 1) / 2
    if 7 <= y <= 16:
        return abs(x - cx) <= 2.5
    if 17 <= y <= 24:
        return abs(x - cx) <= (24 - y) + 0.5
    return False


def pixel(x, y):
    """(b, g, r) of the pixel at x, y counted from the top; None when transparent."""
    if not inside_shield(x, y):
        return None
    edge = not all(inside_shield(x + dx, y + dy)
                   for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
    if edge:
        return (0x60, 0x30, 0x10)
    if inside_arrow(x, y):
        return (0xFF, 0xFF, 0xFF)
    shade = 0xC0 - y * 3
    return (shade, 0x70 - y, 0x20)


def image():
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 24, 0,
                         SIZE * SIZE * 3 + SIZE * 4, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    for row in range(SIZE - 1, -1, -1):  # bottom-up rows
        bits = 0
        for x in range(SIZE):
            p = pixel(x, row)
            colour += bytes(p) if p else b'\0\0\0'
            bits = (bits << 1) | (0 if p else 1)
        mask += struct.pack('>I', bits)  # 32 pixels: exactly one 4-byte row
    data = header + bytes(colour) + bytes(mask)
    assert len(data) == 40 + 3072 + 128
    return data


def main():
    data = image()
    icon_dir = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 0, 0, 1, 24, len(data), 6 + 16)
    with open(sys.argv[1], 'wb') as out:
        out.write(icon_dir + entry + data)


if __name__ == '__main__':
    main()
