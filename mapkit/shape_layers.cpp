/*
 * Projects geographic shapes to unit coordinates when data is set, then draws them with QPainter
 * at paint time. Setters and adopt fill two parallel vectors, the shapes and their projections,
 * and painting indexes both with the same i, so they must change together. A paint call maps unit
 * points to pixels with the camera, skips shapes outside the drawn area and runs its loop through
 * paintOnPoolThread. Lines, polygon borders and circle outlines share strokePen, which fits dash
 * and dot patterns to a known length. Projected paths and rings go into member scratch buffers
 * that the next shape overwrites.
 */
#include "mapkit/shape_layers.h"

#include <QHash>
#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "mapkit/layer_host.h"

namespace mapkit {

namespace {

// Seeds the extremes with the first point, not with zero, so the box isn't stretched to the
// origin. No points give a null rectangle.
QRectF unitBox(const std::vector<QPointF>& pts) {
  if (pts.empty()) return {};
  double x0 = pts[0].x(), x1 = x0, y0 = pts[0].y(), y1 = y0;
  for (const QPointF& p : pts) {
    x0 = std::min(x0, p.x());
    x1 = std::max(x1, p.x());
    y0 = std::min(y0, p.y());
    y1 = std::max(y1, p.y());
  }
  return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

std::vector<QPointF> toUnits(const std::vector<LatLng>& pts) {
  std::vector<QPointF> out;
  out.reserve(pts.size());
  for (const LatLng& p : pts) out.push_back(mercator::toUnit(p));
  return out;
}

// Two opposite corners are enough because the projection only scales and shifts, which keeps an
// axis-aligned box axis-aligned.
QRectF screenBox(const QRectF& unit, const Camera& camera) {
  return QRectF(camera.projectUnit(unit.topLeft()), camera.projectUnit(unit.bottomRight()));
}

// Compares edges by hand because QRectF::intersects is false for a box without width or height,
// and a level or upright line has just such a box. Touching edges count as visible.
bool onScreen(const QRectF& unit, const Camera& camera, const QRectF& area, double margin) {
  const QRectF view = area.adjusted(-margin, -margin, margin, margin);
  const QRectF box = screenBox(unit, camera);
  return box.right() >= view.left() && box.left() <= view.right() && box.bottom() >= view.top() &&
         box.top() <= view.bottom();
}

// The closing edge counts only from three points on; with two it would run back over the same
// segment. A 3-4-5 triangle gives 12 closed, but 7 as an open line with sides 3 and 4.
double lengthOf(const QPolygonF& pts, bool closed) {
  double l = 0;
  for (int i = 1; i < pts.size(); ++i) l += QLineF(pts[i - 1], pts[i]).length();
  if (closed && pts.size() > 2) l += QLineF(pts.back(), pts.front()).length();
  return l;
}

// The pen of a stroke whose pattern is stretched over `length` pixels.
QPen strokePen(const Stroke& s, double length, bool closed) {
  // The round cap is what makes dots: the dotted branch keeps it, and a near-zero dash between two
  // round caps is a disc as wide as the pen. A dashed stroke without a positive dash, or a zero
  // length, stays solid.
  QPen pen(s.color, s.width, Qt::SolidLine, Qt::RoundCap,
           s.roundJoin ? Qt::RoundJoin : Qt::MiterJoin);
  const double w = std::max(s.width, 1.0);  // Qt measures patterns in pen widths, at least 1
  if (s.style == LineStyle::Dashed && s.dash > 0 && length > 0) {
    const double period = s.dash + std::max(0.0, s.gap);
    // An open line starts and ends on a dash; a ring closes on a whole number of periods.
    const double span = closed ? length : length + s.gap;
    // Rounds to whole periods, at least one, and scales dash and gap alike. An open line of 60 px
    // with dash 4 and gap 4 has span 64, so n = 8: eight dashes and seven gaps fill the 60 px. A
    // ring of 100 px gives 12.5, so n = 13 and k = 100 / 104, about 0.96.
    const double n = std::max(1.0, std::round(span / period));
    const double k = span / (n * period);
    // Round caps would lengthen each dash by half the pen width at both ends; at width 4 they
    // would close a 4 px gap completely.
    pen.setCapStyle(Qt::FlatCap);
    // Lengths are divided by w to become pen widths: a 4 px dash under a 2 px pen is entered as 2.
    // The floor keeps the gap entry above zero.
    pen.setDashPattern({s.dash * k / w, std::max(1e-3, s.gap * k / w)});
  } else if (s.style == LineStyle::Dotted && length > 0) {
    // Width 2 and dotSpacing 1.5 ask for a dot each 3 px. Over 10 px that is 3.33 steps, rounded
    // to 3, so the step becomes 3.33 px. The 0.5 px floor bounds the number of dots.
    const double spacing = std::max(0.5, s.dotSpacing * s.width);
    const double n = std::max(1.0, std::round(length / spacing));
    const double step = length / n;  // dots at 0, step, …, length
    constexpr double kDot = 1e-3;
    // Dash and space add up to step / w pen widths, so the dots don't drift along the line.
    pen.setDashPattern({kDot, std::max(kDot, step / w - kDot)});
  }
  return pen;
}

// Qt's raster engine hands every large batch of spans to the global thread pool and waits
// for it, unless it already runs on a thread of that pool; for translucent shapes those
// hand-offs cost several times the painting. Shapes bound for an image are therefore painted
// on one pool thread while the caller waits: the same pixels in a fraction of the time. Other
// devices (widgets, pixmaps), a thin strip (a pan's few new pixels, not worth the hop) and a
// pool with no thread free are painted here.
template <typename Paint>
void paintOnPoolThread(const QPainter& painter, const QRectF& area, const Paint& paint) {
  constexpr double kThinStrip = 32;
  QThreadPool* pool = QThreadPool::globalInstance();
  const QPaintDevice* device = painter.device();
  // Calling paint directly on a pool thread also avoids waiting for a second thread of the same
  // pool while holding one.
  if (!device || device->devType() != QInternal::Image || area.width() < kThinStrip ||
      area.height() < kThinStrip || pool->contains(QThread::currentThread()))
    return paint();
  QSemaphore done;
  // tryStart refuses instead of queueing when no thread is free, so the caller doesn't wait behind
  // unrelated jobs. The lambda captures this stack frame by reference, which holds because
  // acquire() below blocks until paint has finished; the painter is thus used by one thread at a
  // time.
  if (!pool->tryStart([&] {
        paint();
        done.release();
      }))
    return paint();
  done.acquire();
}

}  // namespace

// Leaves its pen and an empty brush set on the painter. An invisible stroke or fewer than two
// points draws nothing and leaves the painter as it was.
void strokePolyline(QPainter& painter, const QPolygonF& points, const Stroke& stroke, bool closed) {
  if (!stroke.visible() || points.size() < 2) return;
  painter.setPen(strokePen(stroke, lengthOf(points, closed), closed));
  // drawPolygon fills with the current brush, and PolygonLayer::paint has often just set one for
  // the fill.
  painter.setBrush(Qt::NoBrush);
  if (closed)
    painter.drawPolygon(points);
  else
    painter.drawPolyline(points);
}

// Polygons.

PolygonLayer::PolygonLayer(std::vector<Polygon> polygons, QString key) : Layer(std::move(key)) {
  setPolygons(std::move(polygons));
}

namespace {

// Exact comparison: the same ring started at another point counts as a different outline.
bool sameOutline(const Polygon& a, const Polygon& b) {
  return a.outer == b.outer && a.holes == b.holes;
}

// Lists each field of Stroke. A new field has to be added here too, or replace() takes a change of
// it for no change and doesn't repaint.
bool sameStroke(const Stroke& a, const Stroke& b) {
  return a.color == b.color && a.width == b.width && a.style == b.style && a.dash == b.dash &&
         a.gap == b.gap && a.dotSpacing == b.dotSpacing && a.roundJoin == b.roundJoin;
}

// Hashes the raw bytes of the outer ring, with the number of holes as the seed. Hole points are
// left out, so equal hashes still need sameOutline; a missed match merely costs a fresh
// projection.
size_t outlineHash(const Polygon& p) {
  return qHashBits(p.outer.data(), p.outer.size() * sizeof(LatLng), p.holes.size());
}

}  // namespace

// The projections are made first, since projectionsOf looks up the old _polygons and _projected
// that replace() overwrites.
void PolygonLayer::setPolygons(std::vector<Polygon> polygons) {
  std::vector<Projected> projected = projectionsOf(polygons);
  replace(std::move(polygons), std::move(projected));
}

std::vector<PolygonLayer::Projected> PolygonLayer::projectionsOf(
    const std::vector<Polygon>& polygons) const {
  // Outlines kept from the last set (a new style, another order) are not projected again.
  std::unordered_multimap<size_t, size_t> known;
  // A multimap, since equal outlines or colliding hashes may put several old indices under one
  // key.
  for (size_t i = 0; i < _polygons.size(); ++i) known.emplace(outlineHash(_polygons[i]), i);
  std::vector<Projected> out;
  out.reserve(polygons.size());
  for (const Polygon& poly : polygons) {
    bool reused = false;
    const auto [from, to] = known.equal_range(outlineHash(poly));
    for (auto it = from; it != to && !reused; ++it) {
      if (!sameOutline(_polygons[it->second], poly)) continue;
      out.push_back(_projected[it->second]);
      reused = true;
    }
    if (reused) continue;
    Projected p;
    p.rings.push_back(toUnits(poly.outer));
    for (const auto& hole : poly.holes) p.rings.push_back(toUnits(hole));
    // The box covers the outer ring alone, so culling and hit testing rely on holes lying inside
    // it.
    p.box = unitBox(p.rings.front());
    out.push_back(std::move(p));
  }
  return out;
}

// Compares old and new slot by slot. Swapping two different polygons therefore marks both, as it
// should, because the order decides which one covers the other.
void PolygonLayer::replace(std::vector<Polygon> polygons, std::vector<Projected> projected) {
  const LayerHost* map = host();
  std::vector<QRectF> changed;
  // Without a host there is no camera to turn boxes into pixels, so everything is marked.
  bool whole = !map;
  if (map) {
    // A pixel changes only where a polygon that differs, in the old or the new drawing order,
    // reaches: its box grown by what a mitred, antialiased border may add.
    const Camera& camera = map->camera();
    const QRectF view(QPointF(), camera.size());
    double area = 0;
    const auto add = [&](const Polygon& poly, const Projected& pr) {
      // Such outlines are skipped by paint() as well, so changing them alters no pixel.
      if (pr.rings.empty() || pr.rings.front().size() < 3) return;
      // A border of width 3 gives a margin of 8 px on each side.
      const double m = 2 * std::max(0.0, poly.border.width) + 2;
      const QRectF box =
          screenBox(pr.box, camera).normalized().adjusted(-m, -m, m, m).intersected(view);
      if (box.isEmpty()) return;
      // Overlapping boxes are counted twice, which can only bring the full repaint on sooner.
      area += box.width() * box.height();
      changed.push_back(box);
    };
    const size_t n = std::max(_polygons.size(), polygons.size());
    for (size_t i = 0; i < n && !whole; ++i) {
      const Polygon* was = i < _polygons.size() ? &_polygons[i] : nullptr;
      const Polygon* is = i < polygons.size() ? &polygons[i] : nullptr;
      if (was && is && was->fill == is->fill && sameStroke(was->border, is->border) &&
          sameOutline(*was, *is))
        continue;
      // Both places are marked: the old one has to be erased and the new one drawn.
      if (was) add(*was, _projected[i]);
      if (is) add(*is, projected[i]);
      // Many boxes, or boxes that add up to over half the view, give way to one full repaint. In
      // an 800 × 600 view the limit is 240000 square pixels.
      whole = changed.size() > 8 || area > 0.5 * view.width() * view.height();
    }
  }
  _polygons = std::move(polygons);
  _projected = std::move(projected);
  if (whole) return markDirty();
  for (const QRectF& box : changed) markDirtyIn(box);
}

// `newer` must be a PolygonLayer, as the cast isn't checked. It keeps its data, since polygons and
// projections are passed on as copies.
void PolygonLayer::adopt(Layer& newer) {
  Layer::adopt(newer);
  auto& n = static_cast<PolygonLayer&>(newer);
  // Compared before the tolerance is overwritten. Thinning affects each outline, while replace()
  // sees just polygons that differ, hence the full repaint below.
  const bool thinned = n._tolerance != _tolerance;
  _tolerance = n._tolerance;
  replace(n._polygons, n._projected);
  if (thinned) markDirty();
}

// Fills the shared _path with all rings of the polygon. The odd-even rule makes holes cut out
// whatever their winding direction.
void PolygonLayer::buildPath(const Projected& p, const Camera& camera) const {
  _path.clear();
  _path.setFillRule(Qt::OddEvenFill);
  const double tol2 = _tolerance * _tolerance;
  for (const auto& ring : p.rings) {
    if (ring.size() < 3) continue;
    QPointF last = camera.projectUnit(ring[0]);
    _path.moveTo(last);
    for (size_t i = 1; i < ring.size(); ++i) {
      const QPointF q = camera.projectUnit(ring[i]);
      const QPointF d = q - last;
      // The distance runs from the last kept point, not the previous one, so many tiny steps still
      // add up to a kept point. With tolerance 0.3 an offset of (0.2, 0.2) is dropped, 0.08 <
      // 0.09. The final point is kept regardless.
      if (i + 1 < ring.size() && d.x() * d.x() + d.y() * d.y() < tol2) continue;
      _path.lineTo(q);
      last = q;
    }
    _path.closeSubpath();
  }
}

void PolygonLayer::projectRing(const std::vector<QPointF>& ring, const Camera& camera) const {
  _ring.clear();
  const double tol2 = _tolerance * _tolerance;
  for (size_t i = 0; i < ring.size(); ++i) {
    const QPointF q = camera.projectUnit(ring[i]);
    if (!_ring.isEmpty() && i + 1 < ring.size()) {
      const QPointF d = q - _ring.back();
      if (d.x() * d.x() + d.y() * d.y() < tol2) continue;
    }
    _ring.append(q);
  }
  // drawPolygon closes the ring itself; a repeated first point would leave a zero-length edge at
  // the join.
  if (_ring.size() > 1 && _ring.front() == _ring.back()) _ring.removeLast();
}

void PolygonLayer::paint(QPainter& painter, const Camera& camera) {
  const QRectF area = drawnArea(painter, camera);
  paintOnPoolThread(painter, area, [&] {
    for (size_t i = 0; i < _polygons.size(); ++i) {
      const Polygon& poly = _polygons[i];
      const Projected& pr = _projected[i];
      // front() is valid because projectionsOf pushes the outer ring first, even when it is empty.
      if (pr.rings.front().size() < 3) continue;
      if (!onScreen(pr.box, camera, area, poly.border.width + 1)) continue;
      if (poly.fill.alpha() > 0) {
        if (pr.rings.size() == 1) {
          // A polygon without holes is cheaper to fill than a path.
          projectRing(pr.rings.front(), camera);
          painter.setPen(Qt::NoPen);
          painter.setBrush(poly.fill);
          painter.drawPolygon(_ring, Qt::OddEvenFill);
        } else {
          buildPath(pr, camera);
          painter.fillPath(_path, poly.fill);
        }
      }
      // The border follows the fill and so lies on top of it. Hole rings get the same border as
      // the outer ring.
      if (!poly.border.visible()) continue;
      for (const auto& ring : pr.rings) {
        if (ring.size() < 3) continue;
        // Projected again even after a fill, because _ring holds just one ring at a time.
        projectRing(ring, camera);
        strokePolyline(painter, _ring, poly.border, true);
      }
    }
  });
}

// Walks backwards because later polygons are painted over earlier ones. The fill colour isn't
// consulted, so a transparent polygon is hit too, and the half of a border outside the outline
// doesn't count.
std::vector<int> PolygonLayer::polygonsAt(QPointF screen, const Camera& camera) const {
  std::vector<int> hits;
  for (int i = int(_polygons.size()) - 1; i >= 0; --i) {
    const Projected& pr = _projected[i];
    if (pr.rings.front().size() < 3) continue;
    // The cheap box test spares building a path for most misses.
    if (!screenBox(pr.box, camera).contains(screen)) continue;
    buildPath(pr, camera);
    if (_path.contains(screen)) hits.push_back(i);
  }
  return hits;
}

// Polylines.

PolylineLayer::PolylineLayer(std::vector<Polyline> lines, QString key) : Layer(std::move(key)) {
  setPolylines(std::move(lines));
}

void PolylineLayer::setPolylines(std::vector<Polyline> lines) {
  _lines = std::move(lines);
  _projected.clear();
  _projected.reserve(_lines.size());
  for (const Polyline& l : _lines) {
    Projected p{toUnits(l.points), {}};
    // Computed from p.points, so it must follow the initialisation above.
    p.box = unitBox(p.points);
    _projected.push_back(std::move(p));
  }
  markDirty();
}

void PolylineLayer::adopt(Layer& newer) {
  Layer::adopt(newer);
  auto& n = static_cast<PolylineLayer&>(newer);
  _lines = n._lines;
  _projected = n._projected;
  markDirty();
}

void PolylineLayer::paint(QPainter& painter, const Camera& camera) {
  const QRectF area = drawnArea(painter, camera);
  paintOnPoolThread(painter, area, [&] {
    for (size_t i = 0; i < _lines.size(); ++i) {
      const Projected& pr = _projected[i];
      if (pr.points.size() < 2 || !onScreen(pr.box, camera, area, _lines[i].stroke.width + 1))
        continue;
      // One buffer serves all lines in turn. Lines aren't thinned: each point is projected.
      _screen.clear();
      for (const QPointF& u : pr.points) _screen.append(camera.projectUnit(u));
      strokePolyline(painter, _screen, _lines[i].stroke, false);
    }
  });
}

// Circles.

CircleLayer::CircleLayer(std::vector<Circle> circles, QString key) : Layer(std::move(key)) {
  setCircles(std::move(circles));
}

// Stores the centres alone in unit coordinates; a radius in metres depends on the zoom and is
// converted when painting.
void CircleLayer::setCircles(std::vector<Circle> circles) {
  _circles = std::move(circles);
  _units.clear();
  for (const Circle& c : _circles) _units.push_back(mercator::toUnit(c.centre));
  markDirty();
}

void CircleLayer::adopt(Layer& newer) {
  Layer::adopt(newer);
  auto& n = static_cast<CircleLayer&>(newer);
  _circles = n._circles;
  _units = n._units;
  markDirty();
}

void CircleLayer::paint(QPainter& painter, const Camera& camera) {
  const QRectF view = drawnArea(painter, camera);
  paintOnPoolThread(painter, view, [&] {
    for (size_t i = 0; i < _circles.size(); ++i) {
      const Circle& c = _circles[i];
      double r = c.radius;
      // The scale at the centre's latitude serves the whole circle: 500 m at 2.5 m per pixel gives
      // r = 200.
      if (c.unit == Circle::Unit::Metres)
        r = c.radius / mercator::metresPerPixel(c.centre.latitude, camera.zoom());
      // Written as a negation so that a NaN radius is skipped along with zero and negative ones.
      if (!(r > 0)) continue;
      const QPointF centre = camera.projectUnit(_units[i]);
      const double reach = r + c.border.width;
      // Growing the view by the circle's reach turns the overlap test into a point test. It is
      // generous at the corners, where a circle may pass without showing.
      if (!view.adjusted(-reach, -reach, reach, reach).contains(centre)) continue;
      // The pattern is fitted to the circumference: r = 10 gives 62.8 px, and dots 3 px apart
      // become 21 dots.
      painter.setPen(c.border.visible() ? strokePen(c.border, 2 * M_PI * r, true)
                                        : QPen(Qt::NoPen));
      painter.setBrush(c.fill.alpha() > 0 ? QBrush(c.fill) : QBrush(Qt::NoBrush));
      painter.drawEllipse(centre, r, r);
    }
  });
}

}  // namespace mapkit
