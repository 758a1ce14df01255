#pragma once
// Vector shape layers: polygons (even-odd fill, holes), polylines (solid, dotted, dashed) and
// circles (radius in ground metres or in screen pixels). Sizes are logical pixels. Points
// are projected once to unit coordinates when the data is set, so a camera change costs a
// multiply and an add per point.

#include <QColor>
#include <QPainterPath>
#include <QPolygonF>
#include <vector>

#include "mapkit/layer.h"

namespace mapkit {

enum class LineStyle { Solid, Dotted, Dashed };

struct Stroke {
  QColor color = Qt::transparent;  // transparent: no line
  double width = 1;
  LineStyle style = LineStyle::Solid;
  double dash = 4;  // dashed: dash and gap lengths in pixels, stretched to fit the line
  double gap = 4;
  // Dotted lines space their dots at this many line widths, stretched to end on a dot.
  double dotSpacing = 1.5;
  // Rounded corners where segments meet (mitred otherwise).
  bool roundJoin = false;
  bool visible() const { return color.alpha() > 0 && width > 0; }
};

struct Polygon {
  std::vector<LatLng> outer;
  std::vector<std::vector<LatLng>> holes;
  QColor fill = Qt::transparent;
  Stroke border;
};

struct Polyline {
  std::vector<LatLng> points;
  Stroke stroke;
};

struct Circle {
  enum class Unit { Metres, Pixels };
  LatLng centre;
  double radius = 0;
  Unit unit = Unit::Pixels;
  QColor fill = Qt::transparent;
  Stroke border;
};

// Strokes `points` with `stroke`, stretching dotted and dashed patterns to the line's length.
void strokePolyline(QPainter& painter, const QPolygonF& points, const Stroke& stroke,
                    bool closed = false);

class PolygonLayer : public Layer {
 public:
  explicit PolygonLayer(std::vector<Polygon> polygons = {}, QString key = {});
  void setPolygons(std::vector<Polygon> polygons);
  const std::vector<Polygon>& polygons() const { return _polygons; }
  // Outlines are thinned to points at least this many pixels apart before drawing.
  void setSimplifyTolerance(double px) { _tolerance = px; }
  // Indices of the polygons that hold the screen point (holes excluded), topmost first.
  std::vector<int> polygonsAt(QPointF screen, const Camera& camera) const;

  void paint(QPainter& painter, const Camera& camera) override;
  bool movesWithMap() const override { return true; }
  void adopt(Layer& newer) override;

 private:
  struct Projected {
    std::vector<std::vector<QPointF>> rings;  // unit coordinates, outer first
    QRectF box;                               // unit box
  };
  // The projections of `polygons`, copied from the current ones for equal outlines.
  std::vector<Projected> projectionsOf(const std::vector<Polygon>& polygons) const;
  // Takes `polygons` and asks for the parts of the picture they change to be repainted.
  void replace(std::vector<Polygon> polygons, std::vector<Projected> projected);
  void buildPath(const Projected& p, const Camera& camera) const;
  // Projects and thins one ring into _ring.
  void projectRing(const std::vector<QPointF>& ring, const Camera& camera) const;

  std::vector<Polygon> _polygons;
  std::vector<Projected> _projected;
  double _tolerance = 0.3;
  mutable QPainterPath _path;
  mutable QPolygonF _ring;
};

class PolylineLayer : public Layer {
 public:
  explicit PolylineLayer(std::vector<Polyline> lines = {}, QString key = {});
  void setPolylines(std::vector<Polyline> lines);
  const std::vector<Polyline>& polylines() const { return _lines; }
  void paint(QPainter& painter, const Camera& camera) override;
  bool movesWithMap() const override { return true; }
  void adopt(Layer& newer) override;

 private:
  struct Projected {
    std::vector<QPointF> points;
    QRectF box;
  };
  std::vector<Polyline> _lines;
  std::vector<Projected> _projected;
  QPolygonF _screen;
};

class CircleLayer : public Layer {
 public:
  explicit CircleLayer(std::vector<Circle> circles = {}, QString key = {});
  void setCircles(std::vector<Circle> circles);
  const std::vector<Circle>& circles() const { return _circles; }
  void paint(QPainter& painter, const Camera& camera) override;
  bool movesWithMap() const override { return true; }
  void adopt(Layer& newer) override;

 private:
  std::vector<Circle> _circles;
  std::vector<QPointF> _units;
};

}  // namespace mapkit
