/*
 * Draws map tiles of weather-station values when they are asked for. Attaching reads the manifest
 * and the stations once, converts the readings to each field's unit and stores them with sorted
 * colour stops in one ObsFieldTiles, which the server's fallback keeps alive. A request path is
 * then split into field and tile address, and each pixel gets the colour of the weighted mean of
 * the stations around it. The fields do not change after attaching; only the tile cache does.
 */
#include "obsfield_tiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "drawn_tiles.h"
#include "fixture_server.h"
#include "world_answers.h"

namespace {

// Stations this far from a pixel still weigh in its mean, so that neighbouring stations blend.
constexpr double kBlendKm = 2 * kObsFieldReachKm;

// Which station value feeds a field, and the field of the stations page's units that names its
// unit (the first one the page has).
struct Source {
  const char* field;
  const char* value;
  // Tried in order, with nullptr for an unused place. The unit of rain_1h is that of precip_1h if
  // the page lists it, otherwise that of precip_amount.
  std::array<const char*, 2> unitFields;
};
// A manifest field without a row here gets no readings, so its tiles come out transparent.
constexpr Source kSources[] = {
    {"temperature", "temperature", {"temperature", nullptr}},
    {"pressure", "pressure_sea_level", {"pressure_sea_level", "pressure_altimeter"}},
    {"gust", "wind_gust", {"wind_gust", "wind_speed"}},
    {"rain_1h", "precip_1h", {"precip_1h", "precip_amount"}},
    {"rain_24h", "precip_24h", {"precip_24h", "precip_amount"}},
};

// value × factor + offset turns `from` into `to`.
struct Conversion {
  const char* from;
  const char* to;
  double factor;
  double offset;
};
// The offset is added after the factor, so the 32 of Fahrenheit is scaled too: 50 F gives 27.78 -
// 17.78 = 10 C. Pairs work in the direction listed only and are not chained.
constexpr Conversion kConversions[] = {
    {"F", "C", 5.0 / 9, -32 * 5.0 / 9}, {"K", "C", 1, -273.15},  {"km/h", "m/s", 1 / 3.6, 0},
    {"mph", "m/s", 0.44704, 0},          {"kt", "m/s", 0.514444, 0}, {"inHg", "hPa", 33.8639, 0},
    {"Pa", "hPa", 0.01, 0},              {"in", "mm", 25.4, 0},
};

// A pair that is not in the table gives no value, and readingsOf then drops the station instead of
// painting a number in the wrong unit.
std::optional<double> converted(double value, const QString& from, const QString& to) {
  if (from == to) return value;
  for (const Conversion& c : kConversions)
    if (from == QLatin1String(c.from) && to == QLatin1String(c.to))
      return value * c.factor + c.offset;
  return std::nullopt;
}

double distanceKm(double lat1, double lon1, double lat2, double lon2) {
  return world::metresBetween(lat1, lon1, lat2, lon2) / 1000;
}

// The value is already in the manifest's unit for the field, the same one the stops use.
struct Reading {
  double lat = 0;
  double lon = 0;
  double value = 0;
};

struct Stop {
  double value = 0;
  std::array<unsigned char, 3> rgb{};
};

struct Zooms {
  int min = 0;
  int max = 0;
};

// A stored field has at least one stop, since attaching skips those without; colourOf relies on
// this when it takes the first and last stop unchecked.
struct Field {
  std::vector<Stop> stops;  // ascending
  std::vector<Reading> readings;
  bool unpaintedBelow = false;  // rain and gusts under the first stop are left out
};

// Degrees, with the edges counted as inside. West has to be the smaller longitude: a box written
// across the 180 degree line would hold no point.
struct Box {
  double west = -180, south = -90, east = 180, north = 90;
  bool holds(double lat, double lon) const {
    return lat >= south && lat <= north && lon >= west && lon <= east;
  }
};

// The order is west, south, east, north. A missing value or one that is not an array reads as an
// empty array and fails the size test.
std::optional<Box> boxOf(const QJsonValue& value) {
  const QJsonArray a = value.toArray();
  if (a.size() != 4) return std::nullopt;
  for (const QJsonValue& v : a)
    if (!v.isDouble()) return std::nullopt;
  return Box{a[0].toDouble(), a[1].toDouble(), a[2].toDouble(), a[3].toDouble()};
}

class ObsFieldTiles {
 public:
  QHash<QString, Field> fields;
  Zooms fieldZooms{3, 7};
  // Stays in force when the manifest has no usable bounds.
  Box fieldBounds{-180, 18.5, -65, 72};
  // Empty when the manifest describes no usable underlay; the "-world" paths then go unanswered.
  std::optional<Zooms> underlayZooms;
  TileBodyCache cache{16 << 20};

  // Returns nothing for a path that is not a tile of a known field. For
  // "/obsfield/gust-world/4/3/5.png" the name is "gust-world", which loses its last six characters
  // to become "gust", and "4/3/5.png" is parsed as the tile address.
  std::optional<FixtureResponse> answer(const FixtureRequest& request) {
    static const QLatin1String prefix("/obsfield/");
    if (request.method != "GET" || !request.path.startsWith(prefix)) return std::nullopt;
    const QStringView rest = QStringView(request.path).mid(prefix.size());
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0) return std::nullopt;
    QString name = rest.left(slash).toString();
    const bool world = name.endsWith(QLatin1String("-world"));
    if (world) name.chop(6);
    const auto field = fields.constFind(name);
    if (field == fields.cend() || (world && !underlayZooms)) return std::nullopt;
    const Zooms zooms = world ? *underlayZooms : fieldZooms;
    const std::optional<TileAddress> a = TileAddress::parse(rest.mid(slash + 1), u"png", zooms.max);
    if (!a || a->z < zooms.min) return std::nullopt;
    // A field's own tiles stop at its bounds, even in the middle of a tile; the underlay is drawn
    // without a clip.
    const std::optional<Box> clip = world ? std::nullopt : std::optional<Box>(fieldBounds);
    // The full path is the cache key, so a field and its "-world" variant at the same address keep
    // separate entries.
    return cachedTile(cache, request.path, "image/png",
                      [&] { return draw(*field, *a, clip); });
  }

 private:
  static QByteArray draw(const Field& f, const TileAddress& a, const std::optional<Box>& clip) {
    // The stations that can colour a pixel of this tile, and those that weigh in there.
    const auto within = [&](const Reading& r, double km) {
      // Clamping the station's place to the tile gives roughly the tile's closest point; for a
      // station inside the tile the distance is 0.
      const double lat = std::clamp(r.lat, a.south(), a.north());
      const double lon = std::clamp(r.lon, a.west(), a.east());
      return distanceKm(r.lat, r.lon, lat, lon) <= km;
    };
    // With no station within the drawing reach no pixel can be painted, so the costly loop is
    // skipped.
    if (std::none_of(f.readings.begin(), f.readings.end(),
                     [&](const Reading& r) { return within(r, kObsFieldReachKm); }))
      return transparentTile();
    // A station that weighs in lies at most 300 km from some pixel. The 450 km used here leaves
    // room for the clamped point not being exactly the closest; the loop below tests the true
    // distance.
    std::vector<Reading> near;
    std::copy_if(f.readings.begin(), f.readings.end(), std::back_inserter(near),
                 [&](const Reading& r) { return within(r, kObsFieldReachKm + kBlendKm); });

    std::vector<unsigned char> pixels(std::size_t(kTileSide) * kTileSide * 4, 0);
    bool any = false;
    for (int row = 0; row < kTileSide; ++row) {
      // The half puts the sample at the pixel's centre.
      const double lat = a.latitudeAt((row + 0.5) / kTileSide);
      for (int column = 0; column < kTileSide; ++column) {
        const double lon = a.longitudeAt((column + 0.5) / kTileSide);
        if (clip && !clip->holds(lat, lon)) continue;
        double nearest = HUGE_VAL, weights = 0, sum = 0;
        for (const Reading& r : near) {
          // The floor of 0.01 km keeps the weight finite when a station sits on the pixel's
          // centre.
          const double d = std::max(distanceKm(lat, lon, r.lat, r.lon), 0.01);
          nearest = std::min(nearest, d);
          if (d > kBlendKm) continue;
          // Weights fall with the square of the distance. A station with 10 at 100 km counts four
          // times as much as one with 20 at 200 km, so the mean is (4 × 10 + 20) / 5 = 12.
          weights += 1 / (d * d);
          sum += r.value / (d * d);
        }
        // This must come before the division: past it a station lies within 150 km, inside the 300
        // km blend, so weights is above zero.
        if (nearest > kObsFieldReachKm) continue;
        const std::optional<std::array<unsigned char, 3>> rgb = colourOf(f, sum / weights);
        if (!rgb) continue;
        unsigned char* p = &pixels[(std::size_t(row) * kTileSide + column) * 4];
        std::copy(rgb->begin(), rgb->end(), p);
        p[3] = 255;
        any = true;
      }
    }
    return any ? encodeRgbaPng(pixels.data(), kTileSide, kTileSide) : transparentTile();
  }

  // The stops' colour at v, linear between two stops and the end colour beyond them.
  static std::optional<std::array<unsigned char, 3>> colourOf(const Field& f, double v) {
    const std::vector<Stop>& s = f.stops;
    // Tested before the end colour is chosen; a value exactly on the first stop is still painted.
    if (v < s.front().value && f.unpaintedBelow) return std::nullopt;
    if (v <= s.front().value) return s.front().rgb;
    for (std::size_t i = 1; i < s.size(); ++i) {
      if (v > s[i].value) continue;
      // Here v is above the previous stop and at most this one, so the span is not zero even if
      // two stops share a value. Between stops 0 and 10, v = 4 gives t = 0.4, and a red going from
      // 100 to 200 becomes 140.
      const double t = (v - s[i - 1].value) / (s[i].value - s[i - 1].value);
      std::array<unsigned char, 3> rgb{};
      for (int c = 0; c < 3; ++c)
        rgb[c] = static_cast<unsigned char>(
            std::lround(s[i - 1].rgb[c] + t * (s[i].rgb[c] - s[i - 1].rgb[c])));
      return rgb;
    }
    return s.back().rgb;
  }
};

// Readings of a field from the stations page, in the field's unit.
std::vector<Reading> readingsOf(const Source& source, const QString& unit,
                                const QJsonObject& stations) {
  const QJsonObject units = stations["units"].toObject()["fields"].toObject();
  // If the page lists none of the unit fields, the values are taken to be in the field's unit
  // already.
  QString from = unit;
  for (const char* name : source.unitFields)
    if (name && units.contains(QLatin1String(name))) {
      from = units[QLatin1String(name)].toObject()["unit"].toString();
      break;
    }
  std::vector<Reading> out;
  for (const QJsonValue& s : stations["stations"].toArray()) {
    const QJsonValue value = s[QLatin1String(source.value)];
    // A null or absent value is not a double, so a station that does not report is left out and
    // not counted as zero.
    if (!value.isDouble() || !s["lat"].isDouble() || !s["lon"].isDouble()) continue;
    if (const std::optional<double> v = converted(value.toDouble(), from, unit))
      out.push_back({s["lat"].toDouble(), s["lon"].toDouble(), *v});
  }
  return out;
}

}  // namespace

bool attachObsFieldTiles(FixtureServer& server, const QString& folder, QString* error) {
  const QDir dir(folder);
  const QString manifestFile = dir.filePath(QStringLiteral("obsfield/manifest.json.json"));
  const std::optional<QJsonObject> manifest = readObject(manifestFile, error);
  const std::optional<QJsonObject> stations =
      readObject(dir.filePath(QStringLiteral("stations.json")), error);
  if (!manifest || !stations) return false;

  auto tiles = std::make_shared<ObsFieldTiles>();
  tiles->fieldZooms = {manifest->value("min_zoom").toInt(3),
                       manifest->value("max_native_zoom").toInt(7)};
  if (const std::optional<Box> bounds = boxOf(manifest->value("bounds")))
    tiles->fieldBounds = *bounds;
  const QJsonObject underlay = manifest->value("underlay").toObject();
  // answer recognises this one suffix only. The bounds must be well formed for the underlay to
  // count, though they do not clip it.
  if (underlay["suffix"] == QLatin1String("-world") && boxOf(underlay["bounds"]))
    tiles->underlayZooms = Zooms{underlay["min_zoom"].toInt(3), underlay["max_native_zoom"].toInt(5)};

  QStringList miscounted;
  const QJsonObject fields = manifest->value("fields").toObject();
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    const QJsonObject entry = it.value().toObject();
    Field field;
    for (const QJsonValue& stop : entry["stops"].toArray()) {
      const QJsonArray pair = stop.toArray();
      const QJsonArray rgb = pair.at(1).toArray();
      // A malformed stop is skipped and the rest of the field kept. Reading the colour before this
      // test is harmless, as at() gives an undefined value past the end.
      if (pair.size() != 2 || rgb.size() != 3) continue;
      field.stops.push_back({pair[0].toDouble(),
                             {static_cast<unsigned char>(rgb[0].toInt() & 0xff),
                              static_cast<unsigned char>(rgb[1].toInt() & 0xff),
                              static_cast<unsigned char>(rgb[2].toInt() & 0xff)}});
    }
    if (field.stops.empty()) continue;
    std::sort(field.stops.begin(), field.stops.end(),
              [](const Stop& a, const Stop& b) { return a.value < b.value; });
    field.unpaintedBelow =
        it.key().startsWith(QLatin1String("rain")) || it.key() == QLatin1String("gust");
    for (const Source& source : kSources)
      if (it.key() == QLatin1String(source.field))
        field.readings = readingsOf(source, entry["unit"].toString(), *stations);
    // A missing count reads as 0. Stations dropped for an unknown unit are not among the readings,
    // so they show up as a mismatch too.
    const int counted = entry["stations"].toInt();
    if (counted != int(field.readings.size()))
      miscounted << QStringLiteral("%1 says %2 stations, its tiles are drawn from %3")
                        .arg(it.key())
                        .arg(counted)
                        .arg(field.readings.size());
    tiles->fields.insert(it.key(), std::move(field));
  }
  // Attached before the counts are judged, so a mismatch returns false with the tiles in service.
  // The lambda's copy of the pointer keeps them alive.
  server.addFallback([tiles](const FixtureRequest& r) { return tiles->answer(r); });
  if (miscounted.isEmpty()) return true;
  *error = manifestFile + ": " + miscounted.join(QStringLiteral("; "));
  return false;
}
