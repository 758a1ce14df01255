#pragma once
// OutlookLayer: the selected convective outlook's areas as translucent polygons in the
// colours the outlook carries; significant areas are hatched instead of filled. No labels
// and no taps: the legend belongs to the screen.

#include <QPainterPath>
#include <optional>
#include <vector>

#include "mapkit/layer.h"
#include "models/outlook.h"

class OutlookFeed;

class OutlookLayer : public mapkit::Layer {
 public:
  static constexpr QRgb kDefault = 0xFF7A8B96;
  static constexpr QRgb kHatch = 0xFF12181D;

  explicit OutlookLayer(const OutlookFeed& feed, QString key = QStringLiteral("outlook"));
  explicit OutlookLayer(std::vector<OvOutlookArea> areas, QString key = QStringLiteral("outlook"));

  const std::vector<OvOutlookArea>& areas() const { return _areas; }
  void paint(QPainter& painter, const mapkit::Camera& camera) override;
  bool movesWithMap() const override { return true; }
  void adopt(mapkit::Layer& newer) override;

  // The area's screen path (even-odd, holes included), or none without polygons.
  static std::optional<QPainterPath> _pathFor(const OvOutlookArea& area,
                                              const mapkit::Camera& camera);
  static void _addRing(QPainterPath& path, const std::vector<LatLng>& ring,
                       const mapkit::Camera& camera);
  static void _hatch(QPainter& painter, const QPainterPath& path, const QRectF& view,
                     QPointF origin = {});
  // The fill and outline colours of an area, with their fallbacks.
  static QColor fillOf(const OvOutlookArea& area);
  static QColor strokeOf(const OvOutlookArea& area);

 private:
  std::vector<OvOutlookArea> _areas;
};
