#pragma once
// Colour ramps of the five drawable radar moments, and the per-render tables that
// turn a raw gate code into a colour word (or into itself where it has a colour).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class RadarSweep;

struct RampStop {
  double value = 0;
  int red = 0;
  int green = 0;
  int blue = 0;
};

// 0xAABBGGRR: the bytes in memory read red, green, blue, alpha. 0 is transparent.
constexpr std::uint32_t level2Color(int red, int green, int blue) {
  return 0xFF000000u | (std::uint32_t(blue) << 16) | (std::uint32_t(green) << 8) |
         std::uint32_t(red);
}

struct MomentPalette {
  std::string name;
  std::vector<RampStop> stops;
  double minimum = 0;
  std::string unit;

  // The palette of "REF", "VEL", "SW", "ZDR" or "RHO" (case-sensitive); none otherwise.
  static const MomentPalette* forMoment(std::string_view moment);

  std::uint32_t colorAt(double value) const;
  // One colour word per raw code: 65,536 entries for 16-bit words, else 256.
  std::vector<std::uint32_t> lookup(int wordSize, double offset, double scale) const;
  std::vector<std::uint32_t> lookupFor(const RadarSweep& sweep) const;
  // The code itself where the colour table has a colour, else 0.
  std::vector<std::uint32_t> codeLookupFor(const RadarSweep& sweep) const;
};
