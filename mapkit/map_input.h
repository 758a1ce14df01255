#pragma once
// The input half of a map: it turns pointer, wheel, pinch and keyboard events into camera
// changes of a controller, runs the zoom and fling animations on the frame clock, and tells
// its owner about taps, drags and hovering. It draws nothing and knows no layers.

#include <QObject>
#include <QPointF>
#include <array>
#include <optional>

#include "mapkit/frame_clock.h"
#include "mapkit/map_controller.h"

class QKeyEvent;
class QMouseEvent;
class QNativeGestureEvent;
class QTimer;
class QWheelEvent;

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
  // How long a tap waits for the second click of a double-click zoom; < 0: the platform's
  // double-click time. Without double-click zoom a tap is reported at once.
  int tapConfirmMs = -1;
  double flingMinSpeed = 300;   // px/s at release needed to fling
  double flingMaxSpeed = 6000;  // px/s
  double flingTimeConstantMs = 325;
  int flingSampleWindowMs = 80;  // release velocity from the pointer's last moves
};

class MapInput : public QObject {
  Q_OBJECT
 public:
  MapInput(MapController* controller, const FrameClock& clock, QObject* parent = nullptr);

  MapController* controller() const { return _controller; }
  // Stops what runs on the old controller and drives the new one.
  void setController(MapController* controller);

  Interactions interactions() const { return _interactions; }
  void setInteractions(Interactions interactions);
  const GestureSettings& gestureSettings() const { return _gestures; }
  void setGestureSettings(const GestureSettings& settings) { _gestures = settings; }

  // Each returns true when it used the event.
  bool mousePress(QMouseEvent* event);
  bool mouseMove(QMouseEvent* event);
  bool mouseRelease(QMouseEvent* event);
  bool mouseDoubleClick(QMouseEvent* event);
  bool wheel(QWheelEvent* event);
  bool nativeGesture(QNativeGestureEvent* event);
  bool keyPress(QKeyEvent* event);

  // Whether a zoom animation or a fling runs.
  bool animating() const { return _zoomAnim.active || _fling.active; }
  // One frame of the clock.
  void frame(qint64 now);
  // Ends a running zoom animation or fling where it is.
  void stopAnimations();

 signals:
  // A press and release that stayed within the tap slop and did not start a double-click.
  void tapped(QPointF screen);
  // The pointer moved with no button held.
  void hovered(QPointF screen);
  void dragStarted();
  // A press ended (after a drag or a tap).
  void released(QPointF screen);
  // animating() may have changed.
  void animatingChanged();

 private:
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

  const Camera& camera() const { return _controller->camera(); }
  void startZoomAnimation(QPointF anchor, double toZoom, CameraSource source);
  void reportTap(QPointF pos);
  void flushPendingTap();

  MapController* _controller;
  const FrameClock& _clock;
  Interactions _interactions = kAllInteractions;
  GestureSettings _gestures;

  bool _pressed = false;
  bool _dragging = false;
  QPointF _pressPos;
  QPointF _lastPos;
  double _maxTravel = 0;
  std::array<Sample, 16> _samples{};
  int _sampleCount = 0;
  int _sampleHead = 0;
  ZoomAnimation _zoomAnim;
  Fling _fling;
  bool _pinching = false;
  QTimer* _tapConfirm;
  std::optional<QPointF> _pendingTap;
};

}  // namespace mapkit
