#include "screens/radar_map/layers/outlook_layer.h"

#include <QPainter>
#include <cmath>

#include "core/on_globe.h"
#include "state/outlook_feed.h"
#include "theme/palette.h"

OutlookLayer::OutlookLayer(const OutlookFeed& feed, QString key)
    : OutlookLayer(feed.areas(), std::move(key)) {}

OutlookLayer::OutlookLayer(std::vector<OvOutlookArea> areas, QString key)
    : mapkit::Layer(std::move(key)), _areas(std::move(areas)) {
  setBand(mapkit::Band::Below);
}

void OutlookLayer::adopt(mapkit::Layer& newer) {
  mapkit::Layer::adopt(newer);
  auto& n = static_cast<OutlookLayer&>(newer);
  _areas = n._areas;
  markDirty();
}

QColor OutlookLayer::fillOf(const OvOutlookArea& area) {
  return area.fill ? *area.fill : area.stroke ? *area.stroke : QColor::fromRgba(kDefault);
}

QColor OutlookLayer::strokeOf(const OvOutlookArea& area) {
  return area.stroke ? *area.stroke : area.fill ? *area.fill : QColor::fromRgba(kDefault);
}

void OutlookLayer::_addRing(QPainterPath& path, const std::vector<LatLng>& ring,
                            const mapkit::Camera& camera) {
  if (ring.size() < 3) return;
  path.moveTo(camera.project(ring.front()));
  for (size_t i = 1; i < ring.size(); ++i) path.lineTo(camera.project(ring[i]));
  path.closeSubpath();
}

std::optional<QPainterPath> OutlookLayer::_pathFor(const OvOutlookArea& area,
                                                   const mapkit::Camera& camera) {
  if (area.polygons.empty()) return std::nullopt;
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  for (const OvOutlookRings& rings : area.polygons) {
    // A polygon with a point off the globe is left out whole.
    if (!allOnGlobe(rings.outer)) continue;
    bool holesOk = true;
    for (const auto& hole : rings.holes) holesOk = holesOk && allOnGlobe(hole);
    if (!holesOk) continue;
    _addRing(path, rings.outer, camera);
    for (const auto& hole : rings.holes) _addRing(path, hole, camera);
  }
  return path;
}

void OutlookLayer::_hatch(QPainter& painter, const QPainterPath& path, const QRectF& view,
                          QPointF origin) {
  const QRectF r = path.boundingRect().intersected(view);
  const double h = r.height();
  // The lines keep their place on the ground (x + y constant in world pixels), so a band
  // shifted on a pan and painted only where it is new joins without a seam.
  double start = r.left() - h;
  start -= std::fmod(std::fmod(start + r.bottom() + origin.x() + origin.y(), 7.0) + 7.0, 7.0);
  painter.save();
  painter.setClipPath(path, Qt::IntersectClip);
  painter.setPen(QPen(ovWithAlpha(QColor::fromRgba(kHatch), 0.85), 2.4));
  for (double x = start; x < r.right(); x += 7)
    painter.drawLine(QPointF(x, r.bottom()), QPointF(x + h, r.top()));
  painter.restore();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(ovWithAlpha(QColor::fromRgba(kHatch), 0.9), 1.4));
  painter.drawPath(path);
}

void OutlookLayer::paint(QPainter& painter, const mapkit::Camera& camera) {
  const QRectF view(QPointF(0, 0), camera.size());
  // A pan repaints only the strip it brought into view: areas whose ink (outline included)
  // stays clear of it are left alone.
  const QRectF drawn = drawnArea(painter, camera).adjusted(-2, -2, 2, 2);
  for (const OvOutlookArea& area : _areas) {
    const std::optional<QPainterPath> path = _pathFor(area, camera);
    if (!path || path->isEmpty()) continue;
    const QRectF box = path->boundingRect();
    // Touching the view's edge is not overlapping it.
    if (!(box.left() < view.right() && box.right() > view.left() && box.top() < view.bottom() &&
          box.bottom() > view.top()))
      continue;
    if (box.left() > drawn.right() || box.right() < drawn.left() || box.top() > drawn.bottom() ||
        box.bottom() < drawn.top())
      continue;
    if (area.significant) {
      _hatch(painter, *path, view, camera.pixelOrigin());
      continue;
    }
    painter.fillPath(*path, ovWithAlpha(fillOf(area), 0.34));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ovWithAlpha(strokeOf(area), 0.95), 1.6));
    painter.drawPath(*path);
  }
}
