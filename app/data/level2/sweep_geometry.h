#pragma once
// Beam geometry of a sweep on a 4/3 Earth: ground range to gate, beam height and
// width by ground range, and the gate under a map point (and back).

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class RadarSweep;

namespace level2geo {
inline constexpr double kEarthRadius = 6371000.0;
inline constexpr double kEffectiveRadius = 4.0 / 3.0 * 6371000.0;
inline constexpr double kMetresPerDegree = 111194.92664455873;
inline constexpr double kBeamWidthRad = 0.016144295580947546;
inline constexpr double kPi = 3.14159265358979323846;

double mercatorY(double latDeg);    // ln(tan(phi/2 + pi/4))
double latFromMercatorY(double y);  // degrees
double clampLat(double latDeg);     // -85..85
// Half away from zero.
inline long long roundHalfAway(double x) {
  return x < 0 ? -(long long)(-x + 0.5) : (long long)(x + 0.5);
}
}  // namespace level2geo

// Ground range (metres) to the gate that covers it, through a 4096-cell table.
class GateLookup {
 public:
  static constexpr int kCells = 4096;
  static GateLookup build(const RadarSweep& sweep);

  // -1 when no gate lies at that ground range.
  int gateOf(double ground) const {
    if (!(ground >= 0) || ground >= maxGround) return -1;
    int cell = int(ground / step);
    if (cell >= kCells) cell = kCells - 1;
    return table[cell];
  }

  std::array<std::int16_t, kCells> table{};
  double step = 0;
  double maxGround = 0;
  std::vector<double> centres;
};

// Height and width of the beam by ground range, sampled evenly in squared range.
struct BeamProfile {
  static constexpr int kSamples = 1024;
  std::vector<float> heights;
  std::vector<float> widths;
  double density = 0;

  static BeamProfile build(double antennaHeight, double elevationDeg, double maxGround);
};

struct GatePoint {
  int bin = 0;
  int gate = 0;
};
struct GatePlace {
  double height = 0;
  double lat = 0;
  double lon = 0;
};

std::optional<GatePoint> gateAtPoint(const RadarSweep& sweep, double lat, double lon);
std::optional<GatePlace> gatePosition(const RadarSweep& sweep, int bin, int gate);

// The raw code at (bin, gate); 16-bit words are big-endian.
int sweepCode(const RadarSweep& sweep, int bin, int gate);
// True when every gate word of the bin is zero (never written, expired, or below
// threshold throughout), or the sweep holds too few bytes for it.
bool sweepBinEmpty(const RadarSweep& sweep, int bin);
