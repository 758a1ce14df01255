/*
 * Widget shell that joins a controller's camera, an input translator and a painter. Qt events go
 * to the input, which changes the controller's camera; the camera change is handed to the painter,
 * whose repaint signal schedules a widget update. Input and painter share the painter's frame
 * clock, which is started and stopped here as either of them needs frames. A controller must be
 * attached before events arrive, since the handlers use it without a check.
 */
#include "mapkit/map_view.h"

#include "mapkit/map_accessible.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

namespace mapkit {

MapView::MapView(MapController* controller, QWidget* parent)
    : QWidget(parent), _input(nullptr, _painter.frameClock()) {
  installMapAccessibility();
  if (!controller) {
    // Parented to the view and flagged as owned, so that setController() deletes it when another
    // takes over.
    controller = new MapController(this);
    _ownsController = true;
  }
  // Qt no longer clears the widget before painting, so each paint has to cover the whole area; the
  // painter's background does.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  _painter.setWidget(this);
  connect(&_painter, &MapPainter::repaintNeeded, this, qOverload<>(&QWidget::update));
  connect(&_painter, &MapPainter::framesWantedChanged, this, &MapView::syncFrameClock);
  connect(&_input, &MapInput::animatingChanged, this, &MapView::syncFrameClock);
  connect(&_input, &MapInput::tapped, this, &MapView::handleTap);
  connect(&_input, &MapInput::released, this, &MapView::updateCursor);
  connect(&_input, &MapInput::dragStarted, this, [this] { setCursor(Qt::ClosedHandCursor); });
  connect(&_input, &MapInput::hovered, this, [this](QPointF pos) {
    updateCursor(pos);
    if (_hover) {
      _hoverInside = true;
      emit hovered(pos, camera().unproject(pos));
    }
  });
  connect(&_painter.frameClock(), &FrameClock::frame, this, &MapView::onFrame);
  attachController(controller);
}

// Without these disconnects, signals sent while the members are destroyed could reach a view that
// is already partly gone.
MapView::~MapView() {
  // The painter detaches its layers as it goes; the widget no longer listens.
  disconnect(&_painter, nullptr, this, nullptr);
  disconnect(&_input, nullptr, this, nullptr);
  if (_controller) disconnect(_controllerConnection);
}

void MapView::attachController(MapController* controller) {
  if (_controller) disconnect(_controllerConnection);
  _controller = controller;
  _input.setController(controller);
  _controllerConnection = connect(_controller, &MapController::cameraChanged, this,
                                  [this](const CameraEvent&) { _painter.setCamera(camera()); });
  _controller->setViewportSize(size());
  // Set explicitly because an unchanged viewport size may bring no camera signal, and the painter
  // would keep the previous controller's camera.
  _painter.setCamera(camera());
}

void MapView::setController(MapController* controller) {
  if (!controller || controller == _controller) return;
  _input.stopAnimations();
  MapController* old = _controller;
  attachController(controller);
  if (_ownsController) {
    // Deleted only now, when the input and the camera connection have moved to the new controller.
    delete old;
    _ownsController = false;
  }
}

void MapView::setInteractions(Interactions interactions) {
  _input.setInteractions(interactions);
  setFocusPolicy(interactions.testFlag(Interaction::Keyboard) ? Qt::StrongFocus : Qt::NoFocus);
}

void MapView::setZoomRange(double minZoom, double maxZoom) {
  _controller->setZoomRange(minZoom, maxZoom);
}

void MapView::paintMap(QPainter& painter) {
  // Read at each paint because the window can change screens: going from 1 to 2 makes an 800x600
  // view use 1600x1200 caches and redraws all bands. An equal ratio costs nothing.
  _painter.setDevicePixelRatio(devicePixelRatioF());
  _painter.paint(painter);
}

void MapView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintMap(p);
  // Readiness is reported from the event loop, after this paint has returned; the flag keeps
  // further paints from queuing a second call.
  if (!_controller->isReady() && !_readyScheduled && camera().hasSize()) {
    _readyScheduled = true;
    QTimer::singleShot(0, this, [this] {
      _readyScheduled = false;
      _controller->markReady();
    });
  }
}

void MapView::resizeEvent(QResizeEvent*) { _controller->setViewportSize(size()); }

void MapView::showEvent(QShowEvent*) { syncFrameClock(); }

void MapView::hideEvent(QHideEvent*) { syncFrameClock(); }

void MapView::syncFrameClock() {
  const bool want = _input.animating() || _painter.wantsFrames();
  _painter.frameClock().setRunning(want && isVisible());
}

void MapView::onFrame(qint64 now) {
  // Input goes first so that layers tick with this frame's camera. The final sync stops the clock
  // once nothing wants frames.
  _input.frame(now);
  if (_painter.tick(now)) update();
  syncFrameClock();
}

void MapView::mousePressEvent(QMouseEvent* event) {
  if (!_input.mousePress(event)) return QWidget::mousePressEvent(event);
  event->accept();
}

void MapView::mouseMoveEvent(QMouseEvent* event) { _input.mouseMove(event); }

void MapView::mouseReleaseEvent(QMouseEvent* event) {
  if (!_input.mouseRelease(event)) return QWidget::mouseReleaseEvent(event);
  event->accept();
}

void MapView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!_input.mouseDoubleClick(event)) return QWidget::mouseDoubleClickEvent(event);
}

void MapView::wheelEvent(QWheelEvent* event) {
  if (!_input.wheel(event)) return event->ignore();
  event->accept();
}

bool MapView::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture &&
      _input.nativeGesture(static_cast<QNativeGestureEvent*>(event)))
    return true;
  return QWidget::event(event);
}

void MapView::keyPressEvent(QKeyEvent* event) {
  if (!_input.keyPress(event)) return QWidget::keyPressEvent(event);
  event->accept();
}

void MapView::leaveEvent(QEvent* event) {
  // Sent only if a hover was reported since the last leave.
  if (_hover && _hoverInside) {
    _hoverInside = false;
    emit hoverLeft();
  }
  QWidget::leaveEvent(event);
}

void MapView::handleTap(QPointF pos) {
  // Layers get the tap first; the signal carries only taps that none of them took.
  if (_painter.tap(pos)) return;
  emit tapped(pos, camera().unproject(pos));
}

void MapView::updateCursor(QPointF pos) {
  if (_painter.takesTapAt(pos))
    setCursor(Qt::PointingHandCursor);
  else
    unsetCursor();
}

}  // namespace mapkit
