/*
 * Builds the input of the store tests in memory. A test describes a radial in a RadialSpec,
 * makeRadial turns it into a Radial whose moments view one shared static byte table, and chunkOf
 * wraps radials with an optional pattern and volume header for SweepStore::ingest. Radial and
 * header times count from the same fixed instant, so a test can order them by plain second
 * offsets.
 */
#pragma once
// Hand-built radials, patterns and decoded chunks for the sweep store and
// volume grading tests.

#include <chrono>
#include <string>
#include <vector>

#include "data/level2/sweep_store.h"
#include "data/level2/vcp.h"

inline OvInstant at(int seconds) {
  return OvInstant(std::chrono::seconds(1'700'000'000 + seconds));
}

// Gate words every test radial views: 0x11, 0x12, ...
inline const std::vector<std::uint8_t>& gateWords() {
  // Static because the radials hold spans into it, not copies. Values wrap at a byte: index 239
  // gives 0x11 + 239 = 256, stored as 0.
  static const std::vector<std::uint8_t> words = [] {
    std::vector<std::uint8_t> w(4096);
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = std::uint8_t(0x11 + i);
    return w;
  }();
  return words;
}

// Tests fill this by position, as in {1, 0.5, 30, 0.5, 100}, so reordering the fields would
// silently change their meaning.
struct RadialSpec {
  int cut = 1;
  double elevation = 0.5;
  double azimuth = 0;
  double spacing = 1.0;
  int seconds = 0;
  std::vector<std::string> moments = {"REF"};
  int gates = 8;
  int wordSize = 8;
  int firstGate = 2000;
};

inline Radial makeRadial(const RadialSpec& s) {
  Radial r;
  r.azimuth = s.azimuth;
  r.elevation = s.elevation;
  r.elevationNumber = s.cut;
  r.spacing = s.spacing;
  r.time = at(s.seconds);
  r.constants = RadarConstants{41.0, -88.0, 200, 20, 25.0};
  for (const std::string& m : s.moments) {
    MomentBlock b;
    b.name = m;
    b.gates = s.gates;
    b.firstGate = s.firstGate;
    b.gateSpacing = 250;
    b.wordSize = s.wordSize;
    b.scale = 2;
    b.offset = 66;
    // Gates times bytes per gate must stay within the 4096 bytes of the table, since first() does
    // not check it. All moments of a radial view the same bytes.
    b.data =
        std::span<const std::uint8_t>(gateWords()).first(std::size_t(s.gates) * (s.wordSize / 8));
    r.moments.push_back(b);
  }
  return r;
}

// A whole sweep of one cut: `count` radials of `spacing` degrees from 0.
inline std::vector<Radial> sweepOf(int cut, double elevation, int count, double spacing = 1.0,
                                   int seconds = 0, std::vector<std::string> moments = {"REF"}) {
  std::vector<Radial> out;
  for (int i = 0; i < count; ++i)
    out.push_back(makeRadial({cut, elevation, i * spacing, spacing, seconds, moments}));
  return out;
}

// A pattern from (elevation, waveform) pairs, repeats labelled.
inline VolumeCoveragePattern pattern(int number, std::vector<std::pair<double, VcpWaveform>> cuts,
                                     bool dualPol = false) {
  std::vector<RawCut> raw;
  // Cuts are numbered from 1 in list order, and a supplementalOf refers to these numbers.
  for (std::size_t i = 0; i < cuts.size(); ++i)
    raw.push_back({int(i) + 1, cuts[i].first, cuts[i].second, dualPol});
  return {number, VolumeCoveragePattern::markSupplemental(raw)};
}

inline VolumeCoveragePattern uniformPattern(int number, int cuts, double step = 1.0) {
  std::vector<std::pair<double, VcpWaveform>> list;
  for (int i = 0; i < cuts; ++i)
    list.push_back({0.5 + i * step, VcpWaveform::contiguousDopplerWithoutAmbiguityResolution});
  return pattern(number, list);
}

inline DecodedChunk chunkOf(std::vector<Radial> radials,
                            std::optional<VolumeCoveragePattern> vcp = std::nullopt,
                            std::optional<VolumeHeader> header = std::nullopt, bool ended = false) {
  DecodedChunk d;
  // Must run before the radials are moved out on the next step.
  for (const Radial& r : radials) d.elevationNumbers.insert(r.elevationNumber);
  d.radials = std::move(radials);
  d.vcp = std::move(vcp);
  d.header = std::move(header);
  d.ended = ended;
  return d;
}

inline VolumeHeader header(const std::string& id, int seconds, const std::string& icao = "KTST") {
  return VolumeHeader{id, icao, at(seconds)};
}

inline SweepKeys keysFor(std::vector<int> cuts, std::vector<std::string> moments) {
  SweepKeys keys;
  for (int c : cuts)
    for (const auto& m : moments) keys.insert({c, m});
  return keys;
}

// Both ends are included; from above to gives an empty list.
inline std::vector<int> range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}
