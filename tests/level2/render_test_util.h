#pragma once
// Hand-made sweeps for the rasteriser, declutter and worker tests.

#include <cmath>
#include <functional>
#include <string>

#include "data/level2/sweep_store.h"

// A sweep of one moment at (41 N, 88 W) whose code at (bin, gate) comes from `code`.
inline RadarSweep synthSweep(const std::string& moment, int gates,
                             const std::function<int(int, int)>& code, int wordSize = 8,
                             double scale = 2, double offset = 66, int cut = 1,
                             double elevation = 0.5) {
  RadarSweep s("KTST", moment, cut, gates, 2000, 250, wordSize, scale, offset);
  s.elevation = elevation;
  s.constants = RadarConstants{41.0, -88.0, 200, 20, 25.0};
  for (int b = 0; b < kSweepBins; ++b)
    for (int g = 0; g < gates; ++g) {
      const int c = code(b, g);
      const std::size_t at =
          (std::size_t(b) * std::size_t(gates) + std::size_t(g)) * std::size_t(s.bytesPerGate);
      if (s.bytesPerGate == 2) {
        s.codes[at] = std::uint8_t(c >> 8);
        s.codes[at + 1] = std::uint8_t(c);
      } else {
        s.codes[at] = std::uint8_t(c);
      }
    }
  s.filled = kSweepBins;
  return s;
}

// The point `metres` along the sphere from (lat, lon) on bearing `bearingDeg`.
inline std::pair<double, double> destination(double lat, double lon, double bearingDeg,
                                             double metres) {
  const double d = metres / 6371000.0, k = M_PI / 180;
  const double p1 = lat * k, b = bearingDeg * k;
  const double p2 =
      std::asin(std::sin(p1) * std::cos(d) + std::cos(p1) * std::sin(d) * std::cos(b));
  const double l2 = lon * k + std::atan2(std::sin(b) * std::sin(d) * std::cos(p1),
                                         std::cos(d) - std::sin(p1) * std::sin(p2));
  return {p2 / k, l2 / k};
}
