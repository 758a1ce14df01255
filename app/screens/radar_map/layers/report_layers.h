#pragma once
// What people report and where other spotters are: the NWS local storm reports, other
// spotters' public reports (a marker, and a dashed ray from where the spotter stood), and
// the positions spotters share (a dot, or a photo badge). A tap on a marker selects it.

#include <QImage>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "mapkit/marker_layer.h"
#include "mapkit/shape_layers.h"
#include "models/lsr.h"
#include "models/other_spotters.h"

class LsrFeed;
class SpotterReportFeed;
class SpotterPositionFeed;
class OvSpotterPhotos;

// Positions are copied on every refresh: one is the selected one when its values match.
bool sameSpotterPosition(const OvSpotterPosition& a, const OvSpotterPosition& b);

class LsrLayers {
 public:
  LsrLayers(const LsrFeed& feed, std::function<void(const OvLsrReport&)> onTap,
            std::optional<long long> selectedId);
  std::vector<mapkit::LayerPtr> layers() const { return {markers()}; }
  std::shared_ptr<mapkit::MarkerLayer> markers() const;

 private:
  std::span<const OvLsrReport> _reports;
  std::function<void(const OvLsrReport&)> _onTap;
  std::optional<long long> _selected;
};

// Paints one storm report marker into its 26 x 26 box.
void paintLsrMarker(QPainter& painter, const OvLsrReport& report, bool selected);

class SpotterReportLayers {
 public:
  static constexpr double kRayFromKm = 0.2;

  SpotterReportLayers(const SpotterReportFeed& feed,
                      std::function<void(const OvSpotterReport&)> onTap,
                      std::optional<QString> selectedRef);
  std::vector<mapkit::LayerPtr> layers() const { return {rays(), origins(), markers()}; }
  std::shared_ptr<mapkit::PolylineLayer> rays() const;
  std::shared_ptr<mapkit::CircleLayer> origins() const;
  std::shared_ptr<mapkit::MarkerLayer> markers() const;
  // The drawn reports whose spotter stood more than 0.2 km from the event.
  std::vector<const OvSpotterReport*> _withRay() const;

 private:
  std::span<const OvSpotterReport> _reports;
  std::function<void(const OvSpotterReport&)> _onTap;
  std::optional<QString> _selected;
};

void paintSpotterReportMarker(QPainter& painter, const OvSpotterReport& report, bool selected);

// The mark of one shared position in its 34 x 34 box: a dot, or a badge with the initials
// under the photo when the position has a photo address (`photo` null while it loads or
// when it failed).
void paintSpotterPositionMark(QPainter& painter, const OvSpotterPosition& position, bool selected,
                              const QImage* photo);

class SpotterPositionLayer : public mapkit::MarkerLayer {
 public:
  static constexpr double kBox = 34;

  SpotterPositionLayer(const SpotterPositionFeed& feed,
                       std::function<void(const OvSpotterPosition&)> onTap,
                       const std::optional<OvSpotterPosition>& selected, OvSpotterPhotos* photos);
};
