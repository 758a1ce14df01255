#include "mapkit/geo.h"

#include <algorithm>

namespace mapkit {

GeoBox GeoBox::around(std::span<const LatLng> points) {
  if (points.empty()) return {};
  GeoBox b{points[0].lng, points[0].lat, points[0].lng, points[0].lat};
  for (const LatLng& p : points) {
    b.west = std::min(b.west, p.lng);
    b.east = std::max(b.east, p.lng);
    b.south = std::min(b.south, p.lat);
    b.north = std::max(b.north, p.lat);
  }
  return b;
}

}  // namespace mapkit
