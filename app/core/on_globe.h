#pragma once
// Whether geographic points can be drawn: finite, within ±90° of latitude and ±180° of
// longitude. Shapes with a point off the globe are left out whole.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/geodesy.h"

inline bool onGlobe(LatLng p) {
  return std::isfinite(p.latitude) && std::isfinite(p.longitude) && std::abs(p.latitude) <= 90 &&
         std::abs(p.longitude) <= 180;
}

inline bool allOnGlobe(const std::vector<LatLng>& points) {
  return std::all_of(points.begin(), points.end(), [](LatLng p) { return onGlobe(p); });
}
