/*
 * Reads the stations answer into records and makes short texts for wind direction and age. The
 * page parser hands each list entry to the station parser, then walks down through the nested
 * units object, where a missing level leaves the page's defaults standing. The text helpers return
 * an empty string when there is no value.
 */
#include "models/map_station.h"

#include <array>
#include <cmath>

#include "core/json_reader.h"
#include "core/number_text.h"
#include "core/text_trim.h"

using nlohmann::json;

OvStation OvStation::fromJson(const json& e) {
  OvStation s;
  s.stationId = ovStrictString(e, "station_id").value_or(QString());
  // A missing coordinate becomes 0, so a station without a position lands at latitude 0, longitude
  // 0 and is not dropped.
  s.position = LatLng{ovLenientDouble(e, "lat").value_or(0), ovLenientDouble(e, "lon").value_or(0)};
  s.source = ovStrictString(e, "source");
  s.network = ovStrictString(e, "network");
  s.name = ovStrictString(e, "name");
  // The age may arrive as a fraction; it is stored as whole seconds, and stays none when the key
  // gives no value.
  if (const auto age = ovStrictDouble(e, "age_seconds")) s.ageSeconds = ovRoundToInt(*age);
  s.temperature = ovLenientDouble(e, "temperature");
  s.dewpoint = ovLenientDouble(e, "dewpoint");
  s.relativeHumidity = ovLenientDouble(e, "relative_humidity");
  s.windDirection = ovLenientDouble(e, "wind_direction");
  s.windSpeed = ovLenientDouble(e, "wind_speed");
  s.windGust = ovLenientDouble(e, "wind_gust");
  s.pressureSeaLevel = ovLenientDouble(e, "pressure_sea_level");
  s.precip1h = ovLenientDouble(e, "precip_1h");
  s.waterTemperature = ovLenientDouble(e, "water_temperature");
  s.waveHeight = ovLenientDouble(e, "wave_height");
  s.raw = ovStrictString(e, "raw");
  // Read for their type only.
  (void)ovStrictString(e, "station_type");
  return s;
}

// Cuts at the first colon only, so an id with two keeps the second: "a:b:c" gives "b:c".
QString OvStation::shortId() const {
  const qsizetype colon = stationId.indexOf(QLatin1Char(':'));
  return colon < 0 ? stationId : stationId.mid(colon + 1);
}

QString OvStation::label() const {
  // Trimming serves the blank test alone; the name is returned with its own spacing.
  if (name && !ovTrimView(*name).isEmpty()) return *name;
  return shortId();
}

OvStationsPage OvStationsPage::fromJson(const json& answer) {
  OvStationsPage page;
  page.stations = ovMapObjects(ovStrictList(answer, "stations"), [](const json& entry) {
    return std::optional<OvStation>(OvStation::fromJson(entry));
  });
  const auto truncated = answer.find("truncated");
  page.truncated = truncated != answer.end() && truncated->is_boolean() && truncated->get<bool>();
  const json* units = ovStrictObject(answer, "units");
  const json* fields = units ? ovStrictObject(*units, "fields") : nullptr;
  // Yields null when units, fields or the quantity itself is missing, so the blocks below need a
  // single test each.
  auto quantity = [&](const char* key) { return fields ? ovStrictObject(*fields, key) : nullptr; };
  if (const json* t = quantity("temperature")) {
    // Falling back to the member's present value keeps the default "C" when the unit is missing.
    page.temperatureUnit = ovStrictString(*t, "unit").value_or(page.temperatureUnit);
    page.temperatureLabel = ovStrictString(*t, "label").value_or(page.temperatureLabel);
  }
  if (const json* w = quantity("wind_speed")) page.windSpeedUnit = ovStrictString(*w, "unit");
  if (const json* p = quantity("pressure_altimeter"))
    page.pressureUnit = ovStrictString(*p, "unit");
  return page;
}

QString stationCardinal(std::optional<double> degrees) {
  static const std::array<const char*, 16> kWords{"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                                  "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
  if (!degrees || !std::isfinite(*degrees)) return {};
  // fmod keeps the sign of its input, so a negative remainder is shifted into 0 to 360 before it
  // is used as an index.
  double d = std::fmod(*degrees, 360.0);
  if (d < 0) d += 360.0;
  // Each word covers 22.5 degrees centred on its direction. For 350, 350 / 22.5 + 0.5 is 16.06,
  // floored to 16, and the modulo wraps it to 0, "N".
  const long long index = static_cast<long long>(std::floor(d / 22.5 + 0.5)) % 16;
  return QString::fromLatin1(kWords[static_cast<std::size_t>(index)]);
}

// Units are cut, not rounded: 90 gives "1m", 3599 "59m", 86399 "23h" and 86400 "1d". Anything
// under 90 seconds, negative ages included, reads "now".
QString stationAge(std::optional<long long> seconds) {
  if (!seconds) return {};
  const long long s = *seconds;
  if (s < 90) return QStringLiteral("now");
  if (s < 3600) return QString::number(s / 60) + QLatin1Char('m');
  if (s >= 86400) return QString::number(s / 86400) + QLatin1Char('d');
  return QString::number(s / 3600) + QLatin1Char('h');
}

