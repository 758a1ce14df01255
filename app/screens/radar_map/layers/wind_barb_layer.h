#pragma once
// WindBarbLayer: standard wind barbs coloured by speed band, one per reporting station
// (thinned to 44 px) or sampled from the wind grid on an even lattice. Laid out afresh on
// every paint into flat buffers; each band is stroked in a few calls, every casing first.

#include <optional>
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
};
