#pragma once
// The volume coverage pattern of message 5, with repeated cuts labelled as
// supplemental, and the chunk decoder that gathers a chunk's radials.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/enum_table.h"
#include "data/level2/archive2.h"
#include "data/level2/radial.h"

enum class VcpWaveform {
  contiguousSurveillance,
  contiguousDopplerWithAmbiguityResolution,
  contiguousDopplerWithoutAmbiguityResolution,
  batch,
  staggeredPulsePair,
};

struct VcpWaveformEntry {
  VcpWaveform value;
  std::string_view name;
  int code;
};
inline constexpr std::array<VcpWaveformEntry, 5> kVcpWaveforms{{
    {VcpWaveform::contiguousSurveillance, "contiguousSurveillance", 1},
    {VcpWaveform::contiguousDopplerWithAmbiguityResolution,
     "contiguousDopplerWithAmbiguityResolution", 2},
    {VcpWaveform::contiguousDopplerWithoutAmbiguityResolution,
     "contiguousDopplerWithoutAmbiguityResolution", 3},
    {VcpWaveform::batch, "batch", 4},
    {VcpWaveform::staggeredPulsePair, "staggeredPulsePair", 5},
}};
constexpr const auto& ovEnumTable(VcpWaveform) { return kVcpWaveforms; }
static_assert(ovEnumTableInOrder(kVcpWaveforms));
int waveformCode(VcpWaveform w);
std::optional<VcpWaveform> vcpWaveformFromCode(int code);
std::string toString(VcpWaveform w);  // "VcpWaveform." + name

// A cut as read, before repeats are labelled.
struct RawCut {
  int number = 0;
  double elevation = 0;
  VcpWaveform waveform = VcpWaveform::contiguousSurveillance;
  bool dualPol = false;
};

struct VcpCut {
  int number = 0;
  double elevation = 0;
  VcpWaveform waveform = VcpWaveform::contiguousSurveillance;
  bool dualPol = false;
  std::optional<int> supplementalOf;

  std::string toString() const;
  bool operator==(const VcpCut&) const = default;
};

struct VolumeCoveragePattern {
  int number = 0;
  std::vector<VcpCut> cuts;

  const VcpCut* cut(int number) const;
  bool sameShape(const VolumeCoveragePattern& other) const;
  std::vector<VcpCut> supplementalCuts() const;
  std::string toString() const;
  bool operator==(const VolumeCoveragePattern&) const = default;

  // Message 5 body at bodyOffset; none for short or odd data.
  static std::optional<VolumeCoveragePattern> parseAt(std::span<const std::uint8_t> buffer,
                                                      std::size_t bodyOffset);
  static std::optional<RawCut> parseCut(std::span<const std::uint8_t> buffer, std::size_t offset,
                                        int number);
  static std::vector<VcpCut> markSupplemental(const std::vector<RawCut>& cuts);
};

// What one chunk yields. The radials view `bytes`, so the chunk moves but is
// never copied.
struct DecodedChunk {
  InflatedBytes bytes;
  std::vector<Radial> radials;
  std::optional<VolumeHeader> header;
  bool ended = false;
  std::optional<VolumeCoveragePattern> vcp;
  std::set<int> elevationNumbers;  // of every message 31, decoded or not
};

// Walks the frames, decodes every message 31 for the wanted moments and the
// first usable message 5. Throws only std::range_error for impossible dates.
DecodedChunk decodeBody(InflatedChunk chunk, const MomentNames& wanted);
