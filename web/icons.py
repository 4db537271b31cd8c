#!/usr/bin/env python3
"""Draws the app's home-screen icons: the road running to the horizon with the red car on it.

    python3 web/icons.py OUT_DIR    -> icon-192.png, icon-512.png, icon-maskable-512.png

Plain shapes worked out per pixel (2 x 2 samples each, so the edges are smooth) and written as
PNG with zlib: nothing but the standard library. The maskable icon keeps the picture inside the
middle 80 % that a launcher's mask always shows.
"""
import os
import struct
import sys
import zlib

SKY_TOP, SKY_LOW = (27, 42, 65), (86, 140, 196)
GRASS_FAR, GRASS_NEAR = (58, 120, 52), (96, 168, 70)
ROAD, LINE = (88, 90, 96), (240, 240, 236)
CAR, CAR_DARK, GLASS, TYRE = (214, 40, 40), (150, 24, 28), (40, 52, 70), (22, 22, 24)
HORIZON = 0.46


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def scene(x, y):
    """The colour at (x, y), both 0..1 from the top-left corner."""
    if y < HORIZON:
        return mix(SKY_TOP, SKY_LOW, y / HORIZON)
    depth = (y - HORIZON) / (1 - HORIZON)  # 0 at the horizon, 1 at the bottom
    half = 0.03 + 0.40 * depth              # the road's half width
    d = abs(x - 0.5)
    colour = mix(GRASS_FAR, GRASS_NEAR, depth)
    if d < half:
        colour = ROAD
        if d > half * 0.9:
            colour = LINE                    # edge lines
        # Dashes down the middle, longer as they come closer.
        elif d < 0.004 + 0.012 * depth and ((1 / (depth + 0.08)) % 2.2) < 1.0:
            colour = LINE
    # The car from behind: tyres, body, rear window, lamps.
    for tx in (0.355, 0.585):
        if inside_round_rect(x, y, tx, 0.80, tx + 0.06, 0.90, 0.015):
            colour = TYRE
    if inside_round_rect(x, y, 0.33, 0.66, 0.67, 0.86, 0.04):
        colour = CAR
        if y > 0.80:
            colour = CAR_DARK
        if inside_round_rect(x, y, 0.38, 0.685, 0.62, 0.75, 0.02):
            colour = GLASS
        if 0.775 < y < 0.805 and (0.345 < x < 0.41 or 0.59 < x < 0.655):
            colour = (255, 214, 90)
    return colour


def draw(size, scale=1.0):
    """Rows of RGB bytes; scale < 1 shrinks the picture about the centre (the sky fills in)."""
    rows = []
    samples = ((0.25, 0.25), (0.75, 0.25), (0.25, 0.75), (0.75, 0.75))
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            for sx, sy in samples:
                x = ((px + sx) / size - 0.5) / scale + 0.5
                y = ((py + sy) / size - 0.5) / scale + 0.5
                if scale < 1 and not (0 <= x <= 1 and 0 <= y <= 1):
                    c = SKY_TOP if y < HORIZON else GRASS_NEAR
                else:
                    c = scene(min(max(x, 0.0), 1.0), min(max(y, 0.0), 1.0))
                for i in range(3):
                    acc[i] += c[i]
            row += bytes(int(round(v / len(samples))) for v in acc)
        rows.append(bytes(row))
    return rows


def png(rows, size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: icons.py OUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, size, scale in (("icon-192.png", 192, 1.0), ("icon-512.png", 512, 1.0),
                              ("icon-maskable-512.png", 512, 0.8)):
        with open(os.path.join(out, name), "wb") as f:
            f.write(png(draw(size, scale), size))


if __name__ == "__main__":
    main()
