#pragma once
// StationLayer: the stations (or buoys) of one station feed as temperature bubbles; bubbles
// that would overlap on screen merge into one with the mean and the count. A tap on a bubble
// hands its group to the tap action. Bubbles are drawn once into images and copied.

#include <QHash>
#include <QImage>
#include <functional>
#include <optional>
#include <vector>

#include "mapkit/layer.h"
#include "models/map_station.h"

class StationFeed;

// The stations drawn as one bubble; its position is its first station's.
struct StationGroup {
  OvStation first;
  std::vector<OvStation> stations;
  LatLng position{0, 0};
  std::optional<double> value;
  bool grouped() const { return stations.size() >= 2; }
};

// What a station shows: in the buoy feed its water temperature, else its air temperature.
std::optional<double> stationValue(const OvStation& station, bool buoys);
// The groups for `camera`: a station joins the first group whose anchor is less than 48 px
// across and 28 px down from it.
std::vector<StationGroup> groupStations(const std::vector<OvStation>& stations,
                                        const mapkit::Camera& camera, bool buoys);
// A bubble's figure: the value rounded half away from zero, or "–".
QString stationBubbleText(std::optional<double> value);
// The ink on a bubble of `background`: dark over light colours, else white.
QColor stationBubbleInk(const QColor& background);

class StationLayer : public mapkit::Layer {
 public:
  static constexpr double kGroupDx = 48;
  static constexpr double kGroupDy = 28;
  static constexpr QSizeF kBox{66, 26};

  StationLayer(const StationFeed& feed, std::function<void(const StationGroup&)> onTap,
               std::optional<QString> selectedId, QString key);

  const std::vector<StationGroup>& groups() const { return _groups; }
  // Index of the group whose bubble holds the screen point (topmost), or −1.
  int groupAt(QPointF screen, const mapkit::Camera& camera) const;

  void cameraChanged(const mapkit::Camera& camera) override;
  void paint(QPainter& painter, const mapkit::Camera& camera) override;
  bool movesWithMap() const override { return true; }
  void adopt(mapkit::Layer& newer) override;
  bool tap(QPointF screen, const mapkit::Camera& camera) override;
  bool takesTapAt(QPointF screen, const mapkit::Camera& camera) const override {
    return groupAt(screen, camera) >= 0;
  }

 private:
  struct Bubble {
    QImage image;
    QSizeF size;  // the bubble's own size, centred in the box
  };
  const Bubble& _bubble(const StationGroup& group, qreal dpr);
  bool _selectedIn(const StationGroup& group) const;
  void _regroup(const mapkit::Camera& camera);

  std::vector<OvStation> _stations;
  QString _unit;
  bool _buoys = false;
  std::optional<QString> _selected;
  std::function<void(const StationGroup&)> _onTap;
  std::vector<StationGroup> _groups;
  std::vector<QPointF> _units;  // the groups' points in unit coordinates
  std::vector<QSizeF> _sizes;   // their bubbles' sizes
  double _groupedAt = -1;       // the zoom the groups were made for
  QHash<QString, Bubble> _bubbles;
};
