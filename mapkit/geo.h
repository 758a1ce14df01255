#pragma once
// Geographic values and the spherical Web Mercator (EPSG:3857) maths of the map.

#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <algorithm>
#include <cmath>
#include <span>

#include "mapkit/lat_lng.h"

namespace mapkit {

// A geographic box in degrees: west, south, east, north.
struct GeoBox {
  double west = 0;
  double south = 0;
  double east = 0;
  double north = 0;

  static GeoBox fromCorners(LatLng southWest, LatLng northEast) {
    return {southWest.longitude, southWest.latitude, northEast.longitude, northEast.latitude};
  }
  // The smallest box holding every point; an empty box for no points.
  static GeoBox around(std::span<const LatLng> points);

  bool isValid() const { return east >= west && north >= south; }
  bool isEmpty() const { return !(east > west && north > south); }
  bool contains(LatLng p) const {
    return p.latitude >= south && p.latitude <= north && p.longitude >= west && p.longitude <= east;
  }
  // True when the two boxes share more than an edge.
  bool overlaps(const GeoBox& o) const {
    return west < o.east && o.west < east && south < o.north && o.south < north;
  }
  LatLng centre() const { return {(south + north) / 2, (west + east) / 2}; }
  friend bool operator==(const GeoBox&, const GeoBox&) = default;
};

// Margins in logical pixels.
struct Insets {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  friend bool operator==(const Insets&, const Insets&) = default;
};

namespace mercator {

inline constexpr double kMaxLatitude = 85.05112877980659;
inline constexpr double kTileSize = 256.0;
// Ground resolution at zoom 0 on the equator, metres per pixel.
inline constexpr double kMetresPerPixelZ0 = 156543.03392804097;

// Side of the whole world in pixels at a zoom.
inline double worldSize(double zoom) { return kTileSize * std::exp2(zoom); }

// Unit coordinates: the world as a 1 by 1 square, x east from 180° W, y south from the
// northern edge. A screen point is unit × worldSize − the camera's pixel origin.
inline QPointF toUnit(LatLng p) {
  const double lat = std::clamp(p.latitude, -kMaxLatitude, kMaxLatitude);
  const double s = std::sin(lat * M_PI / 180.0);
  return {(p.longitude + 180.0) / 360.0, 0.5 - std::log((1 + s) / (1 - s)) / (4 * M_PI)};
}

inline LatLng fromUnit(QPointF u) {
  const double n = M_PI - 2.0 * M_PI * u.y();
  return {180.0 / M_PI * std::atan(std::sinh(n)), u.x() * 360.0 - 180.0};
}

inline double metresPerPixel(double lat, double zoom) {
  return kMetresPerPixelZ0 * std::cos(lat * M_PI / 180.0) / std::exp2(zoom);
}

// The unit rectangle of a tile.
inline QRectF tileUnitRect(int z, int x, int y) {
  const double n = std::exp2(z);
  return {x / n, y / n, 1 / n, 1 / n};
}

}  // namespace mercator
}  // namespace mapkit

Q_DECLARE_METATYPE(mapkit::LatLng)
