#pragma once
// Camera control of one map and the stream of its camera events. The screen that shows a
// map owns its controller; code moves and fits the camera through it, and the map view
// reports gestures through it.

#include <QObject>
#include <QString>
#include <optional>

#include "mapkit/camera.h"

namespace mapkit {

// What changed the camera.
enum class CameraSource {
  Drag,
  Fling,
  DoubleClickZoom,
  Wheel,
  Pinch,
  Keyboard,
  Move,    // moveTo / zoomBy / zoomTo requested by code
  Fit,     // fitBounds requested by code
  Resize,  // the viewport changed size; the centre stays
  Ready,   // the map drew its first frame
};

const char* cameraSourceName(CameraSource source);

// Gestures and animations report Start, any number of Update and End. Changes that happen
// at once (code moves, fits, wheel and keyboard steps, resizes, ready) report one End.
enum class CameraPhase { Start, Update, End };

struct CameraEvent {
  CameraSource source = CameraSource::Move;
  CameraPhase phase = CameraPhase::End;
  QString tag;    // the tag of a code move; empty for gestures
  Camera before;  // the camera before this event's change
  Camera camera;  // the camera after it

  // A change the user made by hand.
  bool byUser() const {
    return source == CameraSource::Drag || source == CameraSource::Fling ||
           source == CameraSource::DoubleClickZoom || source == CameraSource::Wheel ||
           source == CameraSource::Pinch || source == CameraSource::Keyboard;
  }
  bool byCode() const { return source == CameraSource::Move || source == CameraSource::Fit; }
};

class MapController : public QObject {
  Q_OBJECT
 public:
  explicit MapController(QObject* parent = nullptr);
  MapController(LatLng centre, double zoom, QObject* parent = nullptr);

  const Camera& camera() const { return _camera; }
  // True once a map view using this controller has drawn its first frame.
  bool isReady() const { return _ready; }

  double minZoom() const { return _minZoom; }
  double maxZoom() const { return _maxZoom; }
  // Zoom limits of the camera; the current zoom is brought inside them.
  void setZoomRange(double minZoom, double maxZoom);

  // Code moves, applied at once.
  void moveTo(LatLng centre, double zoom, const QString& tag = {});
  void moveTo(LatLng centre, const QString& tag = {}) { moveTo(centre, _camera.zoom(), tag); }
  // Zoom keeping the centre (zoom buttons).
  void zoomBy(double delta, const QString& tag = {});
  // Shows `box` inside the viewport less `insets`, at most at `maxZoom`. Before the map has
  // a size the fit waits for it.
  void fitBounds(const GeoBox& box, const Insets& insets = {},
                 std::optional<double> maxZoom = std::nullopt, const QString& tag = {});

  // Used by the map view: applies a camera change and reports it. Zoom is clamped to the
  // range, latitude to the Mercator limit; longitude wraps.
  void change(LatLng centre, double zoom, CameraSource source, CameraPhase phase,
              const QString& tag = {});
  void setViewportSize(QSizeF size);
  void markReady();

 signals:
  void cameraChanged(const mapkit::CameraEvent& event);

 private:
  struct PendingFit {
    GeoBox box;
    Insets insets;
    std::optional<double> maxZoom;
    QString tag;
  };
  void applyFit(const PendingFit& fit);

  Camera _camera;
  double _minZoom = 0;
  double _maxZoom = 22;
  bool _ready = false;
  std::optional<PendingFit> _pendingFit;
};

}  // namespace mapkit
