#pragma once
// Wind barbs in knots: candidates from station observations or from the wind grid, their
// placement on screen with thinning, the glyph geometry by speed band, and the tap hit test.

#include <QString>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "data/wind_grid.h"
#include "data/wind_particles.h"

// One barb candidate. `station` is the index of the observation in the station list it came
// from; grid candidates have none.
struct BarbPoint {
  double lat = 0;
  double lon = 0;
  double u = 0;  // m/s
  double v = 0;  // m/s
  long long priority = 0;
  std::optional<std::size_t> station;
};

// A candidate that was drawn, at view pixels (x, y).
struct PlacedBarb {
  BarbPoint point;
  double x = 0;
  double y = 0;
};

// Glyph sizes in logical pixels.
struct BarbStyle {
  static constexpr double staffLength = 19;
  static constexpr double featherLength = 8;
  static constexpr double featherSpacing = 3.2;
  static constexpr double calmRadius = 3.2;
  static constexpr double separation = 44;
};

// A growable float buffer that keeps its storage across clears.
class BarbFloats {
 public:
  BarbFloats() : _data(64) {}
  void add(float value) {
    if (_count == _data.size()) _data.resize(_data.size() * 2);
    _data[_count++] = value;
  }
  void clear() { _count = 0; }
  std::size_t count() const { return _count; }
  std::size_t capacity() const { return _data.size(); }
  const float* data() const { return _data.data(); }
  std::vector<float> view() const {
    return std::vector<float>(_data.begin(), _data.begin() + std::ptrdiff_t(_count));
  }

 private:
  std::vector<float> _data;
  std::size_t _count = 0;
};

// The geometry of one paint, by speed band: line segments (4 floats), pennant triangles
// (6 floats) and calm circles (centre and radius).
struct BarbBatch {
  std::array<BarbFloats, kWindBands> lines;
  std::array<BarbFloats, kWindBands> pennants;
  std::array<BarbFloats, kWindBands> calm;
  int count = 0;

  void clear();
};

struct BarbParts {
  bool calm = false;
  int pennants = 0;
  int fullBarbs = 0;
  int halfBarbs = 0;
  long long knots = 0;  // rounded to the nearest 5
};

BarbParts barbParts(double knots);
void addBarb(BarbBatch& batch, double x, double y, bool south, double u, double v);

// What the barb of a wind (u, v in m/s) draws: its speed, band and parts, and the unit vector
// of its staff on screen (towards where the wind comes from; unused for a calm).
struct BarbGlyph {
  double speed = 0;
  int band = 0;
  BarbParts parts;
  double dx = 0;
  double dy = 0;
};
BarbGlyph barbGlyphOf(double u, double v);
// Adds a glyph's geometry with its foot at (x, y), without counting a barb.
void addBarbGlyph(BarbBatch& batch, const BarbGlyph& glyph, double x, double y, bool south);

// One candidate of a station report (speed in `unit`, direction in degrees it comes from);
// nothing when the report cannot make a barb.
std::optional<BarbPoint> stationBarbPoint(double lat, double lon, std::optional<double> speed,
                                          std::optional<double> direction,
                                          std::optional<long long> ageSeconds,
                                          const std::optional<QString>& source, const QString& unit,
                                          std::size_t index);

// Candidates of map stations (any type with position, windSpeed, windDirection, ageSeconds and
// source); none without the answer's wind-speed unit.
template <typename Station>
std::vector<BarbPoint> stationBarbPoints(const std::vector<Station>& stations,
                                         const std::optional<QString>& unit) {
  std::vector<BarbPoint> out;
  if (!unit) return out;
  for (std::size_t i = 0; i < stations.size(); ++i) {
    const Station& s = stations[i];
    std::optional<long long> age;
    if (s.ageSeconds) age = static_cast<long long>(*s.ageSeconds);
    if (auto point = stationBarbPoint(s.position.latitude, s.position.longitude, s.windSpeed,
                                      s.windDirection, age, s.source, *unit, i)) {
      out.push_back(*point);
    }
  }
  return out;
}

std::vector<BarbPoint> gridBarbPoints(const WindGrid& grid, const WindView& view);

// Clears the batch, places the candidates that reach into the view (thinned to the barb
// separation when asked) and draws each; the drawn barbs in drawing order.
std::vector<PlacedBarb> barbsInto(BarbBatch& batch, const std::vector<BarbPoint>& candidates,
                                  const WindView& view, bool thin = true);

// The barb whose base or staff middle is nearest to (x, y), within 18 pixels.
std::optional<BarbPoint> barbAt(const std::vector<PlacedBarb>& placed, double x, double y);
