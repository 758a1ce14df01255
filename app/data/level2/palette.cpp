/*
 * Turns raw gate codes into packed colour words through fixed colour ramps, one per radar moment.
 * A caller picks a ramp by moment name, then builds a table from a sweep's word size, offset and
 * scale, so colouring a gate is one array read. The table builder converts each code to a physical
 * value and asks the ramp for its colour; an entry of 0 means the gate stays transparent.
 */
#include "data/level2/palette.h"

#include <cmath>

#include "data/level2/sweep_store.h"

namespace {

// The three colour lists are read at the positions of `values`, so each must be at least as long.
// Values must ascend, because colorAt settles on the first stop that is not below its input.
MomentPalette makePalette(std::string name, double minimum, std::string unit,
                          std::vector<double> values, std::vector<int> red, std::vector<int> green,
                          std::vector<int> blue) {
  MomentPalette p{std::move(name), {}, minimum, std::move(unit)};
  for (std::size_t i = 0; i < values.size(); ++i)
    p.stops.push_back({values[i], red[i], green[i], blue[i]});
  return p;
}

const std::vector<MomentPalette>& palettes() {
  // Built once, on first use; forMoment hands out pointers into this vector, so it must not change
  // afterwards.
  static const std::vector<MomentPalette> all = {
      makePalette("REF", 5, "dBZ", {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75},
                  {4, 1, 3, 2, 1, 0, 253, 229, 253, 253, 212, 188, 248, 152, 253},
                  {233, 159, 0, 253, 197, 142, 248, 188, 149, 0, 0, 0, 0, 84, 253},
                  {231, 244, 244, 2, 1, 0, 2, 0, 0, 0, 0, 0, 253, 198, 253}),
      makePalette("VEL", -999, "m/s", {-40, -30, -20, -10, -2, 0, 2, 10, 20, 30, 40},
                  {0, 0, 0, 0, 16, 48, 80, 144, 192, 224, 255},
                  {255, 224, 192, 144, 80, 48, 16, 0, 0, 0, 0},
                  {255, 0, 0, 0, 16, 48, 16, 0, 0, 0, 255}),
      makePalette("SW", 0, "m/s", {0, 2, 4, 6, 10, 15}, {32, 0, 224, 224, 224, 253},
                  {32, 128, 224, 96, 0, 253}, {32, 0, 0, 0, 0, 253}),
      makePalette("ZDR", -4, "dB", {-4, -1, 0, 0.5, 1.5, 3, 5, 8},
                  {96, 0, 48, 0, 224, 224, 224, 253}, {0, 0, 48, 144, 224, 128, 0, 253},
                  {96, 192, 48, 0, 0, 0, 0, 253}),
      makePalette("RHO", 0.2, "", {0.2, 0.45, 0.65, 0.8, 0.9, 0.95, 0.97, 1.0},
                  {48, 0, 0, 0, 224, 224, 224, 253}, {48, 0, 192, 192, 224, 128, 0, 253},
                  {48, 192, 192, 0, 0, 0, 0, 253}),
  };
  return all;
}

std::uint32_t stopColor(const RampStop& s) { return level2Color(s.red, s.green, s.blue); }

}  // namespace

const MomentPalette* MomentPalette::forMoment(std::string_view moment) {
  for (const MomentPalette& p : palettes())
    if (p.name == moment) return &p;
  return nullptr;
}

std::uint32_t MomentPalette::colorAt(double value) const {
  if (stops.empty() || std::isnan(value)) return 0;
  if (value <= stops.front().value) return stopColor(stops.front());
  for (std::size_t i = 1; i < stops.size(); ++i) {
    const RampStop& s1 = stops[i];
    if (s1.value < value) continue;
    const RampStop& s0 = stops[i - 1];
    const double t = s1.value == s0.value ? 0 : (value - s0.value) / (s1.value - s0.value);
    auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return level2Color(mix(s0.red, s1.red), mix(s0.green, s1.green), mix(s0.blue, s1.blue));
  }
  return stopColor(stops.back());
}

std::vector<std::uint32_t> MomentPalette::lookup(int wordSize, double offset, double scale) const {
  std::vector<std::uint32_t> table(wordSize == 16 ? 65536 : 256, 0u);
  if (scale == 0) return table;
  // Codes 0 and 1 are not measurements and keep 0. With offset 66 and scale 2, code 75 is 4.5,
  // below REF's minimum of 5, and stays transparent; code 76 is 5.0 and gets a colour. Without the
  // minimum test colorAt would clamp 4.5 to the first stop.
  for (std::size_t c = 2; c < table.size(); ++c) {
    const double value = (double(c) - offset) / scale;
    if (value >= minimum) table[c] = colorAt(value);
  }
  return table;
}

std::vector<std::uint32_t> MomentPalette::lookupFor(const RadarSweep& sweep) const {
  return lookup(sweep.wordSize, sweep.offset, sweep.scale);
}

std::vector<std::uint32_t> MomentPalette::codeLookupFor(const RadarSweep& sweep) const {
  std::vector<std::uint32_t> table = lookupFor(sweep);
  // Every colour has alpha 255, so even black differs from 0 and the test finds just the codes
  // without a colour.
  for (std::size_t c = 0; c < table.size(); ++c) table[c] = table[c] != 0 ? std::uint32_t(c) : 0u;
  return table;
}
