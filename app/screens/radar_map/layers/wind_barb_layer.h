#pragma once
// WindBarbLayer: standard wind barbs coloured by speed band, one per reporting station
// (thinned to 44 px) or sampled from the wind grid on an even lattice. Laid out afresh on
// every paint; each glyph is stroked once into an image and copied after that, every casing
// first.

#include <QImage>
#include <QPoint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "data/wind_barbs.h"
#include "mapkit/layer.h"
#include "models/map_station.h"

// The wind picture's view of a map camera.
WindView windViewOf(const mapkit::Camera& camera);

// The station whose drawn barb lies under `screen` (its foot or the middle of its staff,
// within 18 px); barbs left out by thinning cannot be hit.
std::optional<OvStation> barbStationAt(const std::vector<BarbPoint>& points,
                                       const std::vector<OvStation>& stations,
                                       const mapkit::Camera& camera, QPointF screen);

// Strokes and fills a laid-out batch: the casing of every band, then the colours.
void paintBarbs(QPainter& painter, const BarbBatch& batch, bool light);

// Paints placed barbs from images of their glyphs, drawn once per speed, direction (to a
// degree), hemisphere and quarter-pixel offset, so a frame costs two image copies a barb.
class _BarbSprites {
 public:
  void paint(QPainter& painter, const std::vector<PlacedBarb>& placed, bool light);
  std::size_t size() const { return _sprites.size(); }

 private:
  struct Sprite {
    QImage casing;
    QImage colour;
    QPoint offset;  // device pixels from the foot's whole pixel to the images' corner
    int band = 0;
  };
  const Sprite& _sprite(quint64 key, const PlacedBarb& barb, double dirDeg, QPointF phase,
                        bool light, qreal dpr);
  std::unordered_map<quint64, Sprite> _sprites;
};

class WindBarbLayer : public mapkit::Layer {
 public:
  explicit WindBarbLayer(std::vector<BarbPoint> points, QString key = QStringLiteral("wind"));
  explicit WindBarbLayer(WindGridPtr grid, QString key = QStringLiteral("wind"));

  const WindGridPtr& grid() const { return _grid; }
  const std::vector<BarbPoint>& points() const { return _points; }
  const BarbBatch& batch() const { return _batch; }

  void paint(QPainter& painter, const mapkit::Camera& camera) override;
  void adopt(mapkit::Layer& newer) override;

 private:
  std::vector<BarbPoint> _points;
  WindGridPtr _grid;
  BarbBatch _batch;
  _BarbSprites _sprites;
};
