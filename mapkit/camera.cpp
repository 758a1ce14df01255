/*
 * Converts between geographic points, the unit Mercator square and screen pixels. The constructor
 * works out the centre in unit coordinates, the world's side and the top-left pixel once, and the
 * other methods only read them. Panning and zooming therefore return a new centre, from which the
 * caller builds another Camera.
 */
#include "mapkit/camera.h"

#include <algorithm>
#include <cmath>

namespace mapkit {

Camera::Camera(LatLng centre, double zoom, QSizeF size)
    : _centre(centre), _zoom(zoom), _size(size) {
  _centreUnit = mercator::toUnit(centre);
  _world = mercator::worldSize(zoom);
  _origin = {_centreUnit.x() * _world - size.width() / 2,
             _centreUnit.y() * _world - size.height() / 2};
}

LatLng Camera::unproject(QPointF screen) const { return mercator::fromUnit(screenToUnit(screen)); }

GeoBox Camera::visibleBounds() const {
  const QPointF nw = screenToUnit({0, 0});
  const QPointF se = screenToUnit({_size.width(), _size.height()});
  // A viewport taller than the world reaches past 0 or 1, so the latitudes stop at the map's edge;
  // longitudes are not limited.
  const LatLng a = mercator::fromUnit({nw.x(), std::max(0.0, nw.y())});
  const LatLng b = mercator::fromUnit({se.x(), std::min(1.0, se.y())});
  return {a.longitude, b.latitude, b.longitude, a.latitude};
}

LatLng Camera::centreZoomedAround(QPointF screen, double zoom) const {
  const QPointF anchor = screenToUnit(screen);
  const double world = mercator::worldSize(zoom);
  // Keep `anchor` under `screen`: centre = anchor + (viewport middle - screen) / world.
  const QPointF centre{anchor.x() + (_size.width() / 2 - screen.x()) / world,
                       anchor.y() + (_size.height() / 2 - screen.y()) / world};
  return mercator::fromUnit(centre);
}

LatLng Camera::centrePannedBy(QPointF delta) const {
  // Content dragged right by 100 pixels means the centre moves 100 pixels west, hence the minus.
  return mercator::fromUnit(
      {_centreUnit.x() - delta.x() / _world, _centreUnit.y() - delta.y() / _world});
}

Camera fitCamera(const GeoBox& box, QSizeF size, const Insets& insets, double minZoom,
                 double maxZoom) {
  const QPointF nw = mercator::toUnit({box.north, box.west});
  const QPointF se = mercator::toUnit({box.south, box.east});
  const double w = std::max(se.x() - nw.x(), 0.0);
  const double h = std::max(se.y() - nw.y(), 0.0);
  const double availW = std::max(size.width() - insets.left - insets.right, 1.0);
  const double availH = std::max(size.height() - insets.top - insets.bottom, 1.0);
  double zoom = maxZoom;
  if (w > 0 || h > 0) {
    // Pixels per unit of world. The tighter side decides, and a side without extent gives infinity
    // so the other wins; a single point keeps maxZoom.
    const double scale = std::min(w > 0 ? availW / w : INFINITY, h > 0 ? availH / h : INFINITY);
    // Inverts worldSize: a scale of four tiles gives zoom 2.
    zoom = std::log2(scale / mercator::kTileSize);
  }
  zoom = std::clamp(zoom, minZoom, maxZoom);
  const double world = mercator::worldSize(zoom);
  // The box centre goes to the middle of the inset area, so the camera centre shifts by
  // half the difference of opposite insets.
  const QPointF boxCentre{(nw.x() + se.x()) / 2, (nw.y() + se.y()) / 2};
  // With 300 pixels inset on the left and none on the right, the centre moves 150 pixels west and
  // the box appears 150 right of the middle.
  const QPointF centre{boxCentre.x() - (insets.left - insets.right) / 2 / world,
                       boxCentre.y() - (insets.top - insets.bottom) / 2 / world};
  return Camera(mercator::fromUnit(centre), zoom, size);
}

}  // namespace mapkit
