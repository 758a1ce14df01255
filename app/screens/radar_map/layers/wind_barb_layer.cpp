#include "screens/radar_map/layers/wind_barb_layer.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "theme/colors.h"

WindView windViewOf(const mapkit::Camera& camera) {
  return WindView{camera.zoom(), camera.pixelOrigin().x(), camera.pixelOrigin().y(),
                  camera.size().width(), camera.size().height()};
}

std::optional<OvStation> barbStationAt(const std::vector<BarbPoint>& points,
                                       const std::vector<OvStation>& stations,
                                       const mapkit::Camera& camera, QPointF screen) {
  BarbBatch batch;
  const std::vector<PlacedBarb> placed = barbsInto(batch, points, windViewOf(camera), true);
  const std::optional<BarbPoint> hit = barbAt(placed, screen.x(), screen.y());
  if (!hit || !hit->station || *hit->station >= stations.size()) return std::nullopt;
  return stations[*hit->station];
}

void paintBarbs(QPainter& painter, const BarbBatch& batch, bool light) {
  const auto& colors = windBandColorsFor(light);
  const QColor casing = QColor::fromRgba(light ? 0xE6FFFFFF : 0xD9060A0E);
  thread_local std::vector<QLineF> lines;
  thread_local QPainterPath triangles;
  const auto linesOf = [&](const BarbFloats& f) {
    lines.clear();
    const float* d = f.data();
    for (std::size_t i = 0; i + 3 < f.count(); i += 4)
      lines.emplace_back(d[i], d[i + 1], d[i + 2], d[i + 3]);
  };
  const auto trianglesOf = [&](const BarbFloats& f) {
    triangles.clear();
    const float* d = f.data();
    for (std::size_t i = 0; i + 5 < f.count(); i += 6) {
      triangles.moveTo(d[i], d[i + 1]);
      triangles.lineTo(d[i + 2], d[i + 3]);
      triangles.lineTo(d[i + 4], d[i + 5]);
      triangles.closeSubpath();
    }
  };
  const auto circles = [&](const BarbFloats& f) {
    const float* d = f.data();
    for (std::size_t i = 0; i + 2 < f.count(); i += 3)
      painter.drawEllipse(QPointF(d[i], d[i + 1]), d[i + 2], d[i + 2]);
  };
  painter.save();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(casing, 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  for (int b = 0; b < kWindBands; ++b) {
    linesOf(batch.lines[size_t(b)]);
    if (!lines.empty()) painter.drawLines(lines.data(), int(lines.size()));
    trianglesOf(batch.pennants[size_t(b)]);
    if (!triangles.isEmpty()) painter.drawPath(triangles);
    circles(batch.calm[size_t(b)]);
  }
  for (int b = 0; b < kWindBands; ++b) {
    const QColor color = QColor::fromRgba(colors[size_t(b)]);
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    linesOf(batch.lines[size_t(b)]);
    if (!lines.empty()) painter.drawLines(lines.data(), int(lines.size()));
    circles(batch.calm[size_t(b)]);
    trianglesOf(batch.pennants[size_t(b)]);
    if (!triangles.isEmpty()) painter.fillPath(triangles, color);
  }
  painter.restore();
}

WindBarbLayer::WindBarbLayer(std::vector<BarbPoint> points, QString key)
    : mapkit::Layer(std::move(key)), _points(std::move(points)) {
  setBand(mapkit::Band::Weather);
}

WindBarbLayer::WindBarbLayer(WindGridPtr grid, QString key)
    : mapkit::Layer(std::move(key)), _grid(std::move(grid)) {
  setBand(mapkit::Band::Weather);
}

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
  _points = std::move(n._points);
  _grid = std::move(n._grid);
  markDirty();
}

void WindBarbLayer::paint(QPainter& painter, const mapkit::Camera& camera) {
  const WindView view = windViewOf(camera);
  if (_grid)
    barbsInto(_batch, gridBarbPoints(*_grid, view), view, false);
  else
    barbsInto(_batch, _points, view, true);
  paintBarbs(painter, _batch, OvColors::current().brightness == OvBrightness::light);
}
