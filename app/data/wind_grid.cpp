/*
 * Reads the wind document into a WindGrid, samples that grid, and supplies the band colours and
 * speed labels shown with it. parseWindGrid decodes the text and passes it to fromVelocityJson,
 * which finds the u and v records, checks that their headers agree and copies their values.
 * sampleInto then relies on those checks and indexes the arrays without testing again. Separately,
 * windBandOf maps a speed to one of the bands and windBandColorsFor gives the colours for them,
 * both built on the same band edges.
 */
#include "data/wind_grid.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/json_reader.h"
#include "core/number_text.h"

using nlohmann::json;

namespace {

// NaN marks a missing node; it spreads through arithmetic, so sampleInto must test for it before
// blending.
constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();

// A header number: none when missing or null, a format error for any other non-number.
std::optional<double> headerNumber(const json& header, std::string_view key) {
  return ovStrictDouble(header, key);
}

// A header count, truncated; none when missing or null. A count of any size is read (a huge
// one is refused by the node limit, not as a type error).
std::optional<double> headerCount(const json& header, std::string_view key) {
  const auto value = ovStrictDouble(header, key);
  if (!value) return std::nullopt;
  return std::trunc(*value);
}

// The array must hold exactly one entry per node, which is checked before anything is allocated.
// An entry that is not a number, such as null, becomes a missing node and does not refuse the
// document.
bool readData(const json& record, long long count, std::vector<float>& out) {
  const auto data = record.find("data");
  if (data == record.end() || !data->is_array()) return false;
  if (static_cast<long long>(data->size()) != count) return false;
  out.resize(static_cast<std::size_t>(count));
  std::size_t i = 0;
  for (const json& value : *data) {
    out[i++] = value.is_number() ? static_cast<float>(value.get<double>()) : kMissing;
  }
  return true;
}

// Stops must stay in rising order of speed, because windRampAt takes the first one that reaches
// the speed asked for.
constexpr std::array<WindRampStop, 8> kLightRamp{{{0.0, 0xFF6E7A8C},
                                                  {1.0, 0xFF4C5A70},
                                                  {2.5, 0xFF2C3A56},
                                                  {5.0, 0xFF141A38},
                                                  {8.0, 0xFF602678},
                                                  {12.0, 0xFFA0244C},
                                                  {16.0, 0xFFC41E28},
                                                  {20.0, 0xFFAA1414}}};
// Uses the same speeds as the light ramp, so a band sits at the same place on both.
constexpr std::array<WindRampStop, 8> kDarkRamp{{{0.0, 0xFF8A9CB0},
                                                 {1.0, 0xFFB0C2D2},
                                                 {2.5, 0xFFD6E2EC},
                                                 {5.0, 0xFFFCFCFC},
                                                 {8.0, 0xFFFFE896},
                                                 {12.0, 0xFFFFB860},
                                                 {16.0, 0xFFFF8454},
                                                 {20.0, 0xFFF45C5C}}};

std::array<QRgb, kWindBands> bandColors(WindRamp ramp) {
  std::array<QRgb, kWindBands> out{};
  for (int i = 0; i < kWindBands; ++i) {
    // Each band takes the ramp colour at its middle: band 0 runs from 0 to 0.5 and uses 0.25. The
    // last band has no upper edge, so 20, the ramp's last stop, stands in for it and the colour is
    // taken at 19.
    const double lower = i == 0 ? 0.0 : kWindBandEdges[std::size_t(i - 1)];
    const double upper = i == kWindBands - 1 ? 20.0 : kWindBandEdges[std::size_t(i)];
    out[std::size_t(i)] = windRampAt(ramp, (lower + upper) / 2);
  }
  return out;
}

}  // namespace

// Stores its arguments unchecked. u and v must each hold nx * ny values, row after row, and dx and
// dy must not be zero, since colOf and rowOf divide by them.
WindGrid::WindGrid(int nx, int ny, double lo1, double la1, double dx, double dy,
                   std::vector<float> u, std::vector<float> v)
    : _nx(nx),
      _ny(ny),
      _lo1(lo1),
      _la1(la1),
      _dx(dx),
      _dy(dy),
      _u(std::move(u)),
      _v(std::move(v)) {}

std::optional<WindGrid> WindGrid::fromVelocityJson(const json& document) {
  if (!document.is_array()) return std::nullopt;
  const json* uRecord = nullptr;
  const json* vRecord = nullptr;
  for (const json& record : document) {
    if (!record.is_object()) continue;
    const auto header = record.find("header");
    if (header == record.end() || !header->is_object()) continue;
    const auto parameter = headerCount(*header, "parameterNumber");
    // Records are recognised by parameter number, 2 for u and 3 for v, in any order. When a number
    // appears twice the later record wins.
    if (parameter == 2.0) uRecord = &record;
    if (parameter == 3.0) vRecord = &record;
  }
  if (!uRecord || !vRecord) return std::nullopt;

  const json& uh = uRecord->at("header");
  const json& vh = vRecord->at("header");
  const auto nx = headerCount(uh, "nx");
  const auto ny = headerCount(uh, "ny");
  const auto lo1 = headerNumber(uh, "lo1");
  const auto la1 = headerNumber(uh, "la1");
  const auto la2 = headerNumber(uh, "la2");
  const auto dx = headerNumber(uh, "dx");
  const auto dy = headerNumber(uh, "dy");
  if (!nx || !ny || !lo1 || !la1 || !dx || !dy) return std::nullopt;
  // At least two columns and two rows are needed to interpolate. Written as !(x > 0), the step
  // tests would refuse NaN as well.
  if (*nx <= 1 || *ny <= 1 || !(*dx > 0) || !(*dy > 0)) return std::nullopt;
  // The optionals are compared whole, so a field missing from the v header counts as a mismatch.
  if (headerCount(vh, "nx") != nx || headerCount(vh, "ny") != ny) return std::nullopt;
  if (headerNumber(vh, "lo1") != lo1 || headerNumber(vh, "la1") != la1) return std::nullopt;
  // Each side is bounded first, so the 64-bit product is exact; checked before allocating.
  if (*nx > double(kMaxNodes) || *ny > double(kMaxNodes)) return std::nullopt;
  const long long columns = static_cast<long long>(*nx);
  const long long rows = static_cast<long long>(*ny);
  const long long count = columns * rows;
  if (count > kMaxNodes) return std::nullopt;
  std::vector<float> u;
  std::vector<float> v;
  if (!readData(*uRecord, count, u) || !readData(*vRecord, count, v)) return std::nullopt;

  // The document gives dy as a positive size, and the sign comes from la2. With la1 = 90, la2 =
  // -90 and dy = 1 the step is -1, so latitude 45 falls on row 45. Without la2 the rows are taken
  // to run south.
  const double rowStep = la2 && *la2 > *la1 ? *dy : -*dy;
  return WindGrid(int(columns), int(rows), *lo1, *la1, *dx, rowStep, std::move(u), std::move(v));
}

// Wrapping first lets a view that runs past the antimeridian find its column: with lo1 = -180 and
// dx = 1, longitude 190 becomes -170 and gives column 10.
double WindGrid::colOf(double longitude) const { return (wrapLongitude(longitude) - _lo1) / _dx; }

double WindGrid::rowOf(double latitude) const { return (latitude - _la1) / _dy; }

bool WindGrid::sampleInto(WindSample& sample, double longitude, double latitude) const {
  const double col = colOf(longitude);
  const double row = rowOf(latitude);
  // NaN fails every comparison below, so it is not covered either.
  if (!(col >= 0) || !(row >= 0) || col > _nx - 1 || row > _ny - 1) return false;
  const int i = int(std::floor(col));
  const int j = int(std::floor(row));
  // On the last column or row the neighbour is the node itself. The fraction is 0 there, so the
  // result is unchanged and the index stays inside the array.
  const int i1 = i + 1 < _nx ? i + 1 : i;
  const int j1 = j + 1 < _ny ? j + 1 : j;
  const std::size_t a = std::size_t(j) * std::size_t(_nx) + std::size_t(i);
  const std::size_t b = std::size_t(j) * std::size_t(_nx) + std::size_t(i1);
  const std::size_t c = std::size_t(j1) * std::size_t(_nx) + std::size_t(i);
  const std::size_t d = std::size_t(j1) * std::size_t(_nx) + std::size_t(i1);
  const double ua = _u[a], ub = _u[b], uc = _u[c], ud = _u[d];
  const double va = _v[a], vb = _v[b], vc = _v[c], vd = _v[d];
  // One missing corner refuses the sample, even when its weight would be 0.
  if (std::isnan(ua) || std::isnan(ub) || std::isnan(uc) || std::isnan(ud) || std::isnan(va) ||
      std::isnan(vb) || std::isnan(vc) || std::isnan(vd)) {
    return false;
  }
  const double fx = col - i;
  const double fy = row - j;
  // The four weights add up to 1. Column 2.25 and row 1.5 give 0.375 and 0.125 for the upper pair,
  // and the same for the lower pair.
  const double wa = (1 - fx) * (1 - fy);
  const double wb = fx * (1 - fy);
  const double wc = (1 - fx) * fy;
  const double wd = fx * fy;
  sample.u = ua * wa + ub * wb + uc * wc + ud * wd;
  sample.v = va * wa + vb * wb + vc * wc + vd * wd;
  return true;
}

std::optional<WindGrid> parseWindGrid(const QByteArray& text) {
  json document;
  try {
    document = ovParseJson(text);
  } catch (const OvFormatError&) {
    return std::nullopt;
  }
  // Outside the try on purpose of scope: only a decoding failure becomes nothing, while an
  // OvFormatError from a header value reaches the caller.
  return WindGrid::fromVelocityJson(document);
}

double wrapLongitude(double x) {
  // Values already in range return unchanged, with no rounding from the arithmetic below.
  if (x >= -180 && x < 180) return x;
  if (std::isnan(x)) return x;
  // fmod keeps the sign of its argument, hence the correction: -190 gives -10, then 350, and ends
  // as 170. 180 itself gives 0 and ends as -180.
  double m = std::fmod(x + 180, 360.0);
  if (m < 0) m += 360;
  if (m >= 360) m = 0;  // a tiny negative remainder rounds up to 360
  return m - 180;
}

std::optional<WindFieldInfo> WindFieldInfo::fromJson(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto nx = headerCount(value, "nx");
  const auto ny = headerCount(value, "ny");
  // Read (so a wrong type still refuses the manifest) but not used.
  ovStrictDouble(value, "grid_deg");
  ovStrictDouble(value, "max_age_minutes");
  ovStrictDouble(value, "points");
  (void)ovStrictNumbers<4>(value, "bounds");
  const auto stations = headerCount(value, "stations");
  const auto maxSpeed = ovStrictDouble(value, "max_speed");
  if (!nx || !ny || *nx <= 1 || *ny <= 1) return std::nullopt;

  WindFieldInfo info;
  // Only a bare file name keeps the grid request inside "/obsfield/".
  static const QRegularExpression safePath(QStringLiteral("^[a-z0-9_]{1,40}\\.json\\z"));
  const QString pathText = ovTextForm(value, "path").value_or(QString());
  // A path that is missing or does not match leaves the default name in place. The pattern ends in
  // \z because $ would also accept a trailing newline.
  if (safePath.match(pathText).hasMatch()) info.path = pathText;
  // The clamp keeps the value inside the 64-bit range, where the cast is defined.
  info.stations = static_cast<long long>(std::clamp(stations.value_or(0), -9.2e18, 9.2e18));
  info.maxSpeed = maxSpeed.value_or(0);
  return info;
}

int windBandOf(double speed) {
  // NaN would fail every comparison and land in band 0, so it is sent to the top band explicitly.
  if (std::isnan(speed)) return kWindBands - 1;
  int band = 0;
  for (double edge : kWindBandEdges)
    if (edge <= speed) ++band;
  return band;
}

WindRamp windLightRamp() { return kLightRamp; }
WindRamp windDarkRamp() { return kDarkRamp; }

// Blends linearly between the two stops around x and holds the end colours outside them. On the
// light ramp 3.75 lies halfway between 2.5 and 5, so red goes from 44 and 20 to 32. The ramp must
// not be empty, and the result is opaque.
QRgb windRampAt(WindRamp ramp, double x) {
  if (x <= ramp.front().speed) return ramp.front().color;
  for (std::size_t i = 1; i < ramp.size(); ++i) {
    if (ramp[i].speed < x) continue;
    const WindRampStop& a = ramp[i - 1];
    const WindRampStop& b = ramp[i];
    const double span = b.speed - a.speed;
    const double t = (x - a.speed) / (span == 0 ? 1 : span);
    auto mix = [t](int from, int to) { return int(std::round(from + (to - from) * t)); };
    return qRgba(mix(qRed(a.color), qRed(b.color)), mix(qGreen(a.color), qGreen(b.color)),
                 mix(qBlue(a.color), qBlue(b.color)), 0xFF);
  }
  return ramp.back().color;
}

const std::array<QRgb, kWindBands>& windBandColorsFor(bool light) {
  // Both tables are computed once, on the first call, and live until the program ends, so callers
  // may keep the reference.
  static const std::array<QRgb, kWindBands> lightColors = bandColors(kLightRamp);
  static const std::array<QRgb, kWindBands> darkColors = bandColors(kDarkRamp);
  return light ? lightColors : darkColors;
}

QString windSpeedLabel(const QString& unit, double x) {
  // The choice of decimals looks at the value before rounding, so one just under 10 still gets a
  // decimal.
  if (unit == QLatin1String("m/s")) return ovFixed(x, std::abs(x) < 10 ? 1 : 0) + unit;
  const auto rounded = ovRoundToInt(x);
  // When no whole number can be made of the value, its shortest text is shown.
  return (rounded ? QString::number(*rounded) : ovShortest(x)) + unit;
}

QString text(WindStyle value) {
  // Only a pointer is passed on, so the name must be zero-terminated, as the literals in the enum
  // tables are.
  return QStringLiteral("WindStyle.") + QString::fromLatin1(name(value).data());
}
QString text(BarbSource value) {
  return QStringLiteral("BarbSource.") + QString::fromLatin1(name(value).data());
}
