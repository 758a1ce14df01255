/*
 * Converts between a camera's view, tile indices and geographic boxes, and fills in tile
 * addresses. Screen work rests on one measure, the world size divided by 2^z, which is a tile's
 * side in pixels.
 */
#include "mapkit/tile_grid.h"

#include <algorithm>

namespace mapkit {

TileRange TileRange::grown(int n) const {
  TileRange r = *this;
  const int last = (1 << z) - 1;
  r.x0 -= n;
  r.x1 += n;
  r.y0 = std::max(0, r.y0 - n);
  r.y1 = std::min(last, r.y1 + n);
  return r;
}

int tileZoomFor(double cameraZoom, int minNativeZoom, int maxNativeZoom) {
  const int z = int(std::lround(cameraZoom));
  // The inner max keeps the bounds in order, as std::clamp requires; if they cross, the minimum
  // wins.
  return std::clamp(z, minNativeZoom, std::max(minNativeZoom, maxNativeZoom));
}

TileRange tilesCovering(const Camera& camera, int z, int buffer) {
  TileRange r;
  r.z = z;
  // Returns the default empty range before any growing, since grown(1) would turn x 0 … -1 into -1
  // … 0. Past z 30 the int shift below would overflow.
  if (!camera.hasSize() || z < 0 || z > 30) return r;
  const double tilePx = camera.worldSize() / std::exp2(z);
  const QPointF o = camera.pixelOrigin();
  const QSizeF s = camera.size();
  const int last = (1 << z) - 1;
  r.x0 = int(std::floor(o.x() / tilePx));
  // The small subtraction keeps out a tile that only touches the edge: origin 0, width 512 and
  // 256-pixel tiles end at x 1, not 2.
  r.x1 = int(std::floor((o.x() + s.width() - 1e-9) / tilePx));
  r.y0 = std::max(0, int(std::floor(o.y() / tilePx)));
  r.y1 = std::min(last, int(std::floor((o.y() + s.height() - 1e-9) / tilePx)));
  return buffer > 0 ? r.grown(buffer) : r;
}

QRectF tileScreenRect(const Camera& camera, int z, int x, int y) {
  const double tilePx = camera.worldSize() / std::exp2(z);
  const QPointF o = camera.pixelOrigin();
  return {x * tilePx - o.x(), y * tilePx - o.y(), tilePx, tilePx};
}

GeoBox tileGeoBox(int z, int x, int y) {
  const QRectF u = mercator::tileUnitRect(z, x, y);
  const LatLng nw = mercator::fromUnit(u.topLeft());
  const LatLng se = mercator::fromUnit(u.bottomRight());
  return {nw.longitude, se.latitude, se.longitude, nw.latitude};
}

QString expandTileUrl(const QString& urlTemplate, const TileId& tile,
                      const QHash<QString, QString>& options) {
  QString url = urlTemplate;
  url.replace(QLatin1String("{z}"), QString::number(tile.z));
  url.replace(QLatin1String("{x}"), QString::number(tile.x));
  url.replace(QLatin1String("{y}"), QString::number(tile.y));
  // Runs last, so an option named z, x or y finds its placeholder already filled.
  for (auto it = options.begin(); it != options.end(); ++it)
    url.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
  return url;
}

}  // namespace mapkit
