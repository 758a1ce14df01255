#!/usr/bin/env python3
"""Draws made-up radar mosaic tiles for the recorded world: a squall line from Kansas into
Texas, a few cells over Iowa and one near Norman, Oklahoma, as reflectivity in the usual
colour steps. Nothing here is an observation.

    python3 tools/radar-tiles/generate.py OUT_DIR

writes OUT_DIR/n0q/{z}/{x}/{y}.png.png (the fixture server answers /n0q/{z}/{x}/{y}.png with
that file, whatever the scan query): North America at zoom 4, the conterminous United States
at zooms 5 and 6, Iowa at zooms 7 to 9 and around Norman at zooms 9 to 11. Standard library only.
"""
import math
import os
import struct
import sys
import zlib

# (lat, lon, radius in km, peak dBZ, east-west stretch)
CELLS = [
    (38.6, -97.9, 60, 52, 0.5), (37.4, -98.3, 55, 58, 0.5), (36.3, -98.7, 60, 55, 0.5),
    (35.3, -99.2, 50, 62, 0.5), (34.2, -99.6, 55, 50, 0.5), (33.1, -100.0, 45, 47, 0.5),
    (35.25, -97.35, 25, 60, 1.0), (35.45, -97.1, 18, 48, 1.0),
    (41.6, -93.4, 40, 50, 1.0), (42.3, -94.6, 30, 45, 1.0), (41.1, -95.2, 35, 57, 1.0),
    (44.8, -89.5, 80, 35, 1.4), (31.0, -86.5, 70, 38, 1.2), (47.5, -121.5, 90, 30, 1.0),
]
# dBZ floor and its colour (RGBA).
STEPS = [
    (20, (4, 233, 231, 160)), (25, (1, 159, 244, 190)), (30, (3, 0, 244, 210)),
    (35, (2, 253, 2, 220)), (40, (1, 197, 1, 230)), (45, (0, 142, 0, 235)),
    (50, (253, 248, 2, 240)), (55, (229, 188, 0, 245)), (60, (253, 149, 0, 250)),
    (65, (253, 0, 0, 255)),
]
BLOCK = 4  # tile pixels per radar pixel


def lat_lon(z, px, py):
    n = 256 * 2 ** z
    lon = px / n * 360 - 180
    lat = math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * py / n))))
    return lat, lon


def dbz(lat, lon):
    best = 0.0
    for clat, clon, radius, peak, stretch in CELLS:
        dy = (lat - clat) * 111.0
        dx = (lon - clon) * 111.0 * math.cos(math.radians(clat)) * stretch
        d2 = (dx * dx + dy * dy) / (radius * radius)
        if d2 < 4:
            # A ragged edge, so the echoes do not look like discs.
            ripple = 3 * math.sin(lat * 7.3 + lon * 5.1) * math.cos(lon * 4.7 - lat * 2.9)
            best = max(best, peak * math.exp(-d2 * 1.6) + ripple)
    return best


def colour_index(value):
    index = 0
    for i, (floor, _) in enumerate(STEPS):
        if value >= floor:
            index = i + 1
    return index


def png(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    palette = b"\0\0\0" + b"".join(bytes(c[:3]) for _, c in STEPS)
    alpha = b"\0" + bytes(c[3] for _, c in STEPS)
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 256, 256, 8, 3, 0, 0, 0))
            + chunk(b"PLTE", palette) + chunk(b"tRNS", alpha)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def tile(z, x, y):
    cells = 256 // BLOCK
    grid = []
    for j in range(cells):
        row = []
        for i in range(cells):
            lat, lon = lat_lon(z, x * 256 + (i + 0.5) * BLOCK, y * 256 + (j + 0.5) * BLOCK)
            row.append(colour_index(dbz(lat, lon)))
        grid.append(row)
    rows = []
    for j in range(256):
        src = grid[j // BLOCK]
        rows.append([src[i // BLOCK] for i in range(256)])
    return png(rows)


def tiles_over(z, west, south, east, north):
    def tx(lon):
        return int((lon + 180) / 360 * 2 ** z)

    def ty(lat):
        r = math.radians(lat)
        return int((1 - math.asinh(math.tan(r)) / math.pi) / 2 * 2 ** z)
    for x in range(tx(west), tx(east) + 1):
        for y in range(ty(north), ty(south) + 1):
            yield x, y


def main():
    out = os.path.join(sys.argv[1], "n0q")
    areas = [(4, (-170, 15, -50, 72)), (5, (-125, 24, -66, 50)), (6, (-125, 24, -66, 50))]
    # Iowa, where the map opens on the world's tornado warning.
    areas += [(z, (-99.0, 38.2, -90.0, 43.6)) for z in (7, 8, 9)]
    for z, half in ((9, 2), (10, 3), (11, 4)):
        cx = int((-97.44 + 180) / 360 * 2 ** z)
        cy = int((1 - math.asinh(math.tan(math.radians(35.22))) / math.pi) / 2 * 2 ** z)
        areas.append((z, [(x, y) for x in range(cx - half, cx + half + 1)
                          for y in range(cy - half, cy + half + 1)]))
    count = 0
    for z, area in areas:
        pairs = tiles_over(z, *area) if isinstance(area, tuple) else area
        for x, y in pairs:
            folder = os.path.join(out, str(z), str(x))
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "%d.png.png" % y), "wb") as f:
                f.write(tile(z, x, y))
            count += 1
    print("wrote", count, "tiles")


if __name__ == "__main__":
    main()
