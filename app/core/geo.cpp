/*
 * Does the app's position arithmetic: distance and bearing between points, geohash cells covering
 * a map box, and the sun's height and daily rise and set. Covers are built by sampling points and
 * encoding each one, and the adaptive form repeats that at finer precision until a cap is passed.
 * Sun times come from scanning solarElevation() across one local day and halving the step where it
 * crosses the threshold. The functions keep no state between calls.
 */
#include "core/geo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_set>

namespace {

constexpr std::string_view kGeohashAlphabet = "0123456789bcdefghjkmnpqrstuvwxyz";
constexpr std::array<std::string_view, 16> kCompassWords = {"N",  "NNE", "NE", "ENE", "E",  "ESE",
                                                            "SE", "SSE", "S",  "SSW", "SW", "WSW",
                                                            "W",  "WNW", "NW", "NNW"};
constexpr size_t kMaxAdaptiveCells = 72;
constexpr double kSunUpElevationDeg = -0.833;
constexpr std::chrono::seconds kSunScanStep{600};
constexpr int kSunRefinements = 12;
// Mean earth radius, for the rare pair of points Vincenty cannot settle.
constexpr double kMeanEarthRadiusM = 6371008.8;

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

double normaliseBearing(double deg) {
  // fmod keeps the sign of its input, so anything below -360 can come out negative: -450 gives -90
  // here and 270 after the correction below.
  const double b = std::fmod(deg + 360.0, 360.0);
  return b < 0 ? b + 360.0 : b;
}

double sphericalMetres(LatLng a, LatLng b) {
  const double dLat = radians(b.latitude - a.latitude);
  const double dLon = radians(b.longitude - a.longitude);
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(radians(a.latitude)) * std::cos(radians(b.latitude)) *
                       std::sin(dLon / 2) * std::sin(dLon / 2);
  // Rounding can push the root just above 1 for opposite points, where asin would return NaN.
  return 2 * kMeanEarthRadiusM * std::asin(std::min(1.0, std::sqrt(h)));
}

}  // namespace

double milesBetween(LatLng a, LatLng b) {
  // Vincenty does not settle for nearly antipodal points; half a world away the
  // spherical distance is close enough for anything shown.
  const double metres = geodesy::distanceM(a, b).value_or(std::round(sphericalMetres(a, b)));
  return metres * kMilesPerMetre;
}

double bearingBetween(LatLng from, LatLng to) {
  const double phi1 = radians(from.latitude), phi2 = radians(to.latitude);
  const double dLambda = radians(to.longitude - from.longitude);
  const double theta = std::atan2(
      std::sin(dLambda), std::cos(phi1) * std::tan(phi2) - std::sin(phi1) * std::cos(dLambda));
  const double b = normaliseBearing(degrees(theta));
  return b >= 360.0 ? 0.0 : b;
}

std::optional<GeoOffset> offsetBetween(LatLng from, LatLng to) {
  const double miles = milesBetween(from, to);
  if (miles < 0.05) return std::nullopt;
  return GeoOffset{bearingBetween(from, to), miles};
}

std::string_view compassPoint(double bearingDeg) {
  if (!std::isfinite(bearingDeg)) return kCompassWords[0];
  const double b = normaliseBearing(bearingDeg);
  // The half centres each sector on its point, and the remainder wraps the last one: 350 gives
  // 16.05, floored to 16, then 0, which is N.
  const auto index = static_cast<long long>(std::floor(b / 22.5 + 0.5)) % 16;
  return kCompassWords[static_cast<size_t>(index)];
}

std::string geohashEncode(int precision, double latitude, double longitude) {
  std::string hash;
  if (precision <= 0) return hash;
  hash.reserve(static_cast<size_t>(precision));
  double lonLow = -180, lonHigh = 180, latLow = -90, latHigh = 90;
  bool longitudeBit = true;
  int bits = 0, value = 0;
  while (static_cast<int>(hash.size()) < precision) {
    double& low = longitudeBit ? lonLow : latLow;
    double& high = longitudeBit ? lonHigh : latHigh;
    const double v = longitudeBit ? longitude : latitude;
    const double mid = (low + high) / 2;
    value <<= 1;
    if (v >= mid) {
      value |= 1;
      low = mid;
    } else {
      high = mid;
    }
    longitudeBit = !longitudeBit;
    // Five bits make one character. Latitude 40, longitude -100 gives 0, 1, 0, 0, 1, so value is 9
    // and the first character is '9'.
    if (++bits == 5) {
      hash.push_back(kGeohashAlphabet[static_cast<size_t>(value)]);
      bits = 0;
      value = 0;
    }
  }
  return hash;
}

GeohashCellSize geohashCellSize(int precision) {
  // Longitude takes the first bit, so it has one more than latitude when 5 * precision is odd.
  // Precision 1 splits into 2 and 3 bits, a cell of 45 by 45 degrees; precision 2 into 5 and 5, a
  // cell 5.625 high and 11.25 wide.
  const int latBits = (5 * precision) / 2;
  const int lonBits = (5 * precision + 1) / 2;
  return {180.0 / std::ldexp(1.0, latBits), 360.0 / std::ldexp(1.0, lonBits)};
}

namespace {

// The cover, abandoned as soon as it holds more than `limit` cells.
std::vector<std::string> coverUpTo(const GeoBounds& box, int precision, size_t limit) {
  const auto [h, w] = geohashCellSize(precision);
  const double west = std::max(box.west - w / 2, -180.0);
  const double east = std::min(box.east + w / 2, 180.0);
  const double south = std::max(box.south - h / 2, -90.0);
  const double north = std::min(box.north + h / 2, 90.0);
  std::vector<std::string> cells;
  std::unordered_set<std::string> seen;
  // Stepping by one cell puts a sample in each row and column, and running up to one step past the
  // edge keeps the last ones from being missed.
  for (double lat = south; lat <= north + h; lat += h) {
    for (double lon = west; lon <= east + w; lon += w) {
      std::string cell = geohashEncode(precision, std::min(lat, 90.0), std::min(lon, 180.0));
      if (seen.insert(cell).second) {
        cells.push_back(std::move(cell));
        if (cells.size() > limit) return cells;
      }
    }
  }
  return cells;
}

}  // namespace

std::vector<std::string> geohashCover(const GeoBounds& box, int precision) {
  return coverUpTo(box, precision, std::numeric_limits<size_t>::max());
}

std::vector<std::string> geohashCoverAdaptive(const GeoBounds& box) {
  std::vector<std::string> accepted = geohashCover(box, 1);
  for (int precision = 2; precision <= 4; ++precision) {
    // A finer cover past the cap is refused anyway: stop enumerating it there.
    std::vector<std::string> cover = coverUpTo(box, precision, kMaxAdaptiveCells);
    // The last cover that fitted stays. The one at precision 1 is not capped, as the whole world
    // has only 32 such cells.
    if (cover.size() > kMaxAdaptiveCells) break;
    accepted = std::move(cover);
  }
  return accepted;
}

std::string glmTopicFor(std::string_view geohash, std::string_view root) {
  std::string topic(root);
  for (char c : geohash) {
    topic.push_back('/');
    topic.push_back(c);
  }
  // The trailing # is MQTT's multi-level wildcard, so finer cells below match too: 9x under root
  // glm gives glm/9/x/#.
  topic += "/#";
  return topic;
}

double solarElevation(OvInstant at, double latitude, double longitude) {
  using namespace std::chrono;
  const auto day = floor<days>(at);
  const year_month_day ymd{day};
  const auto dayOfYear = (day - sys_days{ymd.year() / January / 1}).count();
  const hh_mm_ss clock{floor<seconds>(at - day)};
  const double hour = static_cast<double>(clock.hours().count());
  const double minute = static_cast<double>(clock.minutes().count());
  const double second = static_cast<double>(clock.seconds().count());

  const double gamma =
      0.01721420632103996 * (static_cast<double>(dayOfYear) + (hour + minute / 60 - 12) / 24);
  const double eqTime =
      229.18 * (0.000075 + 0.001868 * std::cos(gamma) - 0.032077 * std::sin(gamma) -
                0.014615 * std::cos(2 * gamma) - 0.040849 * std::sin(2 * gamma));
  const double decl = 0.006918 - 0.399912 * std::cos(gamma) + 0.070257 * std::sin(gamma) -
                      0.006758 * std::cos(2 * gamma) + 0.000907 * std::sin(2 * gamma) -
                      0.002697 * std::cos(3 * gamma) + 0.00148 * std::sin(3 * gamma);
  // Four minutes per degree of longitude turn UTC into local solar time; solar noon, 720 minutes,
  // gives an hour angle of 720 / 4 - 180 = 0.
  const double trueSolarMinutes = 60 * hour + minute + second / 60 + eqTime + 4 * longitude;
  const double hourAngle = radians(trueSolarMinutes / 4 - 180);
  const double phi = radians(latitude);
  const double cosZenith = std::clamp(
      std::sin(phi) * std::sin(decl) + std::cos(phi) * std::cos(decl) * std::cos(hourAngle), -1.0,
      1.0);
  return 90 - degrees(std::acos(cosZenith));
}

SunTimes sunTimes(OvInstant now, std::chrono::microseconds utcOffset, double latitude,
                  double longitude) {
  using namespace std::chrono;
  // Shifts into local time to find midnight there, then back to UTC: at 02:00 UTC with an offset
  // of -5 h, the local day began at 05:00 UTC the day before.
  const OvInstant start = OvInstant{floor<days>(now + utcOffset)} - utcOffset;
  const OvInstant end = start + days{1};
  const auto up = [&](OvInstant t) {
    return solarElevation(t, latitude, longitude) > kSunUpElevationDeg;
  };

  SunTimes times;
  bool previousUp = up(start);
  OvInstant previous = start;
  for (OvInstant t = start + kSunScanStep; t <= end; t += kSunScanStep) {
    const bool nowUp = up(t);
    // A change lies between previous and t. Twelve halvings shrink 600 s to about 0.15 s, with
    // later kept on the new side of the threshold.
    if (nowUp != previousUp) {
      OvInstant earlier = previous, later = t;
      for (int i = 0; i < kSunRefinements; ++i) {
        const OvInstant mid = earlier + (later - earlier) / 2;
        if (up(mid) == nowUp) {
          later = mid;
        } else {
          earlier = mid;
        }
      }
      auto& slot = nowUp ? times.sunrise : times.sunset;
      // Only the first crossing of each kind is kept; a day without one, as happens near the
      // poles, leaves the slot empty.
      if (!slot) slot = later;
    }
    previousUp = nowUp;
    previous = t;
  }
  return times;
}
