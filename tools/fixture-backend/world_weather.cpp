// Weather at a point, from the one recorded weather of live/weather.json:
//   {"station_at": {"lat": ..., "lon": ...}, "answer": {the answer, its "location" the place it
//    was made for, "current" measured at the station}}
// Within kReachMiles of that place the answer is given whole, for the point asked, with the
// station's distance from that point; farther away nothing reports, so it has no "current"
// (the forecast stays).
#include <cmath>

#include "world_answers.h"

namespace {

using world::Json;

constexpr double kReachMiles = 50;
constexpr double kMetresPerMile = 1609.344;

class WorldWeather {
 public:
  bool load(const QString& folder, QString* error) {
    const std::optional<Json> data =
        world::readJson(folder + QStringLiteral("/live/weather.json"), error);
    if (!data) return false;
    _answer = data->at("answer");
    const Json& station = data->at("station_at");
    _stationLat = station.at("lat").get<double>();
    _stationLon = station.at("lon").get<double>();
    _madeForLat = _answer.at("location").at("lat").get<double>();
    _madeForLon = _answer.at("location").at("lon").get<double>();
    return true;
  }

  std::optional<FixtureResponse> answer(const FixtureRequest& r) {
    if (r.method != "GET" || r.path != QLatin1String("/weather")) return std::nullopt;
    const std::optional<double> lat = world::number(r.queryValue(QStringLiteral("lat")));
    const std::optional<double> lon = world::number(r.queryValue(QStringLiteral("lon")));
    if (!lat || std::abs(*lat) > 90)
      return world::invalid("query", QStringLiteral("lat"),
                            QStringLiteral("Input should be a latitude in degrees"));
    if (!lon || std::abs(*lon) > 180)
      return world::invalid("query", QStringLiteral("lon"),
                            QStringLiteral("Input should be a longitude in degrees"));
    Json out = _answer;
    out["location"]["lat"] = *lat;
    out["location"]["lon"] = *lon;
    if (world::metresBetween(*lat, *lon, _madeForLat, _madeForLon) > kReachMiles * kMetresPerMile) {
      out.erase("current");
    } else if (out.contains("current") && out["current"].contains("station")) {
      out["current"]["station"]["distance_m"] =
          std::lround(world::metresBetween(*lat, *lon, _stationLat, _stationLon));
    }
    return world::json(out);
  }

 private:
  Json _answer;
  double _madeForLat = 0, _madeForLon = 0;
  double _stationLat = 0, _stationLon = 0;
};

}  // namespace

bool attachWorldWeather(FixtureServer& server, const QString& folder, QString* error) {
  return world::loadLiveAnswer<WorldWeather>(server, folder, "the weather", error);
}
