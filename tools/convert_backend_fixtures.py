#!/usr/bin/python3
"""Converts recorded public data into the backend's own answers, once.

Reads the NWS alert collections and the SPC outlook in tests/fixtures/ and
writes the bodies that tools/fixture-backend serves into
tools/fixture-backend/data/. The app never reads the public services' shapes,
only the backend's: flat alert records with numeric ids, "area", "office",
"issued_at" and "phenomena"/"significance" taken from the VTEC string.

Run from anywhere: /usr/bin/python3 tools/convert_backend_fixtures.py
Times that the recording left relative ("date:now -252 seconds") become
"${now-252}", which the fixture backend fills in when it serves the body.
"""

import hashlib
import json
import pathlib
import re
import shutil

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCES = ROOT / "tests" / "fixtures"
OUT = ROOT / "tools" / "fixture-backend" / "data"

IOWA = SOURCES / "nws-api" / "alerts_active_area_IA_tornado_flood_templated_times.json"
OREGON = SOURCES / "nws-api" / "alerts_active_zone_ORZ004_flood_watch.json"
OUTLOOK = SOURCES / "spc" / "spc_day1otlk_20210317_1200_cat.lyr.geojson"
OBSFIELD = SOURCES / "obsfield"

# The point of the "new warning on the second poll" scenario: inside the
# tornado warning below (Montgomery County, Iowa).
TORNADO_VTEC = "KOAX.TO.W.0076"

VTEC = re.compile(
    r"^/(?P<product>[OTEX])\.(?P<action>[A-Z]{3})\.(?P<office>[A-Z]{4})\."
    r"(?P<phenomena>[A-Z]{2})\.(?P<significance>[A-Z])\.(?P<etn>\d{4})\."
)
RELATIVE = re.compile(r"^date:now ([+-])(\d+) seconds$")


def numeric_id(text):
    """A stable id below 2**52 (exact in a JSON double) for an NWS alert id."""
    return int(hashlib.sha1(text.encode()).hexdigest()[:13], 16)


def backend_time(value):
    if value is None:
        return None
    m = RELATIVE.match(value)
    if m:
        return "${now%s%s}" % (m.group(1), m.group(2))
    return value


def vtec_of(props):
    for line in props.get("parameters", {}).get("VTEC", []):
        m = VTEC.match(line)
        if m:
            return m
    return None


def alert_record(feature):
    props = feature["properties"]
    vtec = vtec_of(props)
    record = {
        "id": numeric_id(props["id"]),
        "event": props.get("event"),
        "area": props.get("areaDesc"),
        "office": vtec.group("office") if vtec else None,
        "vtec_key": "%s.%s.%s.%s"
        % (vtec.group("office"), vtec.group("phenomena"), vtec.group("significance"),
           vtec.group("etn"))
        if vtec
        else None,
        "cap_id": props.get("id"),
        "phenomena": vtec.group("phenomena") if vtec else None,
        "significance": vtec.group("significance") if vtec else None,
        "severity": props.get("severity"),
        "urgency": props.get("urgency"),
        "certainty": props.get("certainty"),
        "issued_at": backend_time(props.get("sent")),
        "expires": backend_time(props.get("expires")),
        "ends": backend_time(props.get("ends")),
        "headline": props.get("headline"),
        "description": props.get("description"),
        "instruction": props.get("instruction"),
    }
    return record


def feature_of(record, geometry):
    return {"type": "Feature", "id": record["id"], "geometry": geometry, "properties": record}


def inside(point, ring):
    """Ray casting; point and ring vertices are (lon, lat)."""
    x, y = point
    hit = False
    for (x1, y1), (x2, y2) in zip(ring, ring[1:] + ring[:1]):
        if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
            hit = not hit
    return hit


def counties(area):
    return {part.split(",")[0].strip() for part in area.split(";") if part.strip()}


def write(path, value):
    path = OUT / path
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, indent=1, ensure_ascii=False)
        f.write("\n")


def convert_alerts():
    iowa = json.loads(IOWA.read_text(encoding="utf-8"))["features"]
    oregon = json.loads(OREGON.read_text(encoding="utf-8"))["features"]
    records = [(alert_record(f), f.get("geometry")) for f in iowa]

    # Alerts in a box: every alert that has an area drawn on the map.
    write("alerts/in-bounds.json", {
        "type": "FeatureCollection",
        "features": [feature_of(r, g) for r, g in records if g],
    })
    write("stats/summary.json", {"alerts": {"active": len(records)}})

    # Alerts at a point inside the tornado warning: the warnings whose area
    # holds the point, and the zone alerts (watches) naming its counties.
    tornado, tornado_geometry = next((r, g) for r, g in records if r["vtec_key"] == TORNADO_VTEC)
    # The point: on a 0.01-degree grid over the warning, the first one that
    # lies inside the most drawn alerts, so the list is a busy one.
    ring = tornado_geometry["coordinates"][0]
    polygons = [g["coordinates"][0] for _, g in records if g and g["type"] == "Polygon"]
    best = None
    west, east = min(p[0] for p in ring), max(p[0] for p in ring)
    south, north = min(p[1] for p in ring), max(p[1] for p in ring)
    for i in range(int((north - south) * 100) + 1):
        for j in range(int((east - west) * 100) + 1):
            point = (round(west + j / 100, 2), round(south + i / 100, 2))
            if not inside(point, ring):
                continue
            count = sum(inside(point, poly) for poly in polygons)
            if best is None or count > best[0]:
                best = (count, point)
    lon, lat = best[1]
    here = counties(tornado["area"])
    at_point = []
    for record, geometry in records:
        if geometry and geometry["type"] == "Polygon":
            if inside((lon, lat), geometry["coordinates"][0]):
                at_point.append(record)
        elif geometry is None and counties(record["area"]) & here:
            at_point.append(record)

    # First poll: before the tornado warning; from the second poll on: with it.
    write("alerts/at.1.json", [r for r in at_point if r is not tornado])
    write("alerts/at.2.json", at_point)
    for record in at_point:
        write("alerts/%d.json" % record["id"], record)
    # One alert with real (past) times and a zero VTEC begin time.
    for feature in oregon:
        record = alert_record(feature)
        write("alerts/%d.json" % record["id"], feature_of(record, feature.get("geometry")))
    return lat, lon, at_point, tornado


def outlook_time(text):
    # "202103170552" -> "2021-03-17T05:52:00Z"
    return "%s-%s-%sT%s:%s:00Z" % (text[0:4], text[4:6], text[6:8], text[8:10], text[10:12])


def convert_outlook():
    source = json.loads(OUTLOOK.read_text(encoding="utf-8"))
    first = source["features"][0]["properties"]
    summary = {
        "product": "day1-categorical",
        "day": 1,
        "hazard": "categorical",
        "label": "Day 1 Convective Outlook",
        "issued_at": outlook_time(first["ISSUE"]),
        "valid_from": outlook_time(first["VALID"]),
        "valid_to": outlook_time(first["EXPIRE"]),
        "areas": len(source["features"]),
        "expired": False,
        "stale": False,
    }
    features = []
    for f in source["features"]:
        p = f["properties"]
        features.append({
            "type": "Feature",
            "geometry": f["geometry"],
            "properties": {
                "level": p["LABEL"],
                "rank": p["DN"],
                "label": p["LABEL2"],
                "stroke": p["stroke"],
                "fill": p["fill"],
                "significant": False,
            },
        })
    write("outlooks.json", {"outlooks": [summary]})
    write("outlooks/day1-categorical/geojson.json",
          {"type": "FeatureCollection", "outlook": summary, "features": features})


def convert_obsfield():
    # The fixture manifest, published five minutes before it is served; the wind document
    # as it stands (the path the manifest names).
    manifest = json.loads((OBSFIELD / "manifest.json").read_text(encoding="utf-8"))
    manifest["generated_at"] = "${now-300}"
    write("obsfield/manifest.json.json", manifest)
    wind = json.loads((OBSFIELD / "wind.json").read_text(encoding="utf-8"))
    write("obsfield/%s.json" % manifest["wind"]["path"], wind)


def main():
    if OUT.exists():
        shutil.rmtree(OUT)
    lat, lon, at_point, tornado = convert_alerts()
    convert_outlook()
    convert_obsfield()
    (OUT / "README.md").write_text(
        "Generated by tools/convert_backend_fixtures.py from tests/fixtures/ (see the\n"
        "attribution there); do not edit by hand.\n\n"
        "Alerts at a point: any point is answered with the alerts at %.2f, %.2f\n"
        "(Montgomery County, Iowa, 21 May 2024). The first poll has %d alerts; from the\n"
        "second poll on, the %s (id %d) joins them.\n"
        % (lat, lon, len(at_point) - 1, tornado["event"], tornado["id"]),
        encoding="utf-8")
    print("wrote %s" % OUT)


if __name__ == "__main__":
    main()
