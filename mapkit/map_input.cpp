/*
 * Turns mouse, wheel, native gesture and key events into camera changes on the current controller;
 * a handler returns true when it took the event. A press, its moves and its release share the
 * press state and a ring of samples, from which the release works out a fling. Flings and animated
 * zooms then advance through frame(), timed by the same clock. A new press, wheel step, pinch or
 * handled key first calls stopAnimations(), so a running animation reports its End before other
 * input moves the camera. Taps may be held back until a double-click is ruled out.
 */
#include "mapkit/map_input.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QStyleHints>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

namespace mapkit {

MapInput::MapInput(MapController* controller, const FrameClock& clock, QObject* parent)
    : QObject(parent), _controller(controller), _clock(clock), _tapConfirm(new QTimer(this)) {
  _tapConfirm->setSingleShot(true);
  connect(_tapConfirm, &QTimer::timeout, this, [this] {
    // The held tap is cleared before the signal goes out, so a slot that leads back here cannot
    // report it twice.
    if (const auto pos = std::exchange(_pendingTap, std::nullopt)) emit tapped(*pos);
  });
}

void MapInput::reportTap(QPointF pos) {
  if (!_interactions.testFlag(Interaction::DoubleClickZoom)) {
    emit tapped(pos);
    return;
  }
  // The first click of a double-click zoom is no tap: hold it until no second click came.
  flushPendingTap();
  _pendingTap = pos;
  // A negative tapConfirmMs stands for the platform's double-click interval; 0 or more is used as
  // given.
  const int wait = _gestures.tapConfirmMs >= 0
                       ? _gestures.tapConfirmMs
                       : QGuiApplication::styleHints()->mouseDoubleClickInterval();
  _tapConfirm->start(wait);
}

void MapInput::flushPendingTap() {
  _tapConfirm->stop();
  if (const auto pos = std::exchange(_pendingTap, std::nullopt)) emit tapped(*pos);
}

void MapInput::setController(MapController* controller) {
  if (!controller || controller == _controller) return;
  // Done before the switch, so the End events reach the controller that saw the Start.
  stopAnimations();
  _controller = controller;
}

void MapInput::setInteractions(Interactions interactions) {
  _interactions = interactions;
  // Only turning everything off stops a running animation; removing single interactions lets it
  // finish.
  if (!interactions) stopAnimations();
}

void MapInput::frame(qint64 now) {
  if (_zoomAnim.active) {
    // At least 1, as the next line divides by it.
    const int duration = std::max(1, _gestures.doubleClickZoomMs);
    const double t = std::clamp(double(now - _zoomAnim.start) / duration, 0.0, 1.0);
    // Cubic ease-out, fast first and slow at the end: halfway in time, e is 0.875, so a zoom from
    // 4 to 5 stands at 4.875.
    const double e = 1 - std::pow(1 - t, 3);
    const double z = _zoomAnim.from + (_zoomAnim.to - _zoomAnim.from) * e;
    // Worked out from the starting camera each time rather than from the last frame, so rounding
    // does not add up and late frames do no harm.
    const LatLng c = _zoomAnim.startCamera.centreZoomedAround(_zoomAnim.anchor, z);
    if (t >= 1) {
      // Cleared before the End is reported: a listener that calls stopAnimations() then causes no
      // second End.
      _zoomAnim.active = false;
      _controller->change(c, z, CameraSource::DoubleClickZoom, CameraPhase::End);
    } else {
      _controller->change(c, z, CameraSource::DoubleClickZoom, CameraPhase::Update);
    }
  }
  if (_fling.active) {
    const double tau = _gestures.flingTimeConstantMs;
    const double t = double(now - _fling.start);
    // The speed decays as exp(-t / tau), and this is its integral over time. The whole glide
    // therefore approaches velocity × tau: 1 px/ms with a tau of 300 ms would tend to 300 px.
    const double k = tau * (1 - std::exp(-t / tau));
    const QPointF total = _fling.velocity * k;
    // The camera already holds the earlier steps, so only the distance added since the last frame
    // is panned.
    const QPointF step = total - _fling.travelled;
    _fling.travelled = total;
    const Camera& cam = camera();
    const double speed = std::hypot(_fling.velocity.x(), _fling.velocity.y()) * std::exp(-t / tau);
    const bool done = speed < 0.02;  // 20 px/s: the eye no longer sees it move
    if (done) _fling.active = false;
    _controller->change(cam.centrePannedBy(step), cam.zoom(), CameraSource::Fling,
                        done ? CameraPhase::End : CameraPhase::Update);
  }
}

// Ends what is running where the camera now stands, without jumping to the target.
// animatingChanged() is emitted even when nothing was running.
void MapInput::stopAnimations() {
  if (_zoomAnim.active) {
    _zoomAnim.active = false;
    _controller->change(camera().centre(), camera().zoom(), CameraSource::DoubleClickZoom,
                        CameraPhase::End);
  }
  if (_fling.active) {
    _fling.active = false;
    _controller->change(camera().centre(), camera().zoom(), CameraSource::Fling, CameraPhase::End);
  }
  emit animatingChanged();
}

void MapInput::startZoomAnimation(QPointF anchor, double toZoom, CameraSource source) {
  stopAnimations();
  // A copy, since it serves as the fixed reference of the animation while the controller's camera
  // moves on.
  const Camera cam = camera();
  // Clamped here as well as in change(), because the centre is computed for this zoom; a centre
  // for a zoom beyond the limit would shift the map.
  toZoom = std::clamp(toZoom, _controller->minZoom(), _controller->maxZoom());
  _controller->change(cam.centre(), cam.zoom(), source, CameraPhase::Start);
  // Without a duration the zoom happens at once, still as a Start and End pair and without needing
  // a frame.
  if (_gestures.doubleClickZoomMs <= 0) {
    _controller->change(cam.centreZoomedAround(anchor, toZoom), toZoom, source, CameraPhase::End);
    return;
  }
  _zoomAnim = {true, _clock.now(), cam.zoom(), toZoom, anchor, cam};
  emit animatingChanged();
}

bool MapInput::mousePress(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  // A double-click comes as its own event in place of this press: an earlier click stands.
  flushPendingTap();
  stopAnimations();
  _pressed = true;
  _dragging = false;
  _pressPos = _lastPos = event->position();
  _maxTravel = 0;
  // Samples of an earlier drag must not count towards this one's velocity.
  _sampleCount = 0;
  _sampleHead = 0;
  return true;
}

bool MapInput::mouseMove(QMouseEvent* event) {
  const QPointF pos = event->position();
  if (_pressed && (event->buttons() & Qt::LeftButton)) {
    const QPointF delta = pos - _lastPos;
    _lastPos = pos;
    // Keeps the farthest distance, not the last, so a drag that returns to its starting point is
    // not taken for a tap.
    _maxTravel = std::max(_maxTravel, QLineF(_pressPos, pos).length());
    _samples[_sampleHead] = {pos, _clock.now()};
    // The head is the next slot to write; when the ring is full, the oldest sample is overwritten.
    _sampleHead = (_sampleHead + 1) % int(_samples.size());
    _sampleCount = std::min(_sampleCount + 1, int(_samples.size()));
    // The first real movement starts the drag, without waiting for the tap slop. A tiny movement
    // can thus pan the map and still count as a tap on release.
    if (_interactions.testFlag(Interaction::Drag) && !delta.isNull()) {
      if (!_dragging) {
        _dragging = true;
        emit dragStarted();
        _controller->change(camera().centre(), camera().zoom(), CameraSource::Drag,
                            CameraPhase::Start);
      }
      const Camera& cam = camera();
      _controller->change(cam.centrePannedBy(delta), cam.zoom(), CameraSource::Drag,
                          CameraPhase::Update);
    }
    return true;
  }
  emit hovered(pos);
  return true;
}

bool MapInput::mouseRelease(QMouseEvent* event) {
  // After a double-click _pressed is false, so the second release ends here and makes no tap.
  if (event->button() != Qt::LeftButton || !_pressed) return false;
  _pressed = false;
  const QPointF pos = event->position();
  if (_dragging) {
    _dragging = false;
    _controller->change(camera().centre(), camera().zoom(), CameraSource::Drag, CameraPhase::End);
    // Release velocity over the last samples within the window.
    const qint64 now = _clock.now();
    QPointF velocity;
    if (_sampleCount >= 2) {
      // Adding the size keeps the index from going negative: with the head at 0, the newest sample
      // is in the last slot.
      const int newest = (_sampleHead - 1 + int(_samples.size())) % int(_samples.size());
      int oldest = newest;
      for (int n = 1; n < _sampleCount; ++n) {
        const int idx = (newest - n + int(_samples.size())) % int(_samples.size());
        // Walks back from the newest sample and stops at the first one too old, so oldest ends on
        // the earliest sample inside the window.
        if (now - _samples[idx].time > _gestures.flingSampleWindowMs) break;
        oldest = idx;
      }
      const qint64 dt = _samples[newest].time - _samples[oldest].time;
      // Samples from the same millisecond would divide by zero, and an old newest sample means the
      // pointer rested before it was let go. Both leave the velocity at zero.
      if (dt > 0 && now - _samples[newest].time <= _gestures.flingSampleWindowMs)
        velocity = (_samples[newest].pos - _samples[oldest].pos) / double(dt);
    }
    // Velocity is in pixels per millisecond, the limits in pixels per second: 40 px in 20 ms is 2,
    // compared as 2000.
    double speed = std::hypot(velocity.x(), velocity.y()) * 1000.0;
    if (_interactions.testFlag(Interaction::Fling) && speed >= _gestures.flingMinSpeed) {
      if (speed > _gestures.flingMaxSpeed) {
        // Scales both components alike, which caps the speed and keeps the direction.
        velocity *= _gestures.flingMaxSpeed / speed;
        speed = _gestures.flingMaxSpeed;
      }
      _controller->change(camera().centre(), camera().zoom(), CameraSource::Fling,
                          CameraPhase::Start);
      _fling = {true, now, velocity, {}};
      emit animatingChanged();
    }
  }
  emit released(pos);
  if (_maxTravel <= _gestures.tapSlopPx) reportTap(pos);
  return true;
}

bool MapInput::mouseDoubleClick(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  _pressed = false;
  // Drops the first click's held tap, as the pair now means a zoom.
  _tapConfirm->stop();
  _pendingTap.reset();
  if (!_interactions.testFlag(Interaction::DoubleClickZoom)) return true;
  const double step = event->modifiers().testFlag(Qt::ShiftModifier) ? -1 : 1;
  startZoomAnimation(event->position(), camera().zoom() + step, CameraSource::DoubleClickZoom);
  return true;
}

bool MapInput::wheel(QWheelEvent* event) {
  if (!_interactions.testFlag(Interaction::WheelZoom)) return false;
  // Qt reports 120 for one notch; finer devices send less, so 60 zooms by half a step.
  const double notches = event->angleDelta().y() / 120.0;
  // A purely horizontal scroll is taken but changes nothing, and leaves a running animation alone.
  if (notches == 0) return true;
  stopAnimations();
  const Camera cam = camera();
  const double z = std::clamp(cam.zoom() + notches * _gestures.wheelZoomPerNotch,
                              _controller->minZoom(), _controller->maxZoom());
  _controller->change(cam.centreZoomedAround(event->position(), z), z, CameraSource::Wheel,
                      CameraPhase::End);
  return true;
}

bool MapInput::nativeGesture(QNativeGestureEvent* g) {
  if (!_interactions.testFlag(Interaction::PinchZoom)) return false;
  const Camera cam = camera();
  switch (g->gestureType()) {
    case Qt::BeginNativeGesture:
      stopAnimations();
      _pinching = true;
      _controller->change(cam.centre(), cam.zoom(), CameraSource::Pinch, CameraPhase::Start);
      return true;
    case Qt::ZoomNativeGesture: {
      // A zoom that arrives without a begin event opens the pinch itself, so its updates still
      // follow a Start.
      if (!_pinching) {
        _pinching = true;
        _controller->change(cam.centre(), cam.zoom(), CameraSource::Pinch, CameraPhase::Start);
      }
      // The value is a relative change of scale, and log2 turns the factor into zoom levels: 0.1
      // gives log2(1.1), about 0.14. The floor of 0.01 keeps the logarithm finite for values of -1
      // and below.
      const double z = std::clamp(cam.zoom() + std::log2(std::max(0.01, 1 + g->value())),
                                  _controller->minZoom(), _controller->maxZoom());
      _controller->change(cam.centreZoomedAround(g->position(), z), z, CameraSource::Pinch,
                          CameraPhase::Update);
      return true;
    }
    case Qt::EndNativeGesture:
      if (_pinching) {
        _pinching = false;
        _controller->change(cam.centre(), cam.zoom(), CameraSource::Pinch, CameraPhase::End);
      }
      return true;
    default:
      return false;
  }
}

bool MapInput::keyPress(QKeyEvent* event) {
  if (!_interactions.testFlag(Interaction::Keyboard)) return false;
  const double pan = _gestures.keyboardPanPx;
  QPointF delta;
  double dz = 0;
  switch (event->key()) {
    case Qt::Key_Left:
      // The delta moves the map as a drag would, so the left key pushes it right and the view goes
      // left.
      delta = {pan, 0};
      break;
    case Qt::Key_Right:
      delta = {-pan, 0};
      break;
    case Qt::Key_Up:
      delta = {0, pan};
      break;
    case Qt::Key_Down:
      delta = {0, -pan};
      break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      dz = _gestures.keyboardZoomStep;
      break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
      dz = -_gestures.keyboardZoomStep;
      break;
    default:
      // Returns before stopAnimations(), so a key not handled here does not interrupt a fling.
      return false;
  }
  stopAnimations();
  const Camera& cam = camera();
  // The zoom may leave the range here, since change() clamps it and the centre does not depend on
  // it.
  _controller->change(cam.centrePannedBy(delta), cam.zoom() + dz, CameraSource::Keyboard,
                      CameraPhase::End);
  return true;
}

}  // namespace mapkit
