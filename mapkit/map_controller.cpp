/*
 * Owns the camera and reports its changes as events. Code moves, fits and gestures all meet in
 * change(), which cleans the values, replaces the camera and emits. A resize or the first frame
 * emits its own event, and setZoomRange() emits none. A fit asked for before there is room waits
 * in _pendingFit until setViewportSize() brings a viewport large enough.
 */
#include "mapkit/map_controller.h"

#include <algorithm>
#include <cmath>

namespace mapkit {

const char* cameraSourceName(CameraSource source) {
  switch (source) {
    case CameraSource::Drag:
      return "drag";
    case CameraSource::Fling:
      return "fling";
    case CameraSource::DoubleClickZoom:
      return "doubleClickZoom";
    case CameraSource::Wheel:
      return "wheel";
    case CameraSource::Pinch:
      return "pinch";
    case CameraSource::Keyboard:
      return "keyboard";
    case CameraSource::Move:
      return "move";
    case CameraSource::Fit:
      return "fit";
    case CameraSource::Resize:
      return "resize";
    case CameraSource::Ready:
      return "ready";
  }
  return "";
}

MapController::MapController(QObject* parent) : MapController(LatLng{}, 2, parent) {}

MapController::MapController(LatLng centre, double zoom, QObject* parent)
    : QObject(parent), _camera(centre, zoom, {}) {}

void MapController::setZoomRange(double minZoom, double maxZoom) {
  _minZoom = minZoom;
  // A maximum below the minimum is raised to it, since std::clamp needs ordered limits: 5 and 3
  // give the range 5 to 5.
  _maxZoom = std::max(minZoom, maxZoom);
  const double z = std::clamp(_camera.zoom(), _minZoom, _maxZoom);
  if (z != _camera.zoom()) _camera = Camera(_camera.centre(), z, _camera.size());
}

void MapController::moveTo(LatLng centre, double zoom, const QString& tag) {
  change(centre, zoom, CameraSource::Move, CameraPhase::End, tag);
}

void MapController::zoomBy(double delta, const QString& tag) {
  change(_camera.centre(), _camera.zoom() + delta, CameraSource::Move, CameraPhase::End, tag);
}

namespace {
// A viewport the insets leave room in. A view not laid out yet (a child widget's first
// 100 × 30) has a size, but a box fitted into it lands at the widest zoom.
bool roomFor(const Camera& camera, const Insets& insets) {
  return camera.hasSize() && camera.size().width() > insets.left + insets.right &&
         camera.size().height() > insets.top + insets.bottom;
}
}  // namespace

void MapController::fitBounds(const GeoBox& box, const Insets& insets,
                              std::optional<double> maxZoom, const QString& tag) {
  PendingFit fit{box, insets, maxZoom, tag};
  if (!roomFor(_camera, insets)) {
    // One fit waits at a time; a later one replaces it.
    _pendingFit = fit;
    return;
  }
  applyFit(fit);
}

void MapController::applyFit(const PendingFit& fit) {
  // A fit can lower the zoom limit but not raise it above the controller's.
  const double maxZoom = std::min(_maxZoom, fit.maxZoom.value_or(_maxZoom));
  const Camera c = fitCamera(fit.box, _camera.size(), fit.insets, _minZoom, maxZoom);
  change(c.centre(), c.zoom(), CameraSource::Fit, CameraPhase::End, fit.tag);
}

void MapController::change(LatLng centre, double zoom, CameraSource source, CameraPhase phase,
                           const QString& tag) {
  // Checked first, because NaN would pass through the clamps below into the camera.
  if (!std::isfinite(centre.latitude) || !std::isfinite(centre.longitude) || !std::isfinite(zoom))
    return;
  centre.latitude = std::clamp(centre.latitude, -mercator::kMaxLatitude, mercator::kMaxLatitude);
  // Wraps to the nearest turn: 190 becomes -170. Exactly 180 would stay, so the next line gives
  // that meridian the single value -180.
  centre.longitude = std::remainder(centre.longitude, 360.0);
  if (centre.longitude == 180.0) centre.longitude = -180.0;
  zoom = std::clamp(zoom, _minZoom, _maxZoom);
  const Camera before = _camera;
  _camera = Camera(centre, zoom, before.size());
  // Only an Update without effect is dropped. Start and End are sent even when the camera stands
  // still, so listeners can pair them.
  if (phase == CameraPhase::Update && _camera == before) return;
  emit cameraChanged(CameraEvent{source, phase, tag, before, _camera});
}

void MapController::setViewportSize(QSizeF size) {
  if (size == _camera.size()) return;
  const Camera before = _camera;
  _camera = Camera(before.centre(), before.zoom(), size);
  emit cameraChanged(CameraEvent{CameraSource::Resize, CameraPhase::End, {}, before, _camera});
  if (_pendingFit && roomFor(_camera, _pendingFit->insets)) {
    // Copied and cleared before it is applied, so a listener that resizes the view during the
    // fit's event does not run it again.
    const PendingFit fit = *_pendingFit;
    _pendingFit.reset();
    applyFit(fit);
  }
}

void MapController::markReady() {
  if (_ready) return;
  _ready = true;
  // Nothing moved, so the event carries the same camera as before and after.
  emit cameraChanged(CameraEvent{CameraSource::Ready, CameraPhase::End, {}, _camera, _camera});
}

}  // namespace mapkit
