#!/usr/bin/python3
"""Writes the observation-field fixtures: a manifest and a small wind document.

No public recording of the backend's analysis exists, so these are made here: the wind
document has the record layout of a GRIB2 10 m u/v pair converted to JSON (the same header
keys, one row-major "data" array per component), over the conterminous US at 1 degree,
holding a mid-latitude cyclone over Kansas in westerlies, with no data over most water.
The manifest describes that cycle. Output: tests/fixtures/obsfield/.

Run from anywhere: /usr/bin/python3 tools/make_obsfield_fixtures.py
"""

import json
import math
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "tests" / "fixtures" / "obsfield"

CYCLE = "20240521T2100Z"
REF_TIME = "2024-05-21T21:00:00.000Z"
LO1, LO2, LA1, LA2, STEP = -126.0, -66.0, 50.0, 24.0, 1.0
NX = int(round((LO2 - LO1) / STEP)) + 1
NY = int(round((LA1 - LA2) / STEP)) + 1


def over_water(lat, lon):
    # Coarse: the Pacific, the Gulf and the Atlantic beyond the coast.
    return lon < -124.5 or (lat < 29.0 and -97.0 < lon < -82.0) or (lon > -70.5 and lat < 42)


def wind_at(lat, lon):
    # Westerlies strengthening northward plus a cyclone centred on 38N 98W.
    u = 4.0 + 0.25 * (lat - 30)
    v = 0.0
    cx, cy = -98.0, 38.0
    dx = (lon - cx) * math.cos(math.radians(lat))
    dy = lat - cy
    r = math.hypot(dx, dy)
    if r > 0:
        # Counter-clockwise with inflow; strongest 4 degrees out.
        speed = 16.0 * (r / 4.0) * math.exp(1 - r / 4.0)
        u += speed * (-dy / r) - 0.3 * speed * (dx / r)
        v += speed * (dx / r) - 0.3 * speed * (dy / r)
    return round(u, 2), round(v, 2)


def header(number, name):
    return {
        "discipline": 0,
        "disciplineName": "Meteorological products",
        "gribEdition": 2,
        "center": 7,
        "centerName": "US National Weather Service - NCEP(WMC)",
        "refTime": REF_TIME,
        "significanceOfRT": 0,
        "productStatus": 0,
        "productType": 1,
        "parameterCategory": 2,
        "parameterCategoryName": "Momentum",
        "parameterNumber": number,
        "parameterNumberName": name,
        "parameterUnit": "m.s-1",
        "genProcessType": 0,
        "forecastTime": 0,
        "surface1Type": 103,
        "surface1TypeName": "Specified height level above ground",
        "surface1Value": 10.0,
        "numberPoints": NX * NY,
        "shape": 6,
        "gridUnits": "degrees",
        "resolution": 48,
        "winds": "true",
        "scanMode": 0,
        "nx": NX,
        "ny": NY,
        "basicAngle": 0,
        "lo1": LO1,
        "la1": LA1,
        "lo2": LO2,
        "la2": LA2,
        "dx": STEP,
        "dy": STEP,
    }


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    us, vs = [], []
    peak, points = 0.0, 0
    for row in range(NY):
        lat = LA1 - row * STEP
        for col in range(NX):
            lon = LO1 + col * STEP
            if over_water(lat, lon):
                us.append(None)
                vs.append(None)
                continue
            u, v = wind_at(lat, lon)
            us.append(u)
            vs.append(v)
            peak = max(peak, math.hypot(u, v))
            points += 1
    wind = [
        {"header": header(2, "U-component_of_wind"), "data": us},
        {"header": header(3, "V-component_of_wind"), "data": vs},
    ]
    (OUT / "wind.json").write_text(json.dumps(wind, separators=(",", ":")) + "\n")

    def stops(*items):
        return [[value, list(rgb)] for value, rgb in items]

    manifest = {
        "cycle": CYCLE,
        "generated_at": "2024-05-21T21:04:12Z",
        "min_zoom": 3,
        "max_native_zoom": 7,
        "bounds": [LO1, LA2, LO2, LA1],
        "fields": {
            "temperature": {
                "label": "Temperature", "unit": "C", "opacity": 0.55, "stations": 4213,
                "range": {"min": -20, "max": 40},
                "stops": stops((-20, (145, 110, 200)), (0, (90, 140, 220)), (10, (80, 180, 160)),
                               (20, (220, 200, 80)), (30, (235, 130, 50)), (40, (200, 40, 40))),
            },
            "rain_1h": {
                "label": "Rain, past hour", "unit": "mm", "opacity": 0.6, "stations": 1288,
                "range": {"min": 0.25, "max": 50},
                "stops": stops((0.25, (170, 220, 170)), (2.5, (60, 170, 80)), (10, (30, 110, 200)),
                               (25, (150, 60, 190)), (50, (220, 40, 120))),
            },
            "rain_24h": {
                "label": "Rain, past 24 hours", "unit": "mm", "opacity": 0.6, "stations": 10442,
                "range": {"min": 0.25, "max": 150},
                "stops": stops((0.25, (170, 220, 170)), (10, (60, 170, 80)), (25, (30, 110, 200)),
                               (75, (150, 60, 190)), (150, (220, 40, 120))),
            },
            "gust": {
                "label": "Gusts", "unit": "m/s", "opacity": 0.5, "stations": 2967,
                "range": {"min": 4.5, "max": 40},
                "stops": stops((4.5, (180, 200, 220)), (10, (240, 200, 90)), (20, (230, 110, 40)),
                               (30, (200, 30, 60)), (40, (140, 20, 140))),
            },
            "pressure": {
                "label": "Sea level pressure", "unit": "hPa", "opacity": 0.45, "stations": 1876,
                "range": {"min": 980, "max": 1040},
                "stops": stops((980, (120, 60, 160)), (1000, (80, 140, 210)),
                               (1013.25, (230, 230, 230)), (1025, (230, 170, 90)),
                               (1040, (190, 60, 40))),
            },
        },
        "wind": {
            "path": "wind.json", "label": "Wind", "unit": "m/s", "nx": NX, "ny": NY,
            "grid_deg": STEP, "bounds": [LO1, LA2, LO2, LA1], "stations": 3874,
            "max_speed": round(peak, 2), "max_age_minutes": 90, "points": points,
        },
        "underlay": {"suffix": "-world", "min_zoom": 3, "max_native_zoom": 5,
                     "bounds": [-180, -85, 180, 85]},
    }
    (OUT / "manifest.json").write_text(json.dumps(manifest, indent=2) + "\n")
    print("wrote %s (%d x %d nodes, %d with data, peak %.1f m/s)" % (OUT, NX, NY, points, peak))


if __name__ == "__main__":
    main()
