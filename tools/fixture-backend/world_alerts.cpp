// The recorded alerts answered where they are in force. live/alerts.json holds
//   {"joins_late": {"id": ID, "request": N},
//    "alerts": [{"record": {...}, "geometry": GeoJSON or null, "counties": ["19137", ...]}],
//    "counties": {"19137": MultiPolygon coordinates, ...}}
// An alert's area is its geometry, else the outlines of its counties. The alert "joins_late"
// names is left out of a place's first N-1 answers (the app's start-up asks three times).
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "world_answers.h"

namespace {

using world::Json;

struct Pt {
  double lon = 0;
  double lat = 0;
};
using Ring = std::vector<Pt>;
using Polygon = std::vector<Ring>;  // the outline, then its holes

struct Box {
  double west = 0, south = 0, east = 0, north = 0;
  bool meets(const Box& o) const {
    return west <= o.east && o.west <= east && south <= o.north && o.south <= north;
  }
  bool holds(Pt p) const {
    return p.lon >= west && p.lon <= east && p.lat >= south && p.lat <= north;
  }
};

struct Area {
  std::vector<Polygon> polygons;
  Box box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};

  void add(Polygon polygon) {
    for (const Ring& ring : polygon)
      for (Pt p : ring) {
        box.west = std::min(box.west, p.lon);
        box.east = std::max(box.east, p.lon);
        box.south = std::min(box.south, p.lat);
        box.north = std::max(box.north, p.lat);
      }
    polygons.push_back(std::move(polygon));
  }

  // Even-odd over a polygon's rings, so a hole is outside.
  bool holds(Pt p) const {
    if (!box.holds(p)) return false;
    for (const Polygon& polygon : polygons) {
      bool in = false;
      for (const Ring& ring : polygon)
        for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
          if ((ring[i].lat > p.lat) != (ring[j].lat > p.lat) &&
              p.lon < (ring[j].lon - ring[i].lon) * (p.lat - ring[i].lat) /
                              (ring[j].lat - ring[i].lat) +
                          ring[i].lon)
            in = !in;
      if (in) return true;
    }
    return false;
  }

  // The area and the box share a point: an edge crosses or touches the box, or the box lies
  // wholly inside.
  bool meets(const Box& b) const {
    if (!box.meets(b)) return false;
    if (holds({b.west, b.south})) return true;
    for (const Polygon& polygon : polygons)
      for (const Ring& ring : polygon)
        for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
          if (edgeMeets(ring[j], ring[i], b)) return true;
    return false;
  }

  // Liang-Barsky: the part of a→b inside the box is not empty.
  static bool edgeMeets(Pt a, Pt b, const Box& box) {
    const double dx = b.lon - a.lon, dy = b.lat - a.lat;
    double t0 = 0, t1 = 1;
    const std::array<std::pair<double, double>, 4> sides{{{-dx, a.lon - box.west},
                                                          {dx, box.east - a.lon},
                                                          {-dy, a.lat - box.south},
                                                          {dy, box.north - a.lat}}};
    for (const auto& [p, q] : sides) {
      if (p == 0) {
        if (q < 0) return false;
        continue;
      }
      const double t = q / p;
      if (p < 0) {
        t0 = std::max(t0, t);
      } else {
        t1 = std::min(t1, t);
      }
      if (t0 > t1) return false;
    }
    return true;
  }
};

Ring ringOf(const Json& points) {
  Ring ring;
  if (!points.is_array()) return ring;
  for (const Json& p : points)
    if (p.is_array() && p.size() >= 2 && p[0].is_number() && p[1].is_number())
      ring.push_back({p[0].get<double>(), p[1].get<double>()});
  return ring;
}

Polygon polygonOf(const Json& rings) {
  Polygon polygon;
  if (!rings.is_array()) return polygon;
  for (const Json& r : rings) {
    Ring ring = ringOf(r);
    if (ring.size() >= 3) polygon.push_back(std::move(ring));
  }
  return polygon;
}

void addGeometry(Area& area, const Json& geometry) {
  if (!geometry.is_object() || !geometry.contains("coordinates")) return;
  const Json& coordinates = geometry["coordinates"];
  const std::string type = geometry.value("type", "");
  if (type == "Polygon") {
    area.add(polygonOf(coordinates));
  } else if (type == "MultiPolygon" && coordinates.is_array()) {
    for (const Json& polygon : coordinates) area.add(polygonOf(polygon));
  }
}

struct Alert {
  Json record;
  Json geometry;  // as recorded; null for an alert given by its counties only
  Area area;
  long long id = 0;
};

class WorldAlerts {
 public:
  bool load(const QString& folder, QString* error) {
    const std::optional<Json> data =
        world::readJson(folder + QStringLiteral("/live/alerts.json"), error);
    if (!data) return false;
    const Json& counties = data->value("counties", Json::object());
    for (const Json& entry : data->value("alerts", Json::array())) {
      Alert alert;
      alert.record = entry.value("record", Json::object());
      alert.geometry = entry.value("geometry", Json());
      alert.id = alert.record.value("id", 0LL);
      addGeometry(alert.area, alert.geometry);
      if (alert.geometry.is_null())
        for (const Json& code : entry.value("counties", Json::array()))
          if (code.is_string() && counties.contains(code.get<std::string>()))
            addGeometry(alert.area, {{"type", "MultiPolygon"},
                                     {"coordinates", counties[code.get<std::string>()]}});
      _alerts.push_back(std::move(alert));
    }
    const Json late = data->value("joins_late", Json::object());
    _lateId = late.value("id", 0LL);
    _lateRequest = late.value("request", 1);
    return true;
  }

  std::optional<FixtureResponse> answer(const FixtureRequest& r) {
    if (r.method != "GET") return std::nullopt;
    if (r.path == QLatin1String("/alerts/at")) return at(r);
    if (r.path == QLatin1String("/alerts/in-bounds")) return inBounds(r);
    static const QRegularExpression byId(QStringLiteral(R"(^/alerts/(\d+)$)"));
    const auto m = byId.match(r.path);
    if (!m.hasMatch()) return std::nullopt;
    const long long id = m.captured(1).toLongLong();
    for (const Alert& alert : _alerts)
      if (alert.id == id) return world::json(alert.record);
    return std::nullopt;
  }

 private:
  FixtureResponse at(const FixtureRequest& r) {
    const std::optional<double> lat = world::number(r.queryValue(QStringLiteral("lat")));
    const std::optional<double> lon = world::number(r.queryValue(QStringLiteral("lon")));
    if (!lat || std::abs(*lat) > 90)
      return world::invalid("query", QStringLiteral("lat"),
                            QStringLiteral("Input should be a latitude in degrees"));
    if (!lon || std::abs(*lon) > 180)
      return world::invalid("query", QStringLiteral("lon"),
                            QStringLiteral("Input should be a longitude in degrees"));
    // The same place asks with the same numbers; a tenth of a metre tells places apart.
    const int asked = ++_asked[{std::llround(*lat * 1e6), std::llround(*lon * 1e6)}];
    Json list = Json::array();
    for (const Alert& alert : _alerts) {
      if (alert.id == _lateId && asked < _lateRequest) continue;
      if (alert.area.holds({*lon, *lat})) list.push_back(alert.record);
    }
    return world::json(list);
  }

  FixtureResponse inBounds(const FixtureRequest& r) {
    Box box;
    const std::array<std::pair<const char*, double*>, 4> sides{
        {{"west", &box.west}, {"south", &box.south}, {"east", &box.east}, {"north", &box.north}}};
    for (const auto& [name, side] : sides) {
      const std::optional<double> value = world::number(r.queryValue(QLatin1String(name)));
      if (!value)
        return world::invalid("query", QLatin1String(name),
                              QStringLiteral("Input should be a valid number"), "float_parsing");
      *side = *value;
    }
    Json features = Json::array();
    for (const Alert& alert : _alerts)
      if (!alert.geometry.is_null() && alert.area.meets(box))
        features.push_back({{"type", "Feature"},
                            {"id", alert.id},
                            {"geometry", alert.geometry},
                            {"properties", alert.record}});
    return world::json({{"type", "FeatureCollection"}, {"features", features}});
  }

  std::vector<Alert> _alerts;
  long long _lateId = 0;
  int _lateRequest = 1;
  QHash<std::pair<qint64, qint64>, int> _asked;  // requests per point, in micro-degrees
};

}  // namespace

bool attachWorldAlerts(FixtureServer& server, const QString& folder, QString* error) {
  return world::loadLiveAnswer<WorldAlerts>(server, folder, "the alerts", error);
}
