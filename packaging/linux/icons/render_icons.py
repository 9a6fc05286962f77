#!/usr/bin/env python3
"""Renders the application icon's PNG sizes from the same shapes as the SVG
beside this file (standard library only). Run after changing the SVG:

    python3 packaging/linux/icons/render_icons.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
NAME = "com.vantiro.code"


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                hit = not hit
        return hit
    return inside


# In SVG order: later shapes paint over earlier ones (coordinates of a 256 box).
TILE = rounded_rect(16, 16, 240, 240, 48)
SHAPES = [
    (TILE, (0x1F, 0x3A, 0x5F)),
    (lambda x, y: TILE(x, y) and y <= 88, (0x2B, 0x52, 0x83)),
    (polygon([(64, 100), (124, 140), (64, 180), (64, 156), (88, 140), (64, 124)]), (0xF2, 0xB8, 0x4B)),
    (rounded_rect(136, 164, 196, 182, 4), (0xE8, 0xEE, 0xF6)),
]


def render(size, samples=4):
    rows = []
    scale = 256.0 / size
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * scale
                    y = (py + (sy + 0.5) / samples) * scale
                    colour = None
                    for inside, c in SHAPES:
                        if inside(x, y):
                            colour = c
                    if colour:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 255
            n = samples * samples
            alpha = acc[3] // n
            if alpha:
                covered = acc[3] // 255
                row += bytes([acc[0] // covered, acc[1] // covered, acc[2] // covered, alpha])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")


for size in (48, 128, 256):
    with open(os.path.join(HERE, f"{NAME}-{size}.png"), "wb") as f:
        f.write(png(size, render(size)))
