#!/usr/bin/env python3
"""Draws the demo's picture: a filled regular pentagon, written as a PNG with zlib only."""
import math
import struct
import sys
import zlib

SIZE = 120
BACK = (230, 233, 240)
FILL = (53, 87, 180)
EDGE = (30, 45, 90)


def pentagon():
    c, r = SIZE / 2, SIZE * 0.42
    return [(c + r * math.sin(2 * math.pi * k / 5), c - r * math.cos(2 * math.pi * k / 5))
            for k in range(5)]


def inside(x, y, poly):
    hit = False
    for (x1, y1), (x2, y2) in zip(poly, poly[1:] + poly[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            hit = not hit
    return hit


def near_edge(x, y, poly, width=2.0):
    for (x1, y1), (x2, y2) in zip(poly, poly[1:] + poly[:1]):
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
        if math.hypot(x - x1 - t * dx, y - y1 - t * dy) <= width:
            return True
    return False


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main(path):
    poly = pentagon()
    rows = b""
    for y in range(SIZE):
        rows += b"\x00"
        for x in range(SIZE):
            px, py = x + 0.5, y + 0.5
            colour = EDGE if near_edge(px, py, poly) else FILL if inside(px, py, poly) else BACK
            rows += bytes(colour)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "pentagon.png")
