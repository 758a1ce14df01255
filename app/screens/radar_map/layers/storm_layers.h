#pragma once
// StormLayers: the storm feed's last scan as six map layers, bottom to top: forecast cones,
// past tracks, dotted forecast tracks, their time ticks, the cells coloured by tornado
// probability (with the severe halo, a casing, and the selected cell raised), and the
// rotation couplets. Built afresh on every rebuild of the map's stack; the layers keep
// their keys, so the map keeps them and only takes their new shapes.

#include <optional>
#include <vector>

#include "mapkit/shape_layers.h"
#include "state/storm_feed.h"

class StormLayers {
 public:
  static constexpr double kSevereHalo = 70;

  StormLayers(const StormFeed& feed, std::optional<long long> selectedId);

  // The six layers in drawing order.
  std::vector<mapkit::LayerPtr> layers() const;

  std::shared_ptr<mapkit::PolygonLayer> cones() const;
  std::shared_ptr<mapkit::PolylineLayer> tracks() const;
  std::shared_ptr<mapkit::PolylineLayer> forecasts() const;
  std::shared_ptr<mapkit::CircleLayer> ticks() const;
  std::shared_ptr<mapkit::PolygonLayer> cells() const;
  std::shared_ptr<mapkit::CircleLayer> couplets() const;

 private:
  const OvStormScan& _scan;
  std::optional<long long> _selected;
};
