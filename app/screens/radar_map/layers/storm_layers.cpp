/*
 * Turns one storm scan into polygon, line and circle layers. Each builder reads the scan on its
 * own, leaves out shapes with too few points or with points off the globe, and takes its colours
 * from the tornado probability or, for couplets, mostly from the alerted flag. The scan is held by
 * reference, so it must outlive this object, and a builder shows what the scan holds at the time
 * of the call. Within a layer, shapes added later come after earlier ones, which sets the order of
 * the passes below.
 */
#include "screens/radar_map/layers/storm_layers.h"

#include "core/on_globe.h"
#include "theme/colors.h"
#include "theme/palette.h"
#include "theme/significance.h"

namespace {

mapkit::Stroke line(const QColor& color, double width,
                    mapkit::LineStyle style = mapkit::LineStyle::Solid) {
  mapkit::Stroke s;
  s.color = color;
  s.width = width;
  s.style = style;
  s.roundJoin = true;
  return s;
}

// One point off the globe rejects the whole shape. Callers ask for at least 2 points for a line
// and 3 for an area.
bool usable(const std::vector<LatLng>& points, size_t least) {
  return points.size() >= least && allOnGlobe(points);
}

QColor coupletInk(const OvStormShape& s) {
  return s.alerted ? OvSignificance::warningInk() : OvColors::neutral200();
}

}  // namespace

StormLayers::StormLayers(const StormFeed& feed, std::optional<long long> selectedId)
    : _scan(feed.scan()), _selected(selectedId) {}

std::vector<mapkit::LayerPtr> StormLayers::layers() const {
  return {cones(), tracks(), forecasts(), ticks(), cells(), couplets()};
}

std::shared_ptr<mapkit::PolygonLayer> StormLayers::cones() const {
  std::vector<mapkit::Polygon> out;
  for (const OvStormShape& s : _scan.cones) {
    if (!usable(s.points, 3)) continue;
    const QColor c = torColor(s.probTor);
    mapkit::Polygon p;
    p.outer = s.points;
    p.fill = ovWithAlpha(c, 0.1);
    p.border = line(ovWithAlpha(c, 0.45), 1);
    out.push_back(std::move(p));
  }
  return std::make_shared<mapkit::PolygonLayer>(std::move(out), QStringLiteral("storms/cones"));
}

std::shared_ptr<mapkit::PolylineLayer> StormLayers::tracks() const {
  std::vector<mapkit::Polyline> out;
  for (const OvStormShape& s : _scan.tracks)
    if (usable(s.points, 2))
      out.push_back({s.points, line(ovWithAlpha(torColor(s.probTor), 0.75), 1.6)});
  // Past couplet tracks have one neutral colour whether alerted or not; only their forecasts,
  // ticks and rings use coupletInk().
  for (const OvStormShape& s : _scan.coupletTracks)
    if (usable(s.points, 2))
      out.push_back({s.points, line(ovWithAlpha(OvColors::neutral200(), 0.65), 1.2)});
  return std::make_shared<mapkit::PolylineLayer>(std::move(out), QStringLiteral("storms/tracks"));
}

std::shared_ptr<mapkit::PolylineLayer> StormLayers::forecasts() const {
  std::vector<mapkit::Polyline> out;
  for (const OvStormShape& s : _scan.forecastTracks)
    if (usable(s.points, 2))
      out.push_back(
          {s.points, line(ovWithAlpha(torColor(s.probTor), 0.9), 1.6, mapkit::LineStyle::Dotted)});
  for (const OvStormShape& s : _scan.coupletForecasts)
    if (usable(s.points, 2))
      out.push_back({s.points, line(coupletInk(s), 1.4, mapkit::LineStyle::Dotted)});
  return std::make_shared<mapkit::PolylineLayer>(std::move(out),
                                                 QStringLiteral("storms/forecasts"));
}

std::shared_ptr<mapkit::CircleLayer> StormLayers::ticks() const {
  std::vector<mapkit::Circle> out;
  const QColor rim = ovWithAlpha(OvColors::neutral900(), 0.8);
  const auto add = [&](const OvStormShape& s, double radius, const QColor& fill) {
    for (const OvForecastTick& t : s.ticks) {
      // Ticks are checked one by one, so a bad position costs only that tick and not the rest of
      // its track.
      if (!onGlobe(t.position)) continue;
      mapkit::Circle c;
      c.centre = t.position;
      c.radius = radius;
      c.fill = fill;
      c.border = line(rim, 1);
      out.push_back(c);
    }
  };
  // Ticks are drawn even when their track has too few points for a line.
  for (const OvStormShape& s : _scan.forecastTracks) add(s, 2.6, torColor(s.probTor));
  for (const OvStormShape& s : _scan.coupletForecasts) add(s, 2.2, coupletInk(s));
  return std::make_shared<mapkit::CircleLayer>(std::move(out), QStringLiteral("storms/ticks"));
}

std::shared_ptr<mapkit::PolygonLayer> StormLayers::cells() const {
  std::vector<mapkit::Polygon> out;
  // fromRgba() keeps the alpha byte, which QColor's constructor from a QRgb ignores; here that is
  // about 72 % for the halo and 80 % for the casing.
  const QColor halo = QColor::fromRgba(0xB8FFFFFF);
  const QColor casing = QColor::fromRgba(0xCC04080C);
  // A cell becomes two or three polygons with the same outline, widest border first, so that each
  // narrower one leaves an edge of the one before visible. Selection changes only the widths and
  // the fill, not the cell's place in the order.
  for (const OvStormCell& cell : _scan.cells) {
    if (!usable(cell.outline, 3)) continue;
    const bool selected = _selected && cell.stormId == *_selected;
    const double width = selected ? 2.4 : 1.4;
    const QColor c = torColor(cell.probTor);
    mapkit::Polygon p;
    p.outer = cell.outline;
    // A missing probability counts as 0 and gets no halo; exactly 70 does get one.
    if (cell.probSevere.value_or(0) >= kSevereHalo) {
      p.border = line(halo, 7.4);
      out.push_back(p);
    }
    // The casing is 4.0 wide, or 5.0 when selected, so 1.7 or 1.2 of the 7.4 wide halo shows on
    // each side. The coloured line then leaves 1.3 of the casing.
    p.border = line(casing, width + 2.6);
    out.push_back(p);
    // Set for the last polygon only, so the translucent tint is not laid down several times.
    p.fill = ovWithAlpha(c, selected ? 0.3 : 0.12);
    p.border = line(c, width);
    out.push_back(std::move(p));
  }
  return std::make_shared<mapkit::PolygonLayer>(std::move(out), QStringLiteral("storms/cells"));
}

std::shared_ptr<mapkit::CircleLayer> StormLayers::couplets() const {
  std::vector<mapkit::Circle> out;
  for (const OvStormShape& s : _scan.couplets) {
    // The ring sits on the first point, so an empty list has to be ruled out before front() is
    // called.
    if (s.points.empty() || !allOnGlobe(s.points)) continue;
    mapkit::Circle c;
    c.centre = s.points.front();
    c.radius = 5;
    c.border = line(coupletInk(s), 1.6);
    out.push_back(c);
  }
  return std::make_shared<mapkit::CircleLayer>(std::move(out), QStringLiteral("storms/couplets"));
}
