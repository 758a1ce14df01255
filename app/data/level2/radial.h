#pragma once
// One message 31 radial: its angles, time, radar constants and the moment
// blocks the caller wants, viewing the inflated chunk bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/level2/archive2.h"

// A set of moment names ("REF", "VEL", ...), searchable by string_view.
using MomentNames = std::set<std::string, std::less<>>;

// More gates than any radar sends; a block claiming more is damaged.
inline constexpr int kMaxGates = 4096;

struct MomentBlock {
  std::string name;  // trimmed, e.g. "SW"
  int gates = 0;
  int firstGate = 0;    // metres to the first gate centre
  int gateSpacing = 0;  // metres between gate centres
  int wordSize = 8;     // 8 or 16
  double scale = 0;
  double offset = 0;
  std::span<const std::uint8_t> data;  // gates words, 16-bit ones big-endian
};

struct RadarConstants {
  double latitude = 0;
  double longitude = 0;
  int siteHeight = 0;      // metres above sea level
  int feedhornHeight = 0;  // metres above the site
  double nyquist = 0;      // m/s, 0 without a radial block
  bool operator==(const RadarConstants&) const = default;
};

struct Radial {
  double azimuth = 0;
  double elevation = 0;
  int elevationNumber = 0;
  double spacing = 1.0;  // degrees: 0.5 or 1.0
  OvInstant time;
  std::vector<MomentBlock> moments;  // block order, one per name
  std::optional<RadarConstants> constants;

  const MomentBlock* moment(std::string_view name) const;
};

// Decodes the message 31 whose body starts at bodyOffset. Gives none for
// short or odd data; throws std::range_error only for an impossible date.
std::optional<Radial> decodeMessage31(std::span<const std::uint8_t> buffer, std::size_t bodyOffset,
                                      const MomentNames& wanted);

// The value of a raw gate word: none for codes 0 (below threshold) and 1
// (range folded) and for a zero scale.
std::optional<double> momentValue(unsigned code, double scale, double offset);
