#!/usr/bin/env python3
"""Holds the floors of the house: every quoted #include under app/ (and mapkit/) must
name a file of its own floor or of a floor below. Prints file:line for each include
against the matrix and exits 1 when there is any.

Usage: floors.py <source dir>
"""
import os
import re
import sys

# Which floors a file of each floor may include. Views are theme/, widgets/, desktop/,
# screens/<screen>/ (and the stand-ins until the screens replace them). mapkit knows
# no app code. The Level II decoders link no Qt: of the core they read only the
# chrono-only time header and the Qt-free enumeration tables.
BELOW_DATA = {"models", "level2", "platform", "core", "mapkit"}
ALLOWED = {
    "mapkit": {"mapkit"},
    "core": {"core", "mapkit"},
    "platform": {"platform", "core", "mapkit"},
    "models": {"models", "core", "mapkit"},
    "level2": {"level2", "core"},
    "data": {"data"} | BELOW_DATA,
    "state": {"state", "data"} | BELOW_DATA,
    "views": {"views", "state", "data"} | BELOW_DATA,
    "root": {"root", "views", "state", "data"} | BELOW_DATA,
}

LEVEL2_FROM_CORE = {"core/time_point.h", "core/enum_table.h"}

# The decoders, stores and rasteriser of the level2 library (app/data/level2/<name>.*).
LEVEL2_LIBRARY = {
    "archive2", "big_endian", "radial", "vcp", "sweep_store", "volume_status",
    "sweep_geometry", "declutter", "palette", "sweep_raster", "decode_worker", "inflate_pool",
    "page_memory",
}
VIEW_FOLDERS = {"theme", "widgets", "desktop", "screens"}
FLAT_FLOORS = {"core", "platform", "models", "state", "mapkit"}


def floor_of(path):
    """The floor of a path relative to the source root (app/x/y.h or mapkit/z.h)."""
    parts = path.split("/")
    if parts[0] == "mapkit":
        return "mapkit"
    if parts[0] != "app":
        return None
    parts = parts[1:]
    if len(parts) == 1:
        return "root"
    top = parts[0]
    if top in FLAT_FLOORS:
        return top
    if top == "data":
        if len(parts) == 3 and parts[1] == "level2":
            if os.path.splitext(parts[2])[0] in LEVEL2_LIBRARY:
                return "level2"
        return "data"
    if top in VIEW_FOLDERS:
        return "views"
    return None


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    faults = []
    checked = 0
    for top in ("app", "mapkit"):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp", ".hpp")):
                    continue
                full = os.path.join(folder, name)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                floor = floor_of(rel)
                if floor is None:
                    faults.append(f"{rel}: in no floor (move it into a folder of the layout)")
                    continue
                with open(full, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        if target.endswith(".moc"):
                            continue
                        checked += 1
                        if "/" in target:
                            # Include roots: app/ for app code, the source root for mapkit.
                            base = "mapkit" if target.startswith("mapkit/") else "app"
                            to = floor_of(target if base == "mapkit" else "app/" + target)
                        else:
                            to = floor  # beside the including file
                        if to is None:
                            faults.append(f"{rel}:{number}: includes \"{target}\", "
                                          "which is in no floor")
                        elif to not in ALLOWED[floor]:
                            faults.append(f"{rel}:{number}: {floor} includes {to} "
                                          f"(\"{target}\"); {floor} may include only "
                                          + ", ".join(sorted(ALLOWED[floor])))
                        elif floor == "level2" and to == "core" \
                                and target not in LEVEL2_FROM_CORE:
                            faults.append(f"{rel}:{number}: level2 includes \"{target}\"; "
                                          "it links no Qt and may include only "
                                          + ", ".join(sorted(LEVEL2_FROM_CORE))
                                          + " from core")
    for fault in faults:
        print(fault)
    print(f"{checked} includes checked, {len(faults)} against the floors")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
