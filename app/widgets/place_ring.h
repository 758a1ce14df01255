#pragma once
// Framing a small fixed map on a place's alert ring: the zoom that fits the whole ring into
// a panel, and the ring itself. The home radar panel and the places screen's map preview
// both frame their maps this way.

#include <vector>

#include "core/geodesy.h"

// The zoom that fits a ring of `radiusMi` miles (at least 1) around latitude `latDeg` into
// 78 % of a panel's shorter side `side`, clamped to 4 … 13; 4 for a side of nothing.
double _zoomFor(double side, double latDeg, int radiusMi);

// 65 points `radiusMi` miles (at least 1) out from `centre` at bearings 0, 5.625 … 360: the
// last repeats the first and closes the ring. Points the geodesic cannot reach are left out.
std::vector<LatLng> _ring(LatLng centre, int radiusMi);
