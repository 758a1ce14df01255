/*
 * Folds points into a box seeded with the first of them, since a zero box would always take in 0°,
 * 0° as well.
 */
#include "mapkit/geo.h"

#include <algorithm>

namespace mapkit {

GeoBox GeoBox::around(std::span<const LatLng> points) {
  if (points.empty()) return {};
  GeoBox b{points[0].longitude, points[0].latitude, points[0].longitude, points[0].latitude};
  for (const LatLng& p : points) {
    b.west = std::min(b.west, p.longitude);
    b.east = std::max(b.east, p.longitude);
    b.south = std::min(b.south, p.latitude);
    b.north = std::max(b.north, p.latitude);
  }
  return b;
}

}  // namespace mapkit
