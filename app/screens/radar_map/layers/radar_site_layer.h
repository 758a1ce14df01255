#pragma once
// The radar sites layer: a mark on every radar of the catalogue, coloured by how fresh its
// Level II feed is and sized by the zoom; a tap hands the site on (the map opens its dialog).

#include <QColor>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "data/level2/sites.h"
#include "data/radar_catalog.h"
#include "mapkit/marker_layer.h"

class QPainter;
class RadarConsole;

// The colour of a feed state in the palette in force.
QColor siteFeedInk(SiteFeedState state);

// Zoom tier of the marks: 0 below 6, 1 below 8, 2 from 8.
int radarSiteTier(double zoom);
bool isTerminalRadar(const RadarSite& site);

// One site's mark.
struct RadarSiteMark {
  static constexpr double kBox = 48;
  RadarSite site;
  int tier = 0;
  SiteFeed feed;
  bool chosen = false;
  std::function<void()> onTap;

  // Width and height of the mark itself.
  double size() const;
  QColor color() const { return siteFeedInk(feed.state); }
  // What assistive technology reads for the mark.
  QString label() const;
  // Paints the mark centred in a box of kBox × kBox.
  void paint(QPainter& p, const QSizeF& box) const;
};

class RadarSiteLayer : public mapkit::MarkerLayer {
 public:
  static inline const QString kKey = QStringLiteral("radarSites");
  RadarSiteLayer(RadarConsole* console, std::function<void(const RadarSite&)> onTap);

  // Rebuilds the marks when the sites, their feeds, the drawn radar or the tier changed.
  void sync();
  const std::vector<RadarSiteMark>& marks() const { return _marks; }
  int tier() const { return _tier; }

  // A new tier rebuilds the marks.
  void cameraChanged(const mapkit::Camera& camera) override;

 private:
  QPointer<RadarConsole> _console;
  std::function<void(const RadarSite&)> _onTap;
  int _tier = -1;
  double _zoom;
  std::vector<RadarSiteMark> _marks;
};
