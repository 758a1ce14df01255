#pragma once
// Vincenty's inverse and direct formulae on the WGS-84 ellipsoid. Our own module
// because the app fixes the iteration limit, the tolerance and the rounding.

#include <optional>

#include "mapkit/lat_lng.h"

using LatLng = mapkit::LatLng;

namespace geodesy {

inline constexpr double kSemiMajorM = 6378137.0;
inline constexpr double kSemiMinorM = 6356752.314245;
inline constexpr double kFlattening = 1 / 298.257223563;

// Geodesic distance in metres, unrounded; none when the iteration does not settle
// within 200 rounds (nearly antipodal points). Coincident points give 0.
std::optional<double> inverseM(LatLng a, LatLng b);

// The same distance taken to the nearest whole metre.
std::optional<double> distanceM(LatLng a, LatLng b);

// The point at `metres` along the geodesic leaving `from` at the initial bearing
// `bearingDeg` (clockwise from north); longitude normalised to -180..180. None when
// the iteration does not settle.
std::optional<LatLng> destination(LatLng from, double metres, double bearingDeg);

}  // namespace geodesy
