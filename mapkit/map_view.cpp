#include "mapkit/map_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace mapkit {

MapView::MapView(MapController* controller, QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  if (!controller) {
    controller = new MapController(this);
    _ownsController = true;
  }
  attachController(controller);
  connect(&_clock, &FrameClock::frame, this, &MapView::onFrame);
}

MapView::~MapView() {
  for (const LayerPtr& l : _layers) {
    l->detached();
    l->_map = nullptr;
  }
}

void MapView::attachController(MapController* controller) {
  if (_controller) disconnect(_controllerConnection);
  _controller = controller;
  _controllerConnection =
      connect(_controller, &MapController::cameraChanged, this, &MapView::onCameraEvent);
  _controller->setViewportSize(size());
  onCameraEvent(CameraEvent{CameraSource::Resize, CameraPhase::End, {}, camera(), camera()});
}

void MapView::setController(MapController* controller) {
  if (!controller || controller == _controller) return;
  stopAnimations();
  MapController* old = _controller;
  attachController(controller);
  if (_ownsController) {
    delete old;
    _ownsController = false;
  }
}

void MapView::setInteractions(Interactions interactions) {
  _interactions = interactions;
  setFocusPolicy(interactions.testFlag(Interaction::Keyboard) ? Qt::StrongFocus : Qt::NoFocus);
  if (!interactions) stopAnimations();
}

void MapView::setZoomRange(double minZoom, double maxZoom) {
  _controller->setZoomRange(minZoom, maxZoom);
}

void MapView::setBackground(const QColor& colour) {
  if (_background == colour) return;
  _background = colour;
  invalidateAll();
}

Layer* MapView::layer(const QString& key) const {
  for (const LayerPtr& l : _layers)
    if (l->key() == key) return l.get();
  return nullptr;
}

void MapView::setLayers(std::vector<LayerPtr> layers) {
  std::vector<LayerPtr> old = std::move(_layers);
  std::vector<bool> kept(old.size(), false);
  std::vector<bool> fresh(layers.size(), false);
  for (size_t i = 0; i < layers.size(); ++i) {
    LayerPtr& next = layers[i];
    if (!next) continue;
    bool matched = false;
    for (size_t j = 0; j < old.size() && !matched; ++j) {
      if (kept[j]) continue;
      if (old[j] == next) {
        matched = kept[j] = true;
      } else if (!next->key().isEmpty() && old[j]->key() == next->key() &&
                 typeid(*old[j]) == typeid(*next)) {
        old[j]->adopt(*next);
        next = old[j];
        matched = kept[j] = true;
      }
    }
    fresh[i] = !matched;
  }
  for (size_t j = 0; j < old.size(); ++j) {
    if (kept[j]) continue;
    old[j]->detached();
    old[j]->_map = nullptr;
    old[j]->_segment = -1;
  }
  std::erase(layers, nullptr);
  _layers = std::move(layers);
  for (size_t i = 0; i < _layers.size(); ++i) {
    Layer& l = *_layers[i];
    if (l._map == this) continue;
    l._map = this;
    l.attached();
    l.cameraChanged(camera());
  }
  rebuildSegments();
  syncFrameClock();
  update();
}

void MapView::rebuildSegments() {
  std::vector<QImage> pool;
  for (Segment& s : _segments)
    if (!s.cache.isNull()) pool.push_back(std::move(s.cache));
  _segments.clear();
  for (int i = 0; i < int(_layers.size()); ++i) {
    Layer& l = *_layers[i];
    const bool animated = l.isAnimated();
    const bool join = !_segments.empty() && !animated && !_segments.back().animated &&
                      _layers[_segments.back().first]->band() == l.band();
    if (!join) {
      Segment s;
      s.first = i;
      s.animated = animated;
      if (!animated && !pool.empty()) {
        s.cache = std::move(pool.back());
        pool.pop_back();
      }
      _segments.push_back(std::move(s));
    }
    _segments.back().end = i + 1;
    l._segment = int(_segments.size()) - 1;
  }
}

void MapView::layerBandsChanged() {
  rebuildSegments();
  update();
}

void MapView::layerDirty(int segment) {
  if (segment >= 0 && segment < int(_segments.size())) _segments[segment].dirty = true;
  update();
}

void MapView::invalidateAll() {
  for (Segment& s : _segments) s.dirty = true;
  update();
}

void MapView::onCameraEvent(const CameraEvent& event) {
  (void)event;
  const Camera& cam = camera();
  for (const LayerPtr& l : _layers) l->cameraChanged(cam);
  invalidateAll();
}

void MapView::paintLayer(QPainter& painter, Layer& layer) {
  if (layer.opacity() <= 0) return;
  painter.setOpacity(layer.opacity());
  layer.paint(painter, camera());
  // Reset what a layer may have changed, without save/restore on the frame path.
  painter.resetTransform();
  painter.setOpacity(1);
  painter.setClipping(false);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void MapView::renderSegment(Segment& segment, bool opaqueBase) {
  const qreal dpr = devicePixelRatioF();
  const QSize px = (QSizeF(size()) * dpr).toSize();
  const QImage::Format format =
      opaqueBase ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
  if (segment.cache.size() != px || segment.cache.format() != format) {
    segment.cache = QImage(px, format);
    segment.cache.setDevicePixelRatio(dpr);
  }
  segment.cache.fill(opaqueBase ? _background : QColor(Qt::transparent));
  QPainter p(&segment.cache);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  for (int i = segment.first; i < segment.end; ++i) paintLayer(p, *_layers[i]);
  segment.dirty = false;
  ++_bandRenders;
}

void MapView::paintMap(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSize px = (QSizeF(size()) * devicePixelRatioF()).toSize();
  // The static bands below the first animated layer are merged into one opaque underlay,
  // so an animated frame costs one copy, the animated layers and the bands above them.
  size_t below = 0;
  while (below < _segments.size() && !_segments[below].animated) ++below;
  bool changed = false;
  for (size_t i = 0; i < below; ++i) {
    Segment& s = _segments[i];
    if (s.dirty || s.cache.size() != px) {
      renderSegment(s, i == 0);
      changed = true;
    }
  }
  if (below == 0) {
    painter.fillRect(QRectF(QPointF(), QSizeF(size())), _background);
  } else {
    const QImage* base = &_segments[0].cache;
    if (below > 1) {
      if (changed || _underlay.size() != px) {
        if (_underlay.size() != px) {
          _underlay = QImage(px, QImage::Format_RGB32);
          _underlay.setDevicePixelRatio(devicePixelRatioF());
        }
        QPainter u(&_underlay);
        u.setCompositionMode(QPainter::CompositionMode_Source);
        u.drawImage(QPointF(0, 0), _segments[0].cache);
        u.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (size_t i = 1; i < below; ++i) u.drawImage(QPointF(0, 0), _segments[i].cache);
      }
      base = &_underlay;
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), *base);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  for (size_t i = below; i < _segments.size(); ++i) {
    Segment& s = _segments[i];
    if (s.animated) {
      for (int j = s.first; j < s.end; ++j) paintLayer(painter, *_layers[j]);
      continue;
    }
    if (s.dirty || s.cache.size() != px) renderSegment(s, false);
    painter.drawImage(QPointF(0, 0), s.cache);
  }
}

void MapView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintMap(p);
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
  bool want = _zoomAnim.active || _fling.active;
  for (size_t i = 0; i < _layers.size() && !want; ++i)
    want = _layers[i]->wantsFrames() || _layers[i]->isAnimated();
  _clock.setRunning(want && isVisible());
}

void MapView::onFrame(qint64 now) {
  if (_zoomAnim.active) {
    const int duration = std::max(1, _gestures.doubleClickZoomMs);
    const double t = std::clamp(double(now - _zoomAnim.start) / duration, 0.0, 1.0);
    const double e = 1 - std::pow(1 - t, 3);
    const double z = _zoomAnim.from + (_zoomAnim.to - _zoomAnim.from) * e;
    const LatLng c = _zoomAnim.startCamera.centreZoomedAround(_zoomAnim.anchor, z);
    if (t >= 1) {
      _zoomAnim.active = false;
      _controller->change(c, z, CameraSource::DoubleClickZoom, CameraPhase::End);
    } else {
      _controller->change(c, z, CameraSource::DoubleClickZoom, CameraPhase::Update);
    }
  }
  if (_fling.active) {
    const double tau = _gestures.flingTimeConstantMs;
    const double t = double(now - _fling.start);
    const double k = tau * (1 - std::exp(-t / tau));
    const QPointF total = _fling.velocity * k;
    const QPointF step = total - _fling.travelled;
    _fling.travelled = total;
    const Camera& cam = camera();
    const double speed = std::hypot(_fling.velocity.x(), _fling.velocity.y()) * std::exp(-t / tau);
    const bool done = speed < 0.02;  // 20 px/s: the eye no longer sees it move
    if (done) _fling.active = false;
    _controller->change(cam.centrePannedBy(step), cam.zoom(), CameraSource::Fling,
                        done ? CameraPhase::End : CameraPhase::Update);
  }
  bool animated = false;
  for (const LayerPtr& l : _layers) {
    if (l->wantsFrames()) l->tick(now);
    animated = animated || l->isAnimated();
  }
  if (animated) update();
  syncFrameClock();
}

void MapView::stopAnimations() {
  if (_zoomAnim.active) {
    _zoomAnim.active = false;
    _controller->change(camera().centre(), camera().zoom(), CameraSource::DoubleClickZoom,
                        CameraPhase::End);
  }
  if (_fling.active) {
    _fling.active = false;
    _controller->change(camera().centre(), camera().zoom(), CameraSource::Fling, CameraPhase::End);
  }
  syncFrameClock();
}

void MapView::startZoomAnimation(QPointF anchor, double toZoom, CameraSource source) {
  stopAnimations();
  const Camera cam = camera();
  toZoom = std::clamp(toZoom, _controller->minZoom(), _controller->maxZoom());
  _controller->change(cam.centre(), cam.zoom(), source, CameraPhase::Start);
  if (_gestures.doubleClickZoomMs <= 0) {
    _controller->change(cam.centreZoomedAround(anchor, toZoom), toZoom, source, CameraPhase::End);
    return;
  }
  _zoomAnim = {true, _clock.now(), cam.zoom(), toZoom, anchor, cam};
  syncFrameClock();
}

void MapView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  stopAnimations();
  _pressed = true;
  _dragging = false;
  _pressPos = _lastPos = event->position();
  _maxTravel = 0;
  _sampleCount = 0;
  _sampleHead = 0;
  event->accept();
}

void MapView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF pos = event->position();
  if (_pressed && (event->buttons() & Qt::LeftButton)) {
    const QPointF delta = pos - _lastPos;
    _lastPos = pos;
    _maxTravel = std::max(_maxTravel, QLineF(_pressPos, pos).length());
    _samples[_sampleHead] = {pos, _clock.now()};
    _sampleHead = (_sampleHead + 1) % int(_samples.size());
    _sampleCount = std::min(_sampleCount + 1, int(_samples.size()));
    if (_interactions.testFlag(Interaction::Drag) && !delta.isNull()) {
      if (!_dragging) {
        _dragging = true;
        setCursor(Qt::ClosedHandCursor);
        _controller->change(camera().centre(), camera().zoom(), CameraSource::Drag,
                            CameraPhase::Start);
      }
      const Camera& cam = camera();
      _controller->change(cam.centrePannedBy(delta), cam.zoom(), CameraSource::Drag,
                          CameraPhase::Update);
    }
    return;
  }
  updateCursor(pos);
  if (_hover) {
    _hoverInside = true;
    emit hovered(pos, camera().unproject(pos));
  }
}

void MapView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !_pressed) return QWidget::mouseReleaseEvent(event);
  _pressed = false;
  const QPointF pos = event->position();
  if (_dragging) {
    _dragging = false;
    _controller->change(camera().centre(), camera().zoom(), CameraSource::Drag, CameraPhase::End);
    // Release velocity over the last samples within the window.
    const qint64 now = _clock.now();
    QPointF velocity;
    if (_sampleCount >= 2) {
      const int newest = (_sampleHead - 1 + int(_samples.size())) % int(_samples.size());
      int oldest = newest;
      for (int n = 1; n < _sampleCount; ++n) {
        const int idx = (newest - n + int(_samples.size())) % int(_samples.size());
        if (now - _samples[idx].time > _gestures.flingSampleWindowMs) break;
        oldest = idx;
      }
      const qint64 dt = _samples[newest].time - _samples[oldest].time;
      if (dt > 0 && now - _samples[newest].time <= _gestures.flingSampleWindowMs)
        velocity = (_samples[newest].pos - _samples[oldest].pos) / double(dt);
    }
    double speed = std::hypot(velocity.x(), velocity.y()) * 1000.0;
    if (_interactions.testFlag(Interaction::Fling) && speed >= _gestures.flingMinSpeed) {
      if (speed > _gestures.flingMaxSpeed) {
        velocity *= _gestures.flingMaxSpeed / speed;
        speed = _gestures.flingMaxSpeed;
      }
      _controller->change(camera().centre(), camera().zoom(), CameraSource::Fling,
                          CameraPhase::Start);
      _fling = {true, now, velocity, {}};
      syncFrameClock();
    }
  }
  updateCursor(pos);
  if (_maxTravel <= _gestures.tapSlopPx) handleTap(pos);
  event->accept();
}

void MapView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  _pressed = false;
  if (!_interactions.testFlag(Interaction::DoubleClickZoom)) return;
  const double step = event->modifiers().testFlag(Qt::ShiftModifier) ? -1 : 1;
  startZoomAnimation(event->position(), camera().zoom() + step, CameraSource::DoubleClickZoom);
  event->accept();
}

void MapView::wheelEvent(QWheelEvent* event) {
  if (!_interactions.testFlag(Interaction::WheelZoom)) return event->ignore();
  const double notches = event->angleDelta().y() / 120.0;
  if (notches == 0) return event->accept();
  stopAnimations();
  const Camera cam = camera();
  const double z = std::clamp(cam.zoom() + notches * _gestures.wheelZoomPerNotch,
                              _controller->minZoom(), _controller->maxZoom());
  _controller->change(cam.centreZoomedAround(event->position(), z), z, CameraSource::Wheel,
                      CameraPhase::End);
  event->accept();
}

bool MapView::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* g = static_cast<QNativeGestureEvent*>(event);
    if (!_interactions.testFlag(Interaction::PinchZoom)) return QWidget::event(event);
    const Camera cam = camera();
    switch (g->gestureType()) {
      case Qt::BeginNativeGesture:
        stopAnimations();
        _pinching = true;
        _controller->change(cam.centre(), cam.zoom(), CameraSource::Pinch, CameraPhase::Start);
        return true;
      case Qt::ZoomNativeGesture: {
        if (!_pinching) {
          _pinching = true;
          _controller->change(cam.centre(), cam.zoom(), CameraSource::Pinch, CameraPhase::Start);
        }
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
        break;
    }
  }
  return QWidget::event(event);
}

void MapView::keyPressEvent(QKeyEvent* event) {
  if (!_interactions.testFlag(Interaction::Keyboard)) return QWidget::keyPressEvent(event);
  const double pan = _gestures.keyboardPanPx;
  QPointF delta;
  double dz = 0;
  switch (event->key()) {
    case Qt::Key_Left:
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
      return QWidget::keyPressEvent(event);
  }
  stopAnimations();
  const Camera& cam = camera();
  _controller->change(cam.centrePannedBy(delta), cam.zoom() + dz, CameraSource::Keyboard,
                      CameraPhase::End);
  event->accept();
}

void MapView::leaveEvent(QEvent* event) {
  if (_hover && _hoverInside) {
    _hoverInside = false;
    emit hoverLeft();
  }
  QWidget::leaveEvent(event);
}

void MapView::handleTap(QPointF pos) {
  const Camera cam = camera();
  // A copy: a tap handler may rebuild the stack.
  const std::vector<LayerPtr> stack = _layers;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if ((*it)->map() == this && (*it)->opacity() > 0 && (*it)->tap(pos, cam)) return;
  }
  emit tapped(pos, cam.unproject(pos));
}

void MapView::updateCursor(QPointF pos) {
  const Camera& cam = camera();
  for (auto it = _layers.rbegin(); it != _layers.rend(); ++it) {
    if ((*it)->opacity() > 0 && (*it)->takesTapAt(pos, cam)) {
      setCursor(Qt::PointingHandCursor);
      return;
    }
  }
  unsetCursor();
}

}  // namespace mapkit
