/*
 * Lays out wind barbs for a map camera, finds the station under a screen point, and paints the
 * barbs as a dark or light casing under a band colour. On a paint, the camera becomes a WindView,
 * barbsInto places the barbs for it, and the sprite cache copies one casing and one colour image
 * for each. A missing image is stroked through the same two band painters that paintBarbs uses.
 * Barbs whose numbers do not suit a cache key bypass the images and are stroked directly at the
 * end. The cache outlives single frames, while placement is redone on each paint.
 */
#include "screens/radar_map/layers/wind_barb_layer.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "theme/colors.h"

WindView windViewOf(const mapkit::Camera& camera) {
  return WindView{camera.zoom(), camera.pixelOrigin().x(), camera.pixelOrigin().y(),
                  camera.size().width(), camera.size().height()};
}

std::optional<OvStation> barbStationAt(const std::vector<BarbPoint>& points,
                                       const std::vector<OvStation>& stations,
                                       const mapkit::Camera& camera, QPointF screen) {
  // The layout is repeated into a throwaway batch with the arguments WindBarbLayer::paint uses for
  // points, so a hit is tested against the same placement.
  BarbBatch batch;
  const std::vector<PlacedBarb> placed = barbsInto(batch, points, windViewOf(camera), true);
  const std::optional<BarbPoint> hit = barbAt(placed, screen.x(), screen.y());
  // The index comes from the point, and the two vectors are passed separately, so it is checked
  // against this station list before use.
  if (!hit || !hit->station || *hit->station >= stations.size()) return std::nullopt;
  return stations[*hit->station];
}

namespace {

QColor casingColour(bool light) { return QColor::fromRgba(light ? 0xE6FFFFFF : 0xD9060A0E); }

void linesOf(std::vector<QLineF>& lines, const BarbFloats& f) {
  lines.clear();
  const float* d = f.data();
  // Four floats make one line, x and y of both ends. An incomplete group at the end is dropped.
  for (std::size_t i = 0; i + 3 < f.count(); i += 4)
    lines.emplace_back(d[i], d[i + 1], d[i + 2], d[i + 3]);
}

void trianglesOf(QPainterPath& triangles, const BarbFloats& f) {
  triangles.clear();
  const float* d = f.data();
  // Six floats make one triangle, each closed as its own subpath so that its casing runs round all
  // three sides.
  for (std::size_t i = 0; i + 5 < f.count(); i += 6) {
    triangles.moveTo(d[i], d[i + 1]);
    triangles.lineTo(d[i + 2], d[i + 3]);
    triangles.lineTo(d[i + 4], d[i + 5]);
    triangles.closeSubpath();
  }
}

void circlesOf(QPainter& painter, const BarbFloats& f) {
  const float* d = f.data();
  for (std::size_t i = 0; i + 2 < f.count(); i += 3)
    painter.drawEllipse(QPointF(d[i], d[i + 1]), d[i + 2], d[i + 2]);
}

// The casing of one band's glyphs.
void paintCasing(QPainter& painter, const BarbBatch& batch, std::size_t band, bool light) {
  // Kept per thread so that the buffers' capacity is reused from call to call; both are refilled
  // before they are drawn.
  thread_local std::vector<QLineF> lines;
  thread_local QPainterPath triangles;
  painter.setBrush(Qt::NoBrush);
  // The pen is 3.6 wide against 1.5 for the colour, which leaves (3.6 - 1.5) / 2 = 1.05 px of
  // casing on each side of a line.
  painter.setPen(QPen(casingColour(light), 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  linesOf(lines, batch.lines[band]);
  if (!lines.empty()) painter.drawLines(lines.data(), int(lines.size()));
  trianglesOf(triangles, batch.pennants[band]);
  if (!triangles.isEmpty()) painter.drawPath(triangles);
  circlesOf(painter, batch.calm[band]);
}

// The colour of one band's glyphs.
void paintColour(QPainter& painter, const BarbBatch& batch, std::size_t band, bool light) {
  thread_local std::vector<QLineF> lines;
  thread_local QPainterPath triangles;
  const QColor color = QColor::fromRgba(windBandColorsFor(light)[band]);
  painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  linesOf(lines, batch.lines[band]);
  if (!lines.empty()) painter.drawLines(lines.data(), int(lines.size()));
  circlesOf(painter, batch.calm[band]);
  trianglesOf(triangles, batch.pennants[band]);
  // Only the inside is filled, without an outline, so the outer half of the casing's stroke, 1.8
  // px, stays visible round a pennant.
  if (!triangles.isEmpty()) painter.fillPath(triangles, color);
}

// Room around a glyph's geometry for the casing's half width and the antialiased edge.
constexpr double kSpriteMargin = 3;
// Sprites kept at most; past that the cache starts again (a zoom moves every foot's phase).
constexpr std::size_t kMaxSprites = 4096;

}  // namespace

void paintBarbs(QPainter& painter, const BarbBatch& batch, bool light) {
  painter.save();
  // Two full passes: with casing and colour in one loop, a later band's casing would cover the
  // colour of an earlier one.
  for (std::size_t b = 0; b < kWindBands; ++b) paintCasing(painter, batch, b, light);
  for (std::size_t b = 0; b < kWindBands; ++b) paintColour(painter, batch, b, light);
  painter.restore();
}

// Returns the images for a key, drawing them on first use. On a hit the other arguments are not
// looked at, so a new input that alters the picture needs its own bits in the key. References into
// the map survive later insertions, but not a clear.
const _BarbSprites::Sprite& _BarbSprites::_sprite(quint64 key, const PlacedBarb& barb,
                                                  double dirDeg, QPointF phase, bool light,
                                                  qreal dpr) {
  auto it = _sprites.find(key);
  if (it != _sprites.end()) return it->second;
  BarbGlyph glyph = barbGlyphOf(barb.point.u, barb.point.v);
  // The wind's exact direction gives way to the whole degree in the key, since later barbs with
  // that key reuse this picture. A calm glyph has no direction to set.
  if (!glyph.parts.calm) {
    const double a = dirDeg * std::numbers::pi / 180;
    glyph.dx = std::cos(a);
    glyph.dy = std::sin(a);
  }
  // The glyph with its foot at the phase, in logical pixels.
  BarbBatch batch;
  addBarbGlyph(batch, glyph, phase.x() / dpr, phase.y() / dpr, barb.point.lat < 0);
  const std::size_t band = std::size_t(glyph.band);
  // The bounds start at the foot itself, so they are valid even when a list is empty.
  double x0 = phase.x() / dpr, y0 = phase.y() / dpr, x1 = x0, y1 = y0;
  // Strides 4 and 6 are walked as x, y pairs. With stride 3 the inner loop runs once, for the
  // circle's centre, and the radius widens the box instead.
  const auto extend = [&](const BarbFloats& f, std::size_t stride, double radius) {
    const float* d = f.data();
    for (std::size_t i = 0; i + 1 < f.count(); i += stride)
      for (std::size_t j = 0; j + 1 < stride; j += 2) {
        x0 = std::min(x0, d[i + j] - radius);
        x1 = std::max(x1, d[i + j] + radius);
        y0 = std::min(y0, d[i + j + 1] - radius);
        y1 = std::max(y1, d[i + j + 1] + radius);
      }
  };
  extend(batch.lines[band], 4, 0);
  extend(batch.pennants[band], 6, 0);
  extend(batch.calm[band], 3, BarbStyle::calmRadius);
  // Edges are rounded outwards to whole device pixels: x0 = -10.2 at dpr 2 gives -13.2 * 2 =
  // -26.4, so left is -27.
  const int left = int(std::floor((x0 - kSpriteMargin) * dpr));
  const int top = int(std::floor((y0 - kSpriteMargin) * dpr));
  const int right = int(std::ceil((x1 + kSpriteMargin) * dpr));
  const int bottom = int(std::ceil((y1 + kSpriteMargin) * dpr));
  Sprite sprite;
  sprite.offset = QPoint(left, top);
  sprite.band = glyph.band;
  const auto draw = [&](auto&& paint) {
    QImage image(right - left, bottom - top, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The shift comes before the scale because it is in device pixels; the other way round it
    // would be multiplied by dpr.
    p.translate(-left, -top);
    p.scale(dpr, dpr);
    paint(p);
    p.end();
    // Set only after painting: a painter opened on an image that already has a ratio applies it
    // itself, and the scale above would count twice.
    image.setDevicePixelRatio(dpr);
    return image;
  };
  sprite.casing = draw([&](QPainter& p) { paintCasing(p, batch, band, light); });
  sprite.colour = draw([&](QPainter& p) { paintColour(p, batch, band, light); });
  return _sprites.emplace(key, std::move(sprite)).first->second;
}

void _BarbSprites::paint(QPainter& painter, const std::vector<PlacedBarb>& placed, bool light) {
  if (placed.empty()) return;
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // Cleared between frames only: the sprites of this frame stay where they are.
  if (_sprites.size() > kMaxSprites) _sprites.clear();
  struct Draw {
    const Sprite* sprite;
    QPointF at;
  };
  thread_local std::vector<Draw> draws;
  // Pointers left from an earlier call may refer to sprites since cleared, so they go before
  // anything is read.
  draws.clear();
  BarbBatch odd;
  for (const PlacedBarb& barb : placed) {
    const bool south = barb.point.lat < 0;
    const BarbGlyph glyph = barbGlyphOf(barb.point.u, barb.point.v);
    // Winds with the same count of whole fives can share a picture. The limit of 1 << 20 below
    // matches the 20 bits the key has for it.
    const long long fives = glyph.parts.knots / 5;
    const double fx = barb.x * dpr, fy = barb.y * dpr;
    // A wind or a place out of all reason is stroked as it stands.
    if (!std::isfinite(glyph.speed) || fives < 0 || fives >= (1 << 20) || !std::isfinite(fx) ||
        !std::isfinite(fy) || std::abs(fx) > 1e9 || std::abs(fy) > 1e9 || dpr > 60) {
      addBarb(odd, barb.x, barb.y, south, barb.point.u, barb.point.v);
      continue;
    }
    long long deg = 0;
    if (!glyph.parts.calm) {
      // atan2 gives -180 to 180 degrees; negatives are turned round, so -90 becomes 270 and the
      // result stays within 0 to 359.
      deg = std::llround(std::atan2(glyph.dy, glyph.dx) * 180 / std::numbers::pi) % 360;
      if (deg < 0) deg += 360;
    }
    // The foot's whole device pixel and its offset in quarters.
    double ix = std::floor(fx), iy = std::floor(fy);
    long long qx = std::llround((fx - ix) * 4), qy = std::llround((fy - iy) * 4);
    // Rounding can reach a full pixel, which is carried: fx = 12.9 gives ix 12 and qx 4, then ix
    // 13 and qx 0.
    if (qx == 4) ix += 1, qx = 0;
    if (qy == 4) iy += 1, qy = 0;
    // The fields lie side by side: the fives fill bits 4 to 23, the degree nine bits from 24, and
    // each quarter offset three bits. Widening one means moving those above it.
    const quint64 key = quint64(glyph.band) | quint64(fives) << 4 | quint64(deg) << 24 |
                        quint64(south) << 33 | quint64(qx) << 34 | quint64(qy) << 37 |
                        quint64(light) << 40 | quint64(std::llround(dpr * 4)) << 41;
    const Sprite& sprite = _sprite(key, barb, double(deg), QPointF(qx / 4.0, qy / 4.0), light, dpr);
    draws.push_back(
        {&sprite, QPointF((ix + sprite.offset.x()) / dpr, (iy + sprite.offset.y()) / dpr)});
  }
  // Every casing first, then the colours, faster bands over slower ones.
  std::stable_sort(draws.begin(), draws.end(),
                   [](const Draw& a, const Draw& b) { return a.sprite->band < b.sprite->band; });
  for (const Draw& d : draws) painter.drawImage(d.at, d.sprite->casing);
  for (const Draw& d : draws) painter.drawImage(d.at, d.sprite->colour);
  // These are stroked over all the copied images, whatever their band.
  if (odd.count > 0) paintBarbs(painter, odd, light);
}

WindBarbLayer::WindBarbLayer(std::vector<BarbPoint> points, QString key)
    : mapkit::Layer(std::move(key)), _points(std::move(points)) {
  setBand(mapkit::Band::Weather);
}

WindBarbLayer::WindBarbLayer(WindGridPtr grid, QString key)
    : mapkit::Layer(std::move(key)), _grid(std::move(grid)) {
  setBand(mapkit::Band::Weather);
}

// The newer layer must be a WindBarbLayer, as the cast is unchecked. Grids are compared by
// pointer, points by value, with sizes first because std::equal would otherwise read past the
// shorter list. The sprites are kept, since they do not depend on which points are shown.
void WindBarbLayer::adopt(mapkit::Layer& newer) {
  mapkit::Layer::adopt(newer);
  auto& n = static_cast<WindBarbLayer&>(newer);
  const bool same = n._grid == _grid && n._points.size() == _points.size() &&
                    std::equal(n._points.begin(), n._points.end(), _points.begin(),
                               [](const BarbPoint& a, const BarbPoint& b) {
                                 return a.lat == b.lat && a.lon == b.lon && a.u == b.u &&
                                        a.v == b.v && a.priority == b.priority &&
                                        a.station == b.station;
                               });
  if (same) return;
  _points = n._points;
  _grid = n._grid;
  markDirty();
}

void WindBarbLayer::paint(QPainter& painter, const mapkit::Camera& camera) {
  const WindView view = windViewOf(camera);
  // A grid takes precedence over points. Its points are sampled for this view, so they change with
  // the camera.
  const std::vector<PlacedBarb> placed =
      _grid ? barbsInto(_batch, gridBarbPoints(*_grid, view), view, false)
            : barbsInto(_batch, _points, view, true);
  _sprites.paint(painter, placed, OvColors::current().brightness == OvBrightness::light);
}
