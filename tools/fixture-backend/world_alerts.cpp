// The recorded alerts answered where they are in force. live/alerts.json holds
//   {"joins_late": {"id": ID, "request": N},
//    "alerts": [{"record": {...}, "geometry": GeoJSON or null, "counties": ["19137", ...]}],
//    "counties": {"19137": MultiPolygon coordinates, ...}}
// An alert's area is its geometry, else the outlines of its counties. The alert "joins_late"
// names is left out of a place's first N-1 answers (the app's start-up asks three times).
//
// The records' times are moved to the serving moment ("${now+N}"); the words that name them
// (the headline's "issued ..." and "until ...", the product text's repeats of the end) are
// written again from the moved times, in the product's own format and zone.
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "fixture_folder.h"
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

// The zone a product's time abbreviation stands for.
QTimeZone zoneOf(const QString& abbreviation) {
  static const std::pair<const char*, const char*> zones[] = {
      {"E", "America/New_York"}, {"C", "America/Chicago"},   {"M", "America/Denver"},
      {"P", "America/Los_Angeles"}, {"AK", "America/Anchorage"}, {"H", "Pacific/Honolulu"}};
  if (abbreviation.size() < 3 || !abbreviation.endsWith('T')) return {};
  const QString region = abbreviation.chopped(2);  // "CDT" -> "C", "AKST" -> "AK"
  for (const auto& [prefix, zone] : zones)
    if (region == QLatin1String(prefix)) return QTimeZone(zone);
  return {};
}

// A record's time at `key`, its placeholder filled in for `now`; invalid when it has none.
QDateTime timeOf(const Json& record, const char* key, const QDateTime& now) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return {};
  return QDateTime::fromString(
      QString::fromUtf8(fillRelativeTimes(QByteArray::fromStdString(it->get<std::string>()), now)),
      Qt::ISODate);
}

QString upperIfUpper(const QString& text, const QString& like) {
  return like == like.toUpper() ? text.toUpper() : text;
}

// The record as served at `now`: the recorded words of its times say the moved ones.
Json served(const Json& record, const QDateTime& now) {
  const auto text = [&](const char* key) {
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                 : QString();
  };
  QString headline = text("headline");
  if (headline.isEmpty()) return record;
  QDateTime end = timeOf(record, "ends", now);
  if (!end.isValid()) end = timeOf(record, "expires", now);
  const QDateTime issued = timeOf(record, "issued_at", now);
  const QLocale c = QLocale::c();

  // "issued May 21 at 2:26PM CDT until May 21 at 3:00PM CDT"
  static const QRegularExpression stamp(QStringLiteral(
      R"(\b(issued|until) ((?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{1,2} at )"
      R"((\d{1,2}):(\d{2})([AP]M) ([A-Z]{2,3}T))\b)"));
  struct Clock {
    int hour = -1, minute = -1;  // 12-hour clock
    QString half, zone;
  } recordedEnd;
  QString out;
  qsizetype last = 0;
  for (auto it = stamp.globalMatch(headline); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const bool until = m.captured(1) == QLatin1String("until");
    const QDateTime at = until ? end : issued;
    const QTimeZone zone = zoneOf(m.captured(6));
    if (until) recordedEnd = {m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5), m.captured(6)};
    if (!at.isValid() || !zone.isValid()) continue;
    const QDateTime local = at.toTimeZone(zone);
    out += QStringView(headline).mid(last, m.capturedStart(2) - last);
    out += c.toString(local, QStringLiteral("MMM d 'at' h:mmAP ")) + zone.abbreviation(at);
    last = m.capturedEnd(2);
  }
  out += QStringView(headline).mid(last);
  Json result = record;
  result["headline"] = out.toStdString();
  if (recordedEnd.hour < 0 || !end.isValid()) return result;

  // The product text names the end as "1115 PM CDT", maybe with its day: "Until 1115 PM CDT
  // Tuesday.", "UNTIL 5 PM CDT THIS AFTERNOON". Other times (an observation's, another
  // product's end) are left as recorded.
  static const QRegularExpression clock(
      QStringLiteral(R"((?<![:\d])(\d{1,4}) (AM|PM) ([A-Z]{2,3}T)\b)"
                     R"(( (?:monday|tuesday|wednesday|thursday|friday|saturday|sunday|)"
                     R"(this morning|this afternoon|this evening|tonight)\b)?)"),
      QRegularExpression::CaseInsensitiveOption);
  const QTimeZone zone = zoneOf(recordedEnd.zone);
  if (!zone.isValid()) return result;
  const QDateTime local = end.toTimeZone(zone);
  for (const char* key : {"description", "instruction"}) {
    const QString body = text(key);
    if (body.isEmpty()) continue;
    QString written;
    qsizetype from = 0;
    for (auto it = clock.globalMatch(body); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      const int n = m.captured(1).toInt();
      const int hour = m.capturedLength(1) <= 2 ? n : n / 100;
      const int minute = m.capturedLength(1) <= 2 ? 0 : n % 100;
      if (hour != recordedEnd.hour || minute != recordedEnd.minute ||
          m.captured(2).compare(recordedEnd.half, Qt::CaseInsensitive) != 0 ||
          m.captured(3) != recordedEnd.zone)
        continue;
      const int hour12 = (local.time().hour() + 11) % 12 + 1;
      QString now12 = local.time().minute() == 0
                          ? QString::number(hour12)
                          : QString::number(hour12 * 100 + local.time().minute());
      now12 += ' ' + c.toString(local, QStringLiteral("AP")) + ' ' + zone.abbreviation(end);
      if (m.capturedLength(4) > 0)
        now12 += ' ' + upperIfUpper(c.dayName(local.date().dayOfWeek()), m.captured(4));
      written += QStringView(body).mid(from, m.capturedStart(0) - from);
      written += upperIfUpper(now12, m.captured(0));
      from = m.capturedEnd(0);
    }
    written += QStringView(body).mid(from);
    result[key] = written.toStdString();
  }
  return result;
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
    // The times are filled in here, for the moment the words were written for.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::optional<FixtureResponse> out = answerAt(r, now);
    if (out) out->body = fillRelativeTimes(out->body, now);
    return out;
  }

 private:
  std::optional<FixtureResponse> answerAt(const FixtureRequest& r, const QDateTime& now) {
    if (r.method != "GET") return std::nullopt;
    if (r.path == QLatin1String("/alerts/at")) return at(r, now);
    if (r.path == QLatin1String("/alerts/in-bounds")) return inBounds(r, now);
    static const QRegularExpression byId(QStringLiteral(R"(^/alerts/(\d+)$)"));
    const auto m = byId.match(r.path);
    if (!m.hasMatch()) return std::nullopt;
    const long long id = m.captured(1).toLongLong();
    for (const Alert& alert : _alerts)
      if (alert.id == id) return world::json(served(alert.record, now));
    return std::nullopt;
  }

  FixtureResponse at(const FixtureRequest& r, const QDateTime& now) {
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
      if (alert.area.holds({*lon, *lat})) list.push_back(served(alert.record, now));
    }
    return world::json(list);
  }

  FixtureResponse inBounds(const FixtureRequest& r, const QDateTime& now) {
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
                            {"properties", served(alert.record, now)}});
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
