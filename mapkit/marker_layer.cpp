/*
 * Shows boxes anchored at map points, drawn by a paint function or by child widgets, and routes
 * taps to them. setMarkers fills the marker list and, index for index, the unit positions and
 * cached images. boxOf turns one entry into a screen box for a camera; painting, widget placement,
 * hit tests and announcements start from that box. Widgets move on cameraChanged, and adopt hands
 * their ownership to the layer that stays.
 */
#include "mapkit/marker_layer.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "mapkit/layer_host.h"

namespace mapkit {

MarkerLayer::MarkerLayer(std::vector<Marker> markers, QString key) : Layer(std::move(key)) {
  setBand(Band::Above);
  setMarkers(std::move(markers));
}

MarkerLayer::~MarkerLayer() {
  if (_ownsWidgets) releaseWidgets({});
}

// Widgets are matched by pointer. deleteLater waits for the event loop, so a widget whose own
// handler led here is not destroyed under it.
void MarkerLayer::releaseWidgets(const std::vector<Marker>& keep) {
  for (const Marker& m : _markers) {
    if (!m.widget) continue;
    const bool kept = std::any_of(keep.begin(), keep.end(),
                                  [&](const Marker& k) { return k.widget == m.widget; });
    if (!kept) m.widget->deleteLater();
  }
}

void MarkerLayer::setMarkers(std::vector<Marker> markers) {
  // Must run while _markers still holds the old list; a widget found in both lists survives.
  releaseWidgets(markers);
  _markers = std::move(markers);
  _units.clear();
  _units.reserve(_markers.size());
  // Null images make paint draw the cached markers again, as the new list may bring other paint
  // functions.
  _images.assign(_markers.size(), QImage());
  for (const Marker& m : _markers) _units.push_back(mercator::toUnit(m.point));
  if (host()) {
    attached();
    placeWidgets(host()->camera());
  }
  markDirty();
}

void MarkerLayer::adopt(Layer& newer) {
  Layer::adopt(newer);
  auto& n = static_cast<MarkerLayer&>(newer);
  // A copy: the newer layer may be handed in again by a stack that kept it. The widgets
  // are this layer's from now on.
  n._ownsWidgets = false;
  setMarkers(n._markers);
}

void MarkerLayer::attached() {
  for (const Marker& m : _markers) {
    if (!m.widget) continue;
    QWidget* parent = host() ? host()->widget() : nullptr;
    if (!parent) continue;
    // setParent hides a widget, so the show() below is needed even for one that was visible
    // before.
    if (m.widget->parentWidget() != parent) m.widget->setParent(parent);
    m.widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!m.label.isEmpty()) m.widget->setAccessibleName(m.label);
    m.widget->resize(m.size.toSize());
    m.widget->show();
  }
}

void MarkerLayer::detached() {
  for (const Marker& m : _markers)
    if (m.widget) m.widget->hide();
}

// The anchor is a fraction of the size: a 24 by 24 box with anchor (0.5, 1) and its point at (100,
// 50) has its top-left corner at (88, 26), so the point sits in the middle of its bottom edge.
QRectF MarkerLayer::boxOf(size_t i, const Camera& camera) const {
  const Marker& m = _markers[i];
  const QPointF at = camera.projectUnit(_units[i]);
  return {at.x() - m.anchor.x() * m.size.width(), at.y() - m.anchor.y() * m.size.height(),
          m.size.width(), m.size.height()};
}

void MarkerLayer::placeWidgets(const Camera& camera) {
  for (size_t i = 0; i < _markers.size(); ++i) {
    QWidget* w = _markers[i].widget;
    if (!w) continue;
    const QRectF box = boxOf(i, camera);
    w->move(qRound(box.left()), qRound(box.top()));
  }
}

std::vector<std::pair<size_t, QRectF>> MarkerLayer::announcedIn(const QRectF& view,
                                                                 const Camera& camera) const {
  std::vector<std::pair<size_t, QRectF>> out;
  for (size_t i = 0; i < _markers.size(); ++i) {
    const Marker& m = _markers[i];
    if (m.widget || m.label.isEmpty() || !m.onTap) continue;
    const QRectF box = boxOf(i, camera);
    if (box.intersects(view)) out.emplace_back(i, box);
  }
  return out;
}

// An index is a position in the current list: after setMarkers it may name another marker or none,
// and only the latter is caught here.
bool MarkerLayer::activate(size_t i) {
  if (i >= _markers.size() || !_markers[i].onTap) return false;
  // The action may replace this layer's markers: run a copy.
  const std::function<void()> action = _markers[i].onTap;
  action();
  return true;
}

void MarkerLayer::cameraChanged(const Camera& camera) { placeWidgets(camera); }

void MarkerLayer::paint(QPainter& painter, const Camera& camera) {
  const QRectF view = drawnArea(painter, camera);
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QTransform base = painter.transform();
  for (size_t i = 0; i < _markers.size(); ++i) {
    const Marker& m = _markers[i];
    if (!m.paint) continue;
    const QRectF box = boxOf(i, camera);
    // In box coordinates: a 24 by 24 box with a right overflow of 40 gives an area of 64 by 24,
    // and an image of 128 by 48 pixels at a ratio of 2. Uncached markers get a further margin of
    // one box size on each side before they are skipped.
    const QRectF area = QRectF(QPointF(), m.size).marginsAdded(m.overflow);
    if (!area.translated(box.topLeft()).intersects(view) &&
        !(!m.cached &&
          box.adjusted(-box.width(), -box.height(), box.width(), box.height()).intersects(view)))
      continue;
    if (!m.cached) {
      painter.setTransform(base);
      painter.translate(box.topLeft());
      m.paint(painter, m.size);
      continue;
    }
    QImage& image = _images[i];
    if (image.isNull() || image.devicePixelRatio() != dpr) {
      const QSize px(int(std::ceil(area.width() * dpr)), int(std::ceil(area.height() * dpr)));
      image = QImage(px.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(dpr);
      image.fill(Qt::transparent);
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      p.setRenderHint(QPainter::TextAntialiasing);
      p.translate(-area.topLeft());
      m.paint(p, m.size);
    }
    // Whole device pixels: a plain copy, and the marker stays crisp.
    const QPointF at = box.topLeft() + area.topLeft();
    // At a ratio of 2, x = 10.3 is device pixel 20.6, which rounds to 21 and is drawn at 10.5.
    painter.drawImage(QPointF(std::round(at.x() * dpr) / dpr, std::round(at.y() * dpr) / dpr),
                      image);
  }
  painter.setTransform(base);
}

int MarkerLayer::markerAt(QPointF screen, const Camera& camera) const {
  for (int i = int(_markers.size()) - 1; i >= 0; --i) {
    const Marker& m = _markers[i];
    if (!m.onTap) continue;
    const QRectF box = boxOf(size_t(i), camera);
    // The hit box moves with the marker's box and may reach outside it.
    const QRectF hit = m.hitBox.isEmpty() ? box : m.hitBox.translated(box.topLeft());
    if (hit.contains(screen)) return i;
  }
  return -1;
}

bool MarkerLayer::tap(QPointF screen, const Camera& camera) {
  const int i = markerAt(screen, camera);
  if (i < 0) return false;
  // Copy: the action may replace this layer's markers.
  const std::function<void()> action = _markers[size_t(i)].onTap;
  action();
  return true;
}

}  // namespace mapkit
