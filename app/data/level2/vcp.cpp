/*
 * Turns a chunk's inflated bytes into radials plus the coverage pattern they were flown under.
 * decodeBody walks the message frames twice, first to size the radial list and then to decode, and
 * hands message 5 bodies to VolumeCoveragePattern::parseAt. That reads each cut through parseCut
 * and passes the raw list to markSupplemental, which links a return to an earlier angle to the cut
 * it repeats. A malformed pattern yields none rather than a partial one, and the radials are still
 * decoded.
 */
#include "data/level2/vcp.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "data/level2/big_endian.h"
#include "data/level2/page_memory.h"

namespace {

// Cuts this close in elevation are the same angle flown again.
constexpr double kSameElevation = 0.05;

// Two decimals, for display only: 0.483 gives "0.48".
std::string fixed2(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

int waveformCode(VcpWaveform w) { return ovEnumEntry(w).code; }
// A code outside the table, such as 0, gives none, which makes parseCut refuse the cut.
std::optional<VcpWaveform> vcpWaveformFromCode(int code) {
  for (const auto& e : kVcpWaveforms)
    if (e.code == code) return e.value;
  return std::nullopt;
}
std::string toString(VcpWaveform w) { return "VcpWaveform." + std::string(name(w)); }

std::string VcpCut::toString() const {
  std::string s = "VcpCut(" + std::to_string(number) + ", " + fixed2(elevation) + " deg, " +
                  std::string(name(waveform));
  if (supplementalOf) s += ", supplemental of " + std::to_string(*supplementalOf);
  return s + ")";
}

// Looks up by cut number, not index. The pointer goes into `cuts`, so it lasts only while that
// vector is unchanged.
const VcpCut* VolumeCoveragePattern::cut(int n) const {
  for (const VcpCut& c : cuts)
    if (c.number == n) return &c;
  return nullptr;
}

// Looser than ==: cuts are paired by position and may differ by kSameElevation, while dualPol and
// supplementalOf are ignored.
bool VolumeCoveragePattern::sameShape(const VolumeCoveragePattern& other) const {
  if (number != other.number || cuts.size() != other.cuts.size()) return false;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    if (std::abs(cuts[i].elevation - other.cuts[i].elevation) > kSameElevation) return false;
    if (cuts[i].waveform != other.cuts[i].waveform) return false;
  }
  return true;
}

std::vector<VcpCut> VolumeCoveragePattern::supplementalCuts() const {
  std::vector<VcpCut> out;
  for (const VcpCut& c : cuts)
    if (c.supplementalOf) out.push_back(c);
  return out;
}

std::string VolumeCoveragePattern::toString() const {
  return "VCP " + std::to_string(number) + ", " + std::to_string(cuts.size()) + " cuts, " +
         std::to_string(supplementalCuts().size()) + " supplemental";
}

std::optional<VolumeCoveragePattern> VolumeCoveragePattern::parseAt(
    std::span<const std::uint8_t> buffer, std::size_t bodyOffset) {
  const std::uint64_t L = buffer.size();
  const std::uint64_t B = bodyOffset;
  // Subtracting after the B > L test keeps a huge offset from wrapping the sum, here and in the
  // bounds check below.
  if (B > L || L - B < 22) return std::nullopt;
  const std::uint8_t* body = buffer.data() + B;
  const std::uint64_t size = be::u16(body);
  const int number = be::u16(body + 4);
  const std::uint64_t count = be::u16(body + 6);
  // The size field counts two-byte halfwords. Three cuts need 22 + 46 * 3 = 160 bytes, so size
  // must be at least 80 and the buffer must hold those 160 bytes too.
  if (count == 0 || count > 32 || size * 2 < 22 + 46 * count || B + 22 + 46 * count > L)
    return std::nullopt;
  std::vector<RawCut> raw;
  raw.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    // Cuts are numbered from 1 by position. One unreadable cut rejects the whole pattern.
    auto cut = parseCut(buffer, static_cast<std::size_t>(B + 22 + 46 * i), static_cast<int>(i + 1));
    if (!cut) return std::nullopt;
    raw.push_back(*cut);
  }
  return VolumeCoveragePattern{number, markSupplemental(raw)};
}

std::optional<RawCut> VolumeCoveragePattern::parseCut(std::span<const std::uint8_t> buffer,
                                                      std::size_t offset, int number) {
  if (offset > buffer.size() || buffer.size() - offset < 46) return std::nullopt;
  const std::uint8_t* p = buffer.data() + offset;
  auto waveform = vcpWaveformFromCode(p[3]);
  if (!waveform) return std::nullopt;
  // The angle is a 16-bit fraction of a circle, 360 / 65536 degrees a step. Values past 180 are
  // negative: 65500 reads as 359.80, so -0.20.
  double elevation = be::u16(p) * 0.0054931640625;
  if (elevation > 180) elevation -= 360;
  if (elevation < -5 || elevation > 70) return std::nullopt;
  return RawCut{number, elevation, *waveform, (p[4] & 0x08) != 0};
}

std::vector<VcpCut> VolumeCoveragePattern::markSupplemental(const std::vector<RawCut>& cuts) {
  // Runs of cuts at one elevation (split cuts share an angle).
  std::vector<std::vector<std::size_t>> runs;
  // Each cut is compared with the first of its run, not the previous one, so small steps cannot
  // drift a run away from its angle.
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    if (runs.empty() ||
        std::abs(cuts[i].elevation - cuts[runs.back().front()].elevation) > kSameElevation)
      runs.push_back({});
    runs.back().push_back(i);
  }
  std::vector<VcpCut> out;
  out.reserve(cuts.size());
  for (const RawCut& c : cuts) out.push_back({c.number, c.elevation, c.waveform, c.dualPol, {}});
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const double first = cuts[runs[r].front()].elevation;
    const std::vector<std::size_t>* base = nullptr;
    // Searching from the start ties a third visit to the same angle to the first run, not to the
    // second.
    for (std::size_t e = 0; e < r; ++e) {
      if (std::abs(cuts[runs[e].front()].elevation - first) <= kSameElevation) {
        base = &runs[e];
        break;
      }
    }
    if (!base) continue;
    // Prefers the base cut with the same waveform, else the one at the same place in its run, else
    // the last. With angles 0.5, 0.5, 0.9, 0.5 and waveforms 1, 2, 4, 2, cut 4 becomes
    // supplemental of cut 2.
    for (std::size_t k = 0; k < runs[r].size(); ++k) {
      const RawCut& cut = cuts[runs[r][k]];
      std::optional<std::size_t> pick;
      for (std::size_t b : *base) {
        if (cuts[b].waveform == cut.waveform) {
          pick = b;
          break;
        }
      }
      if (!pick) pick = k < base->size() ? (*base)[k] : base->back();
      out[runs[r][k]].supplementalOf = cuts[*pick].number;
    }
  }
  return out;
}

DecodedChunk decodeBody(InflatedChunk chunk, const MomentNames& wanted) {
  DecodedChunk out;
  out.bytes = std::move(chunk.bytes);
  out.header = std::move(chunk.header);
  out.ended = chunk.ended;
  // Taken only after the move into `out`, as the radials will point into these bytes.
  const std::span<const std::uint8_t> bytes(out.bytes);
  // The radials are decoded in place in a list sized once: a first walk over the
  // frame headers counts them.
  std::size_t frames = 0;
  // Stops at the first incomplete frame just as the decoding walk does, so the count covers every
  // emplace_back below and the list never reallocates.
  for (MessageWalk count(bytes); auto span = count.next();) {
    if (!span->complete) break;
    frames += span->type == 31;
  }
  out.radials.reserve(frames);
  // A whole volume's list is megabytes: resident in one call rather than a
  // fault per page as the radials land.
  if (frames * sizeof(Radial) >= kHugePageBytes)
    makeResident(out.radials.data(), frames * sizeof(Radial));
  MomentFilter filter(wanted);
  MessageWalk walk(bytes);
  while (auto span = walk.next()) {
    if (!span->complete) break;
    if (span->type == 5) {
      // A message 5 that fails to parse leaves this empty, so a later one still gets its turn.
      if (!out.vcp) out.vcp = VolumeCoveragePattern::parseAt(bytes, span->bodyOffset);
    } else if (span->type == 31) {
      // Recorded before decoding, so a radial that is then dropped still shows its cut. Byte 22
      // needs a body of at least 23 bytes.
      if (span->bodyOffset + 23 <= bytes.size())
        out.elevationNumbers.insert(bytes[span->bodyOffset + 22]);
      Radial& radial = out.radials.emplace_back();
      if (!decodeMessage31Into(radial, bytes, span->bodyOffset, filter)) out.radials.pop_back();
    }
  }
  return out;
}
