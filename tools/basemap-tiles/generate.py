#!/usr/bin/env python3
"""Builds basemap vector tiles (the Protomaps basemap layers earth, boundaries and places) from
public-domain boundary data, for tests and for running the app without the basemap host.

Sources (npm, installed here with `npm install --ignore-scripts`): world-atlas (Natural Earth
land and countries) and us-atlas (US Census states and counties). City label points are a
short list of US cities written below.

    python3 tools/basemap-tiles/generate.py OUT_DIR

writes OUT_DIR/orvanta-basemap/{z}/{x}/{y}.mvt.pbf (the fixture server answers
/orvanta-basemap/{z}/{x}/{y}.mvt with that file): the world at zooms 1 to 3, North America
at zoom 4, the conterminous United States at zooms 5 and 6, central Oklahoma at zooms 7
and 8, Norman at zooms 9 to 11 (the home radar panel and the place map preview frame it
there) and the middle of Norman at zooms 12 and 13 (the report wizard's placing map opens
there at zoom 13 on the receiver's fix), and Iowa at zooms 7 to 9.
Standard library only.
"""
import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXTENT = 4096
BUFFER = 64

# (name, lon, lat, population rank 1..15, min zoom)
CITIES = [
    ("New York", -74.006, 40.713, 15, 2), ("Los Angeles", -118.244, 34.052, 15, 2),
    ("Chicago", -87.630, 41.878, 14, 3), ("Houston", -95.370, 29.760, 14, 3),
    ("Phoenix", -112.074, 33.448, 13, 4), ("Philadelphia", -75.165, 39.953, 13, 4),
    ("San Antonio", -98.494, 29.424, 13, 5), ("Dallas", -96.797, 32.777, 14, 4),
    ("Denver", -104.990, 39.739, 13, 4), ("Seattle", -122.332, 47.606, 13, 4),
    ("Atlanta", -84.388, 33.749, 13, 4), ("Miami", -80.192, 25.762, 13, 4),
    ("Minneapolis", -93.265, 44.978, 13, 4), ("Kansas City", -94.579, 39.100, 12, 5),
    ("St. Louis", -90.199, 38.627, 12, 5), ("Omaha", -95.934, 41.257, 12, 5),
    ("Oklahoma City", -97.516, 35.468, 12, 4), ("Tulsa", -95.993, 36.154, 12, 5),
    ("Wichita", -97.336, 37.687, 11, 6), ("Amarillo", -101.831, 35.222, 10, 6),
    ("Norman", -97.439, 35.223, 10, 7), ("Lawton", -98.390, 34.603, 10, 7),
    ("Stillwater", -97.058, 36.116, 9, 7), ("Enid", -97.878, 36.396, 9, 7),
    ("Ardmore", -97.144, 34.174, 9, 8), ("Shawnee", -96.925, 35.327, 9, 8),
    ("Chickasha", -97.936, 35.053, 8, 8), ("El Reno", -97.955, 35.532, 8, 8),
    ("Guthrie", -97.425, 35.879, 8, 8), ("Moore", -97.487, 35.339, 9, 8),
    ("Dallas–Fort Worth", -97.041, 32.900, 9, 9), ("Nashville", -86.781, 36.163, 12, 5),
    ("Memphis", -90.049, 35.150, 12, 5), ("New Orleans", -90.072, 29.951, 12, 5),
    ("Detroit", -83.046, 42.331, 13, 4), ("Boston", -71.059, 42.360, 13, 4),
    ("Washington", -77.037, 38.907, 14, 3), ("Salt Lake City", -111.891, 40.761, 12, 5),
    ("Las Vegas", -115.140, 36.170, 12, 5), ("San Francisco", -122.419, 37.775, 13, 4),
    ("Portland", -122.676, 45.523, 12, 5), ("Albuquerque", -106.650, 35.084, 12, 5),
    ("Little Rock", -92.290, 34.746, 11, 6), ("Des Moines", -93.609, 41.587, 11, 6),
    ("Fargo", -96.789, 46.877, 10, 6), ("Billings", -108.501, 45.784, 10, 6),
]


# ---- TopoJSON

def topo_arcs(topo):
    t = topo.get("transform")
    arcs = []
    for arc in topo["arcs"]:
        x = y = 0
        pts = []
        for p in arc:
            if t:
                x += p[0]
                y += p[1]
                pts.append((x * t["scale"][0] + t["translate"][0],
                            y * t["scale"][1] + t["translate"][1]))
            else:
                pts.append((p[0], p[1]))
        arcs.append(pts)
    return arcs


def arc_points(arcs, index):
    return list(reversed(arcs[~index])) if index < 0 else arcs[index]


def ring(arcs, indexes):
    pts = []
    for i in indexes:
        a = arc_points(arcs, i)
        pts.extend(a if not pts else a[1:])
    return pts


def polygons(arcs, geom):
    if geom["type"] == "Polygon":
        return [[ring(arcs, r) for r in geom["arcs"]]]
    if geom["type"] == "MultiPolygon":
        return [[ring(arcs, r) for r in p] for p in geom["arcs"]]
    return []


def shared_arcs(geoms):
    """Arcs used by two geometries: the borders between them."""
    count = {}
    def walk(x):
        if isinstance(x, list):
            for e in x:
                walk(e)
        else:
            k = x if x >= 0 else ~x
            count[k] = count.get(k, 0) + 1
    for g in geoms:
        walk(g.get("arcs", []))
    return [k for k, n in count.items() if n >= 2]


def load(name):
    with open(os.path.join(HERE, "node_modules", name)) as f:
        return json.load(f)


# ---- projection and clipping

def to_tile(lon, lat, z, x, y):
    lat = max(-85.05112878, min(85.05112878, lat))
    n = 2 ** z
    ux = (lon + 180) / 360
    s = math.sin(math.radians(lat))
    uy = 0.5 - math.log((1 + s) / (1 - s)) / (4 * math.pi)
    return ((ux * n - x) * EXTENT, (uy * n - y) * EXTENT)


def clip_ring(pts, lo, hi):
    """Sutherland–Hodgman against the square [lo, hi]²."""
    def clip(pts, inside, cross):
        out = []
        for i, cur in enumerate(pts):
            prev = pts[i - 1]
            if inside(cur):
                if not inside(prev):
                    out.append(cross(prev, cur))
                out.append(cur)
            elif inside(prev):
                out.append(cross(prev, cur))
        return out
    def at_x(v):
        return lambda a, b: (v, a[1] + (b[1] - a[1]) * (v - a[0]) / (b[0] - a[0]))
    def at_y(v):
        return lambda a, b: (a[0] + (b[0] - a[0]) * (v - a[1]) / (b[1] - a[1]), v)
    for inside, cross in ((lambda p: p[0] >= lo, at_x(lo)), (lambda p: p[0] <= hi, at_x(hi)),
                          (lambda p: p[1] >= lo, at_y(lo)), (lambda p: p[1] <= hi, at_y(hi))):
        if not pts:
            break
        pts = clip(pts, inside, cross)
    return pts


def clip_line(pts, lo, hi):
    """Splits a line into the runs inside the square (Liang–Barsky per segment)."""
    runs, run = [], []
    for a, b in zip(pts, pts[1:]):
        t0, t1 = 0.0, 1.0
        dx, dy = b[0] - a[0], b[1] - a[1]
        ok = True
        for p, q in ((-dx, a[0] - lo), (dx, hi - a[0]), (-dy, a[1] - lo), (dy, hi - a[1])):
            if p == 0:
                if q < 0:
                    ok = False
                    break
            else:
                r = q / p
                if p < 0:
                    t0 = max(t0, r)
                else:
                    t1 = min(t1, r)
        if not ok or t0 > t1:
            if run:
                runs.append(run)
                run = []
            continue
        s = (a[0] + t0 * dx, a[1] + t0 * dy)
        e = (a[0] + t1 * dx, a[1] + t1 * dy)
        if not run:
            run = [s]
        run.append(e)
        if t1 < 1.0:
            runs.append(run)
            run = []
    if run:
        runs.append(run)
    return runs


def quantise(pts, closed):
    out = []
    for p in pts:
        q = (int(round(p[0])), int(round(p[1])))
        if not out or out[-1] != q:
            out.append(q)
    if closed and len(out) > 1 and out[0] == out[-1]:
        out.pop()
    return out


def area(pts):
    return sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(pts, pts[1:] + pts[:1])) / 2


# ---- protobuf

def varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def field(num, wire, payload):
    key = varint((num << 3) | wire)
    if wire == 2:
        return key + varint(len(payload)) + payload
    return key + payload


def zz(n):
    return (n << 1) ^ (n >> 31)


def command(cid, count):
    return (cid & 7) | (count << 3)


def encode_geometry(kind, parts):
    cmds, cx, cy = [], 0, 0
    for part in parts:
        x, y = part[0]
        cmds += [command(1, 1), zz(x - cx), zz(y - cy)]
        cx, cy = x, y
        rest = part[1:]
        if kind == 1:
            continue
        cmds.append(command(2, len(rest)))
        for x, y in rest:
            cmds += [zz(x - cx), zz(y - cy)]
            cx, cy = x, y
        if kind == 3:
            cmds.append(command(7, 1))
    return b"".join(varint(c) for c in cmds)


def encode_value(v):
    if isinstance(v, str):
        return field(1, 2, v.encode())
    return field(5, 0, varint(int(v)))


def encode_layer(name, features):
    keys, values, body = [], [], b""
    for kind, parts, props in features:
        tags = []
        for k, v in props.items():
            if k not in keys:
                keys.append(k)
            if v not in values:
                values.append(v)
            tags += [keys.index(k), values.index(v)]
        f = field(2, 2, b"".join(varint(t) for t in tags)) + field(3, 0, varint(kind))
        f += field(4, 2, encode_geometry(kind, parts))
        body += field(2, 2, f)
    out = field(15, 0, varint(2)) + field(1, 2, name.encode()) + body
    out += b"".join(field(3, 2, k.encode()) for k in keys)
    out += b"".join(field(4, 2, encode_value(v)) for v in values)
    out += field(5, 0, varint(EXTENT))
    return field(3, 2, out)


# ---- tiles

def across_antimeridian(r):
    """The copies of a ring to draw. The data cuts land at ±180° by jumping from one side to the
    other; drawn as they stand, those jumps would be edges across the whole world. A ring that
    crosses there and back is made continuous and drawn once on each side; one that crosses once
    goes round a pole and is right as it stands."""
    jumps = sum(1 for a, b in zip(r, r[1:] + r[:1]) if abs(b[0] - a[0]) > 180)
    if jumps == 0 or jumps % 2:
        return [r]
    out, shift = [r[0]], 0
    for a, b in zip(r, r[1:]):
        if b[0] - a[0] > 180:
            shift -= 360
        elif a[0] - b[0] > 180:
            shift += 360
        out.append((b[0] + shift, b[1]))
    return [[(lon + k, lat) for lon, lat in out] for k in (-360, 0, 360)]


def tile_polygons(polys, z, x, y):
    """Polygons (lists of rings in lon/lat) clipped into one tile, outer rings clockwise."""
    lo, hi = -BUFFER, EXTENT + BUFFER
    parts = []
    for poly in polys:
        for i, whole in enumerate(poly):
            for r in across_antimeridian(whole):
                pts = clip_ring([to_tile(lon, lat, z, x, y) for lon, lat in r], lo, hi)
                pts = quantise(pts, True)
                if len(pts) < 3 or abs(area(pts)) < 1:
                    continue
                # y points down in tiles: exterior rings have positive area, holes negative.
                if (area(pts) > 0) != (i == 0):
                    pts.reverse()
                parts.append(pts)
    return parts


def tile_lines(lines, z, x, y):
    lo, hi = -BUFFER, EXTENT + BUFFER
    parts = []
    for line in lines:
        for run in clip_line([to_tile(lon, lat, z, x, y) for lon, lat in line], lo, hi):
            q = quantise(run, False)
            if len(q) >= 2:
                parts.append(q)
    return parts


def bbox_of(pts):
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    return min(xs), min(ys), max(xs), max(ys)


def label_point(polys):
    """The centre of the box of the largest outer ring."""
    best, best_area = None, -1
    for poly in polys:
        # Measured and boxed continuous across ±180° (the middle copy).
        copies = across_antimeridian(poly[0])
        r = copies[len(copies) // 2]
        a = abs(area(r))
        if a > best_area:
            best, best_area = r, a
    x0, y0, x1, y1 = bbox_of(best)
    lon = (x0 + x1) / 2
    return (lon + 180) % 360 - 180, (y0 + y1) / 2


def main(out):
    world110 = load("world-atlas/land-110m.json")
    world50 = load("world-atlas/land-50m.json")
    countries = load("world-atlas/countries-50m.json")
    states = load("us-atlas/states-10m.json")
    counties = load("us-atlas/counties-10m.json")

    def land(topo):
        arcs = topo_arcs(topo)
        polys = []
        for g in topo["objects"]["land"]["geometries"]:
            polys += polygons(arcs, g)
        return polys

    land_small, land_big = land(world110), land(world50)
    c_arcs = topo_arcs(countries)
    c_geoms = countries["objects"]["countries"]["geometries"]
    country_lines = [c_arcs[i] for i in shared_arcs(c_geoms)]
    s_arcs = topo_arcs(states)
    s_geoms = states["objects"]["states"]["geometries"]
    state_lines = [s_arcs[i] for i in shared_arcs(s_geoms)]
    k_arcs = topo_arcs(counties)
    county_lines = [k_arcs[i] for i in shared_arcs(counties["objects"]["counties"]["geometries"])]

    places = []
    for g in c_geoms:
        name = g.get("properties", {}).get("name")
        p = polygons(c_arcs, g)
        if name and p and abs(area(max((q[0] for q in p), key=lambda r: abs(area(r))))) > 20:
            places.append(("country", name, label_point(p), 0, 1))
    for g in s_geoms:
        name = g.get("properties", {}).get("name")
        p = polygons(s_arcs, g)
        if name and p:
            places.append(("region", name, label_point(p), 0, 3))
    for name, lon, lat, rank, minzoom in CITIES:
        places.append(("locality", name, (lon, lat), rank, minzoom))

    def tiles_in(z, west, south, east, north):
        n = 2 ** z
        x0 = int((west + 180) / 360 * n)
        x1 = int((east + 180) / 360 * n)
        def ty(lat):
            s = math.sin(math.radians(lat))
            return int((0.5 - math.log((1 + s) / (1 - s)) / (4 * math.pi)) * n)
        for x in range(max(0, x0), min(n - 1, x1) + 1):
            for y in range(max(0, ty(north)), min(n - 1, ty(south)) + 1):
                yield x, y

    plan = [(z, (-180, -85, 180, 85)) for z in (1, 2, 3)]
    # Zoom 4 reaches past the conterminous states: the map's opening view over them shows
    # this much at its edges.
    plan += [(4, (-180, 0, -30, 78))]
    plan += [(z, (-128, 22, -64, 51)) for z in (5, 6)]
    plan += [(z, (-100.5, 33.0, -94.5, 37.5)) for z in (7, 8)]
    # Norman: a small map framed on its alert ring (8 to 30 miles) at zooms 9 to 11.
    plan += [(z, (-98.25, 34.65, -96.65, 35.8)) for z in (9, 10, 11)]
    # The middle of Norman: the placing map of a report opens on the fix at zoom 13; these
    # cover a full-width window there and one step out.
    plan += [(12, (-97.70, 35.08, -97.18, 35.36)), (13, (-97.58, 35.15, -97.30, 35.29))]
    # Iowa: the opening view the world's backend proposes (its tornado warning) and what a
    # wide window shows around it.
    plan += [(z, (-99.0, 38.2, -90.0, 43.6)) for z in (7, 8, 9)]
    count = 0
    for z, box in plan:
        for x, y in tiles_in(z, *box):
            layers = b""
            earth = tile_polygons(land_small if z <= 3 else land_big, z, x, y)
            if earth:
                layers += encode_layer("earth", [(3, earth, {"kind": "earth"})])
            feats = []
            cl = tile_lines(country_lines, z, x, y)
            if cl:
                feats.append((2, cl, {"kind": "country", "kind_detail": 2}))
            if z >= 3:
                sl = tile_lines(state_lines, z, x, y)
                if sl:
                    feats.append((2, sl, {"kind": "region", "kind_detail": 4}))
            if z >= 7:
                kl = tile_lines(county_lines, z, x, y)
                if kl:
                    feats.append((2, kl, {"kind": "county", "kind_detail": 6}))
            if feats:
                layers += encode_layer("boundaries", feats)
            pts = []
            for kind, name, (lon, lat), rank, minzoom in places:
                if minzoom > z:
                    continue
                tx, ty = to_tile(lon, lat, z, x, y)
                if 0 <= tx < EXTENT and 0 <= ty < EXTENT:
                    props = {"kind": kind, "name": name, "min_zoom": minzoom}
                    if rank:
                        props["population_rank"] = rank
                    pts.append((1, [[(int(tx), int(ty))]], props))
            if pts:
                layers += encode_layer("places", pts)
            path = os.path.join(out, "orvanta-basemap", str(z), str(x))
            os.makedirs(path, exist_ok=True)
            with open(os.path.join(path, f"{y}.mvt.pbf"), "wb") as f:
                f.write(layers)
            count += 1
    print(f"{count} tiles written under {out}/orvanta-basemap")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
