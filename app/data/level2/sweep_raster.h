#pragma once
// One sweep drawn onto the Web Mercator grid of a map box, as palette colours or
// as raw gate codes, and the merge of two sites' code rasters into one picture.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/enum_table.h"
#include "core/time_point.h"
#include "data/level2/declutter.h"
#include "data/level2/sweep_geometry.h"

class RadarSweep;

// Degrees; travels between threads as [north, south, west, east].
struct SweepBox {
  double north = 0;
  double south = 0;
  double west = 0;
  double east = 0;
  bool operator==(const SweepBox&) const = default;
};

// Pixel bytes that a composite shares with its caller's reusable buffer.
using RasterBytes = std::shared_ptr<std::vector<std::uint8_t>>;

struct SweepRaster {
  // Row-major from the north-west corner: 4 bytes (R, G, B, A) per colour pixel,
  // one native-order 16-bit code per code pixel.
  RasterBytes pixels;
  int width = 0;
  int height = 0;
  double north = 0;
  double south = 0;
  double west = 0;
  double east = 0;
  std::string moment;
  double elevation = 0;
  std::string site;
  int filled = 0;
  std::optional<OvInstant> newest;
  bool holdsCodes = false;
  double scale = 0;
  double offset = 0;
  int bits = 8;
  double lat = 0;
  double lon = 0;
  std::optional<BeamProfile> beam;

  SweepBox box() const { return {north, south, west, east}; }
  // Throws std::logic_error on a colour raster.
  std::span<const std::uint16_t> codes() const;
  // The colour word at (row, column); for tests and probes.
  std::uint32_t wordAt(int row, int column) const;
};

enum class SweepCombine { strongest, nearest };
inline constexpr std::array<OvEnumName<SweepCombine>, 2> kSweepCombines{{
    {SweepCombine::strongest, "strongest"},
    {SweepCombine::nearest, "nearest"},
}};
constexpr const auto& ovEnumTable(SweepCombine) { return kSweepCombines; }
static_assert(ovEnumTableInOrder(kSweepCombines));
std::string toString(SweepCombine c);  // "SweepCombine." + name

std::pair<int, int> rasterSizeFor(const SweepBox& box, int budget);
SweepBox sweepDiscBox(double latitude, double longitude, double groundRange);
std::optional<SweepBox> sweepWindowFrame(const SweepBox& view);
SweepBox sweepWindowBox(const SweepBox& disc, const std::optional<SweepBox>& view);

// None without radar constants or for a moment without a palette.
std::optional<SweepRaster> rasteriseSweep(const RadarSweep& sweep, bool codes,
                                          const std::optional<SweepBox>& window,
                                          const std::optional<Declutter>& declutter,
                                          const MaskSweeps& masks, int sideBudget,
                                          const std::optional<SweepBox>& view);

// Merges code rasters of one geometry into colours, writing into `buffer` (kept by
// the caller from call to call; replaced when its size does not fit).
std::optional<SweepRaster> combineSweepRasters(const std::vector<SweepRaster>& rasters,
                                               RasterBytes& buffer, SweepCombine rule);
