#pragma once
// The camera of a map: centre, fractional zoom and viewport size, with the projection
// between geographic points and screen pixels. A small value type, cheap to copy.

#include <QPointF>
#include <QSizeF>

#include "mapkit/geo.h"

namespace mapkit {

class Camera {
 public:
  Camera() = default;
  Camera(LatLng centre, double zoom, QSizeF size);

  LatLng centre() const { return _centre; }
  double zoom() const { return _zoom; }
  QSizeF size() const { return _size; }
  bool hasSize() const { return _size.width() > 0 && _size.height() > 0; }

  // Side of the world in pixels at this zoom.
  double worldSize() const { return _world; }
  // World pixel of the viewport's top-left corner.
  QPointF pixelOrigin() const { return _origin; }
  QPointF centreUnit() const { return _centreUnit; }

  QPointF project(LatLng p) const { return projectUnit(mercator::toUnit(p)); }
  QPointF projectUnit(QPointF unit) const {
    return {unit.x() * _world - _origin.x(), unit.y() * _world - _origin.y()};
  }
  QPointF screenToUnit(QPointF screen) const {
    return {(screen.x() + _origin.x()) / _world, (screen.y() + _origin.y()) / _world};
  }
  LatLng unproject(QPointF screen) const;

  // The geographic box of the viewport (latitudes clamped to the Mercator limit).
  GeoBox visibleBounds() const;
  // Ground metres per pixel at the centre.
  double metresPerPixel() const { return mercator::metresPerPixel(_centre.latitude, _zoom); }

  // The centre that keeps the geographic point under `screen` in place at `zoom`.
  LatLng centreZoomedAround(QPointF screen, double zoom) const;
  // The centre after the map content moves by `delta` screen pixels.
  LatLng centrePannedBy(QPointF delta) const;

  friend bool operator==(const Camera& a, const Camera& b) {
    return a._centre == b._centre && a._zoom == b._zoom && a._size == b._size;
  }

 private:
  LatLng _centre;
  double _zoom = 0;
  QSizeF _size;
  QPointF _centreUnit{0.5, 0.5};
  double _world = mercator::kTileSize;
  QPointF _origin;
};

// The camera that shows `box` inside `size` less `insets`, at the largest zoom that fits,
// limited to [minZoom, maxZoom]. The box centre lands in the middle of the inset area.
Camera fitCamera(const GeoBox& box, QSizeF size, const Insets& insets, double minZoom,
                 double maxZoom);

}  // namespace mapkit
