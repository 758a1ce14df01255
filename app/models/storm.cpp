/*
 * Turns the backend's scan answer into cells and shapes, and derives the colours and the age text
 * shown with them. The scan reader goes through the features and picks a list by each one's kind;
 * the cell or shape reader then takes points from the geometry and values from the properties,
 * through two shared helpers. Values that are absent stay none or take a default, so one sparse
 * feature does not cost the rest of the scan.
 */
#include "models/storm.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/json_reader.h"
#include "core/number_text.h"

using nlohmann::json;

namespace {

// Outer ring of a Polygon, else the coordinates as they are; items of two numbers or more.
std::vector<LatLng> ringOf(const json& feature) {
  const json* g = ovLenientObject(feature, "geometry");
  const json* coords = g ? ovLenientList(*g, "coordinates") : nullptr;
  // The empty check also guards the front() call below, which needs at least one element.
  if (!coords || coords->empty()) return {};
  const bool polygon = ovLenientString(*g, "type") == QLatin1String("Polygon");
  return ovLonLatList(polygon ? coords->front() : *coords);
}

// The fallback is static because the caller gets a reference, which must outlive this call.
// Lookups in the empty object find nothing, so a feature without properties ends up with default
// fields.
const json& propertiesOf(const json& feature) {
  static const json kEmpty = json::object();
  const json* p = ovStrictObject(feature, "properties");
  return p ? *p : kEmpty;
}

}  // namespace

// An entry without minutes is turned down even though the minutes are not stored.
std::optional<OvForecastTick> OvForecastTick::fromJson(const json& item) {
  const auto lat = ovLenientDouble(item, "lat");
  const auto lon = ovLenientDouble(item, "lon");
  if (!lat || !lon || !ovLenientDouble(item, "minutes")) return std::nullopt;
  return OvForecastTick{LatLng{*lat, *lon}};
}

OvStormShape OvStormShape::fromFeature(const json& feature) {
  const json& p = propertiesOf(feature);
  OvStormShape s;
  s.points = ringOf(feature);
  s.probTor = ovLenientDouble(p, "prob_tor");
  s.alerted = ovLenientBool(p, "alerted").value_or(false);
  s.ticks = ovMapObjects(ovStrictList(p, "ticks"), OvForecastTick::fromJson);
  (void)ovStrictInt(p, "storm_id");
  return s;
}

OvStormCell OvStormCell::fromFeature(const json& feature) {
  const json& p = propertiesOf(feature);
  OvStormCell c;
  // -1 marks a cell that came without an id, the same value as the field's default.
  c.stormId = ovStrictInt(p, "storm_id").value_or(-1);
  c.outline = ringOf(feature);
  // The position needs both coordinates. With only one of them, or none, the first outline point
  // stands in, and without an outline the position stays at 0, 0.
  const auto lat = ovLenientDouble(p, "lat");
  const auto lon = ovLenientDouble(p, "lon");
  if (lat && lon)
    c.position = LatLng{*lat, *lon};
  else if (!c.outline.empty())
    c.position = c.outline.front();
  c.probTor = ovLenientDouble(p, "prob_tor");
  c.probSevere = ovLenientDouble(p, "prob_severe");
  c.probHail = ovLenientDouble(p, "prob_hail");
  c.probWind = ovLenientDouble(p, "prob_wind");
  c.peakProbTor = ovLenientDouble(p, "peak_prob_tor");
  c.speedKmh = ovLenientDouble(p, "speed_kmh");
  c.bearingDeg = ovLenientDouble(p, "bearing_deg");
  c.alerted = ovLenientBool(p, "alerted").value_or(false);
  if (const json* tier = ovStrictObject(p, "tier")) c.tierName = ovStrictString(*tier, "name");
  c.firstSeen = ovLenientInstant(p, "first_seen");
  return c;
}

QColor OvStormCell::color() const { return torColor(probTor); }

OvStormScan OvStormScan::fromJson(const json& answer) {
  OvStormScan scan;
  (void)ovStrictDouble(answer, "lead_minutes");
  scan.feedAgeSeconds = ovStrictDouble(answer, "feed_age_seconds");
  scan.feedValidTime = ovLenientInstant(answer, "feed_valid_time");
  const json* features = ovStrictList(answer, "features");
  // The feed's age and time are already read here, so an answer without features still carries
  // them.
  if (!features) return scan;
  for (const json& f : *features) {
    if (!f.is_object()) continue;
    const json& p = propertiesOf(f);
    const auto kind = ovLenientString(p, "kind");
    if (!kind) continue;
    if (*kind == QLatin1String("cell")) {
      scan.cells.push_back(OvStormCell::fromFeature(f));
      continue;
    }
    // Stays null for a kind not named below, and such a feature is left out.
    std::vector<OvStormShape>* into = nullptr;
    if (*kind == QLatin1String("cone"))
      into = &scan.cones;
    else if (*kind == QLatin1String("track"))
      into = &scan.tracks;
    else if (*kind == QLatin1String("forecast-track"))
      into = &scan.forecastTracks;
    else if (*kind == QLatin1String("couplet"))
      into = &scan.couplets;
    else if (*kind == QLatin1String("couplet-track"))
      into = &scan.coupletTracks;
    else if (*kind == QLatin1String("couplet-forecast"))
      into = &scan.coupletForecasts;
    if (into) into->push_back(OvStormShape::fromFeature(f));
  }
  return scan;
}

// Only the time is required; a point with no probabilities is still kept.
std::optional<OvStormHistoryPoint> OvStormHistoryPoint::fromJson(const json& item) {
  const auto valid = ovLenientInstant(item, "valid_time");
  if (!valid) return std::nullopt;
  return OvStormHistoryPoint{*valid, ovLenientDouble(item, "prob_tor"),
                             ovLenientDouble(item, "prob_severe"),
                             ovLenientDouble(item, "prob_hail"),
                             ovLenientDouble(item, "prob_wind")};
}

QColor torColor(std::optional<double> probability) {
  struct Stop {
    double p;
    int r, g, b;
  };
  static constexpr std::array<Stop, 7> kStops{{{0, 30, 179, 255},
                                               {5, 0, 216, 255},
                                               {10, 76, 234, 255},
                                               {20, 166, 245, 255},
                                               {30, 255, 212, 0},
                                               {50, 255, 150, 54},
                                               {70, 255, 110, 232}}};
  const double p = std::clamp(probability.value_or(0), 0.0, 70.0);
  // clamp lets NaN through, as its comparisons are false. The search below would then stop at once
  // on the top stop, so NaN is given the lowest colour here.
  if (std::isnan(p)) return QColor(kStops[0].r, kStops[0].g, kStops[0].b);
  // Searches down from the top for the last stop not above p. It ends at index 0 at the latest,
  // since p is at least 0.
  std::size_t i = kStops.size() - 1;
  while (kStops[i].p > p) --i;
  // Only p = 70 lands here; there is no next stop to blend with.
  if (i == kStops.size() - 1) return QColor(kStops[i].r, kStops[i].g, kStops[i].b);
  const Stop& a = kStops[i];
  const Stop& b = kStops[i + 1];
  const double t = (p - a.p) / (b.p - a.p);
  // t is at least 0 and below 1, so a channel stays between its two stop values.
  auto channel = [t](int x, int y) {
    return static_cast<int>(*ovRoundToInt(x + (y - x) * t)) & 0xff;
  };
  return QColor(channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b));
}

// Replaces the alpha and keeps red, green and blue: 0.72 * 255 is 183.6, rounded to 184.
QColor severeCasingOn(const QColor& color) {
  QColor c = color;
  c.setAlpha(static_cast<int>(*ovRoundToInt(0.72 * 255)));
  return c;
}

// Units are cut, not rounded: 90 s gives "1 min ago", 3599 s "59 min ago" and 7199 s "1 h ago".
// Negative ages count as "just now". Non-finite values must leave first, because converting them
// to an integer is undefined.
QString stormScanAge(std::optional<double> seconds) {
  if (!seconds || !std::isfinite(*seconds)) return QStringLiteral("age unknown");
  if (*seconds < 90) return QStringLiteral("just now");
  const long long m = static_cast<long long>(*seconds / 60);
  if (m <= 59) return QString::number(m) + QStringLiteral(" min ago");
  return QString::number(m / 60) + QStringLiteral(" h ago");
}
