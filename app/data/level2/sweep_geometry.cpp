/*
 * Converts between a sweep's own coordinates (bin, gate, elevation) and the map's (latitude,
 * longitude, height), and reads raw codes from its byte store. Slant range becomes height and
 * ground range on the enlarged Earth radius; distances between map points use the true radius, and
 * the two meet as metres along the ground. GateLookup and BeamProfile work this out once per sweep
 * into tables, so that drawing need not repeat it per pixel. A sweep has 720 bins of half a
 * degree, clockwise from north.
 */
#include "data/level2/sweep_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/level2/sweep_store.h"

using namespace level2geo;

namespace level2geo {
// Grows without bound towards the poles, so a latitude that may lie there goes through clampLat
// first.
double mercatorY(double latDeg) { return std::log(std::tan(latDeg * kPi / 180 / 2 + kPi / 4)); }
double latFromMercatorY(double y) { return (2 * std::atan(std::exp(y)) - kPi / 2) * 180 / kPi; }
double clampLat(double latDeg) { return std::clamp(latDeg, -85.0, 85.0); }
}  // namespace level2geo

namespace {

// Height above the antenna at slant range r: the law of cosines in the triangle of Earth's centre,
// antenna and gate.
double beamHeight(double r, double sinTheta) {
  const double R = kEffectiveRadius;
  return std::sqrt(r * r + R * R + 2 * r * R * sinTheta) - R;
}

// The law of sines gives the angle at Earth's centre, and R turns it into an arc. The clamp keeps
// a rounding error from making asin return NaN.
double groundOf(double r, double sinTheta, double cosTheta) {
  const double R = kEffectiveRadius;
  const double h = beamHeight(r, sinTheta);
  return R * std::asin(std::clamp(r * cosTheta / (R + h), -1.0, 1.0));
}

}  // namespace

GateLookup GateLookup::build(const RadarSweep& sweep) {
  GateLookup lookup;
  lookup.table.fill(-1);
  const double theta = sweep.elevation * kPi / 180;
  const double s = std::sin(theta), c = std::cos(theta);
  const int n = std::max(sweep.gates, 0);
  const double r0 = sweep.firstGate, dr = sweep.gateSpacing;
  // The far edge of the last gate, half a spacing past its centre.
  lookup.maxGround = n > 0 ? groundOf(r0 + (n - 0.5) * dr, s, c) : 0;
  // Written as a negation to catch NaN too. With maxGround 0, gateOf() returns -1 before it would
  // divide by the zero step.
  if (!(lookup.maxGround > 0)) {
    lookup.maxGround = 0;
    return lookup;
  }
  lookup.step = lookup.maxGround / kCells;
  // Gate numbers are stored as int16_t, whose largest value is 32767.
  const int count = std::min(n, 32768);
  lookup.centres.resize(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    // A gate reaches half a spacing either side of its centre: with the first at 2125 m and 250 m
    // spacing, gate 0 covers 2000 to 2250 m of slant range.
    const double a = r0 + (i - 0.5) * dr;
    const double b = r0 + (i + 0.5) * dr;
    const double g0 = a > 0 ? groundOf(a, s, c) : 0;
    const double g1 = groundOf(b, s, c);
    lookup.centres[std::size_t(i)] = (g0 + g1) / 2;
    // Rounding outwards leaves no gap between gates, and a shared cell goes to the farther gate,
    // written later. With 100 m cells, a gate over 1000 to 1250 m fills cells 10 to 12, and the
    // next one takes over 12. Cells short of the first gate keep -1.
    const int from = std::max(int(std::floor(g0 / lookup.step)), 0);
    const int to = int(std::min(std::ceil(g1 / lookup.step), double(kCells)));
    for (int cell = from; cell < to; ++cell) lookup.table[std::size_t(cell)] = std::int16_t(i);
  }
  return lookup;
}

// Even steps in squared range let a reader index by squared distance times density, without a
// square root. An unusable range leaves density 0, which combineSweepRasters takes as having no
// beam.
BeamProfile BeamProfile::build(double antennaHeight, double elevationDeg, double maxGround) {
  BeamProfile p;
  p.heights.assign(kSamples, 0.f);
  p.widths.assign(kSamples, 0.f);
  const double m2 = maxGround * maxGround;
  if (!(m2 > 0)) return p;
  const double theta = elevationDeg * kPi / 180;
  const double R = kEffectiveRadius;
  for (int i = 0; i < kSamples; ++i) {
    // The middle of slice i: for 320 km the slices are 100 square km, so sample 0 lies at
    // sqrt(50), about 7.1 km.
    const double s = std::sqrt(m2 / kSamples * (i + 0.5));
    const double e = s / R;
    p.heights[std::size_t(i)] =
        float((std::cos(theta) / std::cos(theta + e) - 1) * R + antennaHeight);
    // Slant range at this ground range, times the beam's angular width.
    p.widths[std::size_t(i)] = float(std::sin(e) * R / std::cos(theta + e) * kBeamWidthRad);
  }
  p.density = kSamples / m2;
  return p;
}

// Builds the whole gate table on each call, so it suits single points, not loops over pixels.
std::optional<GatePoint> gateAtPoint(const RadarSweep& sweep, double lat, double lon) {
  if (!sweep.constants) return std::nullopt;
  const double pr = sweep.constants->latitude * kPi / 180;
  const double pi = lat * kPi / 180;
  const double dl = (lon - sweep.constants->longitude) * kPi / 180;
  const double x = std::cos(pr) * std::cos(pi) * std::cos(dl) + std::sin(pr) * std::sin(pi);
  // Rounding can lift the cosine just above 1 at the radar itself, where acos would give NaN.
  const double d = kEarthRadius * std::acos(std::min(x, 1.0));
  const int gate = GateLookup::build(sweep).gateOf(d);
  if (gate < 0) return std::nullopt;
  double alpha =
      std::atan2(std::sin(dl) * std::cos(pi),
                 std::sin(pi) * std::cos(pr) - std::sin(pr) * std::cos(pi) * std::cos(dl));
  if (alpha < 0) alpha += 2 * kPi;
  int bin = int(std::floor(alpha * 720 / (2 * kPi)));
  // A tiny negative bearing plus a full turn can round to the full turn itself, giving 720; that
  // is north, bin 0.
  if (bin >= 720) bin = 0;
  return GatePoint{bin, gate};
}

// The way back from gateAtPoint, to the centre of the gate: bin 180 points to 90.25 degrees.
// Height is above sea level; longitude is not wrapped at 180.
std::optional<GatePlace> gatePosition(const RadarSweep& sweep, int bin, int gate) {
  if (!sweep.constants || bin < 0 || bin > 719 || gate < 0 || gate >= sweep.gates)
    return std::nullopt;
  const RadarConstants& k = *sweep.constants;
  const double theta = sweep.elevation * kPi / 180;
  const double R = kEffectiveRadius;
  const double r = sweep.firstGate + double(gate) * sweep.gateSpacing;
  const double h = beamHeight(r, std::sin(theta));
  // The arc comes from the enlarged radius but is laid out on the true one, matching the distance
  // gateAtPoint measures.
  const double delta =
      R * std::asin(std::clamp(r * std::cos(theta) / (R + h), -1.0, 1.0)) / kEarthRadius;
  const double beta = (bin + 0.5) * 0.5 * kPi / 180;
  const double pr = k.latitude * kPi / 180;
  const double lat =
      std::asin(std::sin(pr) * std::cos(delta) + std::cos(pr) * std::sin(delta) * std::cos(beta));
  const double lon =
      k.longitude * kPi / 180 + std::atan2(std::sin(beta) * std::sin(delta) * std::cos(pr),
                                           std::cos(delta) - std::sin(pr) * std::sin(lat));
  return GatePlace{h + k.siteHeight + k.feedhornHeight, lat * 180 / kPi, lon * 180 / kPi};
}

// Checks no bounds: bin and gate must lie within the stored codes. With 1000 two-byte gates, bin
// 2, gate 3 starts at byte 4006.
int sweepCode(const RadarSweep& sweep, int bin, int gate) {
  const std::size_t at = (std::size_t(bin) * std::size_t(sweep.gates) + std::size_t(gate)) *
                         std::size_t(sweep.bytesPerGate);
  if (sweep.bytesPerGate == 2) return (int(sweep.codes[at]) << 8) | sweep.codes[at + 1];
  return sweep.codes[at];
}

bool sweepBinEmpty(const RadarSweep& sweep, int bin) {
  // Bytes per bin; a negative gate count becomes 0 and reads as empty.
  const std::size_t slot = std::size_t(std::max(sweep.gates, 0)) * std::size_t(sweep.bytesPerGate);
  if (slot == 0 || sweep.codes.size() < (std::size_t(bin) + 1) * slot) return true;
  const std::uint8_t* row = sweep.codes.data() + std::size_t(bin) * slot;
  // Zero throughout when the first byte is and each byte equals the next.
  return row[0] == 0 && std::memcmp(row, row + 1, slot - 1) == 0;
}
