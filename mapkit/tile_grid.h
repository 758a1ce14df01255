#pragma once
// The XYZ tile grid shared by tile layers: which tiles cover a camera, where a tile lands on
// screen, and tile address templates.

#include <QHash>
#include <QRectF>
#include <QString>
#include <cmath>

#include "mapkit/camera.h"

namespace mapkit {

struct TileId {
  int z = 0;
  int x = 0;
  int y = 0;
  friend bool operator==(const TileId&, const TileId&) = default;
};

inline size_t qHash(const TileId& t, size_t seed = 0) {
  return ::qHash((quint64(quint32(t.z)) << 56) ^ (quint64(quint32(t.x)) << 28) ^ quint32(t.y),
                 seed);
}

// An inclusive range of tiles at one zoom; x is not wrapped (copies of the world east and
// west have x beyond 0 … 2^z − 1), y is clamped to the world.
struct TileRange {
  int z = 0;
  int x0 = 0;
  int x1 = -1;
  int y0 = 0;
  int y1 = -1;
  bool isEmpty() const { return x1 < x0 || y1 < y0; }
  bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
  TileRange grown(int n) const;
};

// The tile zoom drawn at a camera zoom: the nearest whole zoom within the native limits.
int tileZoomFor(double cameraZoom, int minNativeZoom, int maxNativeZoom);
// Tiles of zoom `z` that cover the viewport, grown by `buffer` tiles on every side.
TileRange tilesCovering(const Camera& camera, int z, int buffer = 0);
inline int wrapTileX(int x, int z) {
  const int n = 1 << z;
  return ((x % n) + n) % n;
}
// Screen rectangle of tile (z, x unwrapped, y).
QRectF tileScreenRect(const Camera& camera, int z, int x, int y);
// The geographic box of a tile (x wrapped).
GeoBox tileGeoBox(int z, int x, int y);
// Fills "{z}", "{x}", "{y}" and "{name}" for each option; unknown placeholders stay.
QString expandTileUrl(const QString& urlTemplate, const TileId& tile,
                      const QHash<QString, QString>& options);

}  // namespace mapkit
