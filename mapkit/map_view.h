#pragma once
// The tiled web-map view: a QPainter-drawn widget in spherical Web Mercator that stacks
// layers, turns pointer, wheel, pinch and keyboard input into camera changes of its
// controller, and routes taps and hovers (marker layers first, then the map's own signals).

#include <QColor>
#include <QImage>
#include <QWidget>
#include <array>
#include <vector>

#include "mapkit/frame_clock.h"
#include "mapkit/layer.h"
#include "mapkit/map_controller.h"

namespace mapkit {

enum class Interaction {
  Drag = 0x1,
  Fling = 0x2,
  WheelZoom = 0x4,
  PinchZoom = 0x8,
  DoubleClickZoom = 0x10,
  Keyboard = 0x20,
};
Q_DECLARE_FLAGS(Interactions, Interaction)
Q_DECLARE_OPERATORS_FOR_FLAGS(Interactions)
inline constexpr Interactions kAllInteractions{0x3f};

// Gesture tuning. Durations of 0 apply a change at once (Start and End together).
struct GestureSettings {
  int doubleClickZoomMs = 250;
  double wheelZoomPerNotch = 0.5;  // zoom levels per 120 units of wheel angle
  double keyboardPanPx = 80;
  double keyboardZoomStep = 1;
  double tapSlopPx = 4;         // a press that moves further is not a tap
  double flingMinSpeed = 300;   // px/s at release needed to fling
  double flingMaxSpeed = 6000;  // px/s
  double flingTimeConstantMs = 325;
  int flingSampleWindowMs = 80;  // release velocity from the pointer's last moves
};

class MapView : public QWidget {
  Q_OBJECT
 public:
  explicit MapView(MapController* controller = nullptr, QWidget* parent = nullptr);
  ~MapView() override;

  MapController* controller() const { return _controller; }
  // Switches to another controller (the old one is left alone unless the view made it).
  void setController(MapController* controller);
  const Camera& camera() const { return _controller->camera(); }

  Interactions interactions() const { return _interactions; }
  void setInteractions(Interactions interactions);
  // A fixed map: no gestures, no keyboard focus; wheel events pass to the parent.
  void setFixed(bool fixed) { setInteractions(fixed ? Interactions{} : kAllInteractions); }
  const GestureSettings& gestureSettings() const { return _gestures; }
  void setGestureSettings(const GestureSettings& settings) { _gestures = settings; }

  // Zoom limits (also those of the controller).
  void setZoomRange(double minZoom, double maxZoom);

  QColor background() const { return _background; }
  void setBackground(const QColor& colour);

  // Pointer hover reports (hovered / hoverLeft); off by default.
  void setHoverEnabled(bool enabled) { _hover = enabled; }
  bool hoverEnabled() const { return _hover; }

  // Replaces the layer stack, bottom first. Layers whose key and type match a current layer
  // keep the current object (which adopts the new settings); others join or leave.
  void setLayers(std::vector<LayerPtr> layers);
  const std::vector<LayerPtr>& layers() const { return _layers; }
  // The current layer with this key, or null.
  Layer* layer(const QString& key) const;

  FrameClock& frameClock() { return _clock; }

  // Draws the whole map as paintEvent does (used by benchmarks and screenshots).
  void paintMap(QPainter& painter);
  // Drops every cached band so that the next paint draws all layers again.
  void invalidateAll();
  // How many times a band was painted afresh (for tests of the cache).
  int bandRenderCount() const { return _bandRenders; }

  // Used by layers.
  void layerDirty(int segment);
  void layerBandsChanged();
  void syncFrameClock();

 signals:
  // A tap that no marker layer took, with its screen point and geographic point.
  void tapped(QPointF screen, mapkit::LatLng point);
  void hovered(QPointF screen, mapkit::LatLng point);
  void hoverLeft();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Segment {
    int first = 0;
    int end = 0;
    bool animated = false;
    bool dirty = true;
    QImage cache;
  };
  struct ZoomAnimation {
    bool active = false;
    qint64 start = 0;
    double from = 0;
    double to = 0;
    QPointF anchor;
    Camera startCamera;
  };
  struct Fling {
    bool active = false;
    qint64 start = 0;
    QPointF velocity;  // px/ms
    QPointF travelled;
  };
  struct Sample {
    QPointF pos;
    qint64 time = 0;
  };

  void onCameraEvent(const CameraEvent& event);
  void onFrame(qint64 now);
  void rebuildSegments();
  void renderSegment(Segment& segment, bool opaqueBase);
  void paintLayer(QPainter& painter, Layer& layer);
  void stopAnimations();
  void startZoomAnimation(QPointF anchor, double toZoom, CameraSource source);
  void handleTap(QPointF pos);
  void updateCursor(QPointF pos);
  void attachController(MapController* controller);

  MapController* _controller = nullptr;
  bool _ownsController = false;
  QMetaObject::Connection _controllerConnection;
  Interactions _interactions = kAllInteractions;
  GestureSettings _gestures;
  QColor _background{0x1b, 0x20, 0x26};
  bool _hover = false;
  bool _readyScheduled = false;

  std::vector<LayerPtr> _layers;
  std::vector<Segment> _segments;
  QImage _underlay;
  FrameClock _clock;
  int _bandRenders = 0;

  // Pointer state.
  bool _pressed = false;
  bool _dragging = false;
  bool _hoverInside = false;
  QPointF _pressPos;
  QPointF _lastPos;
  double _maxTravel = 0;
  std::array<Sample, 16> _samples{};
  int _sampleCount = 0;
  int _sampleHead = 0;
  ZoomAnimation _zoomAnim;
  Fling _fling;
  bool _pinching = false;
};

}  // namespace mapkit
