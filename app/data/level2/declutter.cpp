/*
 * Decides which gates of a radar sweep are drawn, from thresholds on the sweep itself and on
 * companion RHO, ZDR and PHI sweeps. The GateFilter constructor turns thresholds into raw codes
 * and matches gates once, so binCodes and codeAt mostly compare integers. Codes 0 and 1 carry no
 * value throughout: such a gate is not drawn, and in a companion sweep it cannot reject anything.
 * Speckle removal is a separate pass over finished pixels, which GateFilter does not run.
 */
#include "data/level2/declutter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "data/level2/sweep_store.h"

// Lists the companion sweeps the settings need; dbz is absent because it tests the drawn sweep
// itself.
std::vector<std::string> Declutter::maskMoments() const {
  std::vector<std::string> out;
  if (cc) out.push_back("RHO");
  if (zdr) out.push_back("ZDR");
  if (sdPhi) out.push_back("PHI");
  return out;
}

namespace {

nlohmann::json opt(const std::optional<double>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json();
}

std::optional<double> readOpt(const nlohmann::json& v, const char* what) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_number())
    throw DeclutterTypeError(std::string("declutter ") + what + " is not a number");
  return v.get<double>();
}

// Shortest round-trip text with at least one decimal: 0.9, 4.0.
std::string decimalText(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, end);
  if (s.find_first_of(".eE") == std::string::npos && std::isfinite(v)) s += ".0";
  return s;
}

std::string optText(const std::optional<double>& v) { return v ? decimalText(*v) : "-"; }

}  // namespace

nlohmann::json Declutter::encode() const {
  return nlohmann::json::array({opt(cc), opt(dbz), keep, despeckle, opt(zdr), opt(sdPhi)});
}

// Reads the item order encode() writes. Arrays of four or five items are accepted with the missing
// trailing limits unset; a non-array gives none, while a wrong item type throws.
std::optional<Declutter> Declutter::decode(const nlohmann::json& value) {
  if (!value.is_array()) return std::nullopt;
  if (value.size() < 4) throw DeclutterTypeError("declutter settings need at least 4 items");
  Declutter d;
  d.cc = readOpt(value[0], "cc");
  d.dbz = readOpt(value[1], "dbz");
  if (!value[2].is_number()) throw DeclutterTypeError("declutter keep is not a number");
  d.keep = value[2].get<double>();
  if (!value[3].is_boolean()) throw DeclutterTypeError("declutter despeckle is not a bool");
  d.despeckle = value[3].get<bool>();
  d.zdr = value.size() >= 5 ? readOpt(value[4], "zdr") : std::nullopt;
  d.sdPhi = value.size() >= 6 ? readOpt(value[5], "sdPhi") : std::nullopt;
  return d;
}

std::string Declutter::toString() const {
  if (isOff()) return "Declutter.off";
  return "Declutter(cc>=" + optText(cc) + ", zdr<=" + optText(zdr) +
         ", sd(phi)<=" + optText(sdPhi) + ", dbz>=" + optText(dbz) +
         ", keep>=" + decimalText(keep) + ", despeckle: " + (despeckle ? "true" : "false") + ")";
}

std::size_t std::hash<Declutter>::operator()(const Declutter& d) const noexcept {
  std::size_t h = 0;
  // Mixing depends on order, so the same number set as cc or as zdr hashes differently.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  auto optHash = [](const std::optional<double>& v) {
    return v ? std::hash<double>{}(*v) : std::size_t(0x51ed27);
  };
  mix(optHash(d.cc));
  mix(optHash(d.zdr));
  mix(optHash(d.sdPhi));
  mix(optHash(d.dbz));
  mix(std::hash<double>{}(d.keep));
  mix(std::hash<bool>{}(d.despeckle));
  return h;
}

// Returns one byte per gate, bin after bin: 0 where the phase varies by more than maxSd around the
// gate, otherwise 1. The window reaches four gates to each side and is cut short at the ends of
// the bin. Gates without a phase stay 1.
std::vector<std::uint8_t> phaseTextureMask(const RadarSweep& phi, double maxSd) {
  const int n = std::max(phi.gates, 0);
  std::vector<std::uint8_t> mask(std::size_t(n) * kSweepBins, 1);
  if (phi.scale == 0 || n == 0) return mask;
  // Comparing variance with the squared limit spares a square root per gate.
  const double limit = maxSd * maxSd;
  std::vector<double> phase(static_cast<std::size_t>(n));
  std::vector<std::uint8_t> has(static_cast<std::size_t>(n));
  for (int b = 0; b < kSweepBins; ++b) {
    if (sweepBinEmpty(phi, b)) continue;  // no phase: every gate kept
    for (int g = 0; g < n; ++g) {
      const int c = sweepCode(phi, b, g);
      has[std::size_t(g)] = c > 1;
      phase[std::size_t(g)] = c > 1 ? (c - phi.offset) / phi.scale : 0;
    }
    for (int j = 0; j < n; ++j) {
      if (!has[std::size_t(j)]) continue;
      const double p = phase[std::size_t(j)];
      int k = 0;
      double sum = 0, sum2 = 0;
      for (int l = std::max(j - 4, 0); l <= std::min(j + 4, n - 1); ++l) {
        if (!has[std::size_t(l)]) continue;
        double d = phase[std::size_t(l)] - p;
        // Differences are taken the short way round the circle: from 359 to 1 degrees d is -358,
        // rounds to -1 turn, and becomes 2. Without this, phases straddling north would look
        // noisy.
        d -= 360.0 * std::round(d / 360.0);
        if (d > 180) d -= 360;
        if (d < -180) d += 360;
        ++k;
        sum += d;
        sum2 += d * d;
      }
      // The centre gate counts itself, so at least three neighbours with a phase are needed; with
      // fewer the gate is kept.
      if (k >= 4) {
        const double mean = sum / k;
        if (sum2 / k - mean * mean > limit)
          mask[std::size_t(b) * std::size_t(n) + std::size_t(j)] = 0;
      }
    }
  }
  return mask;
}

// Clears each nonzero pixel with fewer than two nonzero pixels among its eight neighbours, so an
// isolated pair vanishes too. Border pixels are never cleared, though they count as neighbours.
void despeckleTexture(std::uint32_t* words, int width, int height) {
  if (width < 3 || height < 3) return;
  // Neighbours are read from a copy; testing the array being changed would let one removal trigger
  // the next and make the result depend on scan order.
  const std::vector<std::uint32_t> copy(words, words + std::size_t(width) * std::size_t(height));
  for (int y = 1; y < height - 1; ++y) {
    for (int x = 1; x < width - 1; ++x) {
      const std::size_t at = std::size_t(y) * std::size_t(width) + std::size_t(x);
      if (copy[at] == 0) continue;
      int count = 0;
      for (int dy = -1; dy <= 1 && count < 2; ++dy)
        for (int dx = -1; dx <= 1 && count < 2; ++dx) {
          if (dx == 0 && dy == 0) continue;
          if (copy[std::size_t(y + dy) * std::size_t(width) + std::size_t(x + dx)] != 0) ++count;
        }
      if (count < 2) words[at] = 0;
    }
  }
}

// Finds the companion sweep and maps each drawn gate to the companion gate at the same centre,
// since gate spacing may differ. A null sweep in the result means its test is skipped. The result
// keeps the sweep's address, so the sweep must outlive the filter.
GateFilter::Mask GateFilter::maskFor(const RadarSweep& drawn, const GateLookup& lookup,
                                     const MaskSweeps& masks, const std::string& moment) {
  Mask m;
  const auto it = masks.find(moment);
  if (it == masks.end() || !it->second) return m;
  const RadarSweep& s = *it->second;
  if (s.moment != moment) return m;
  // A different cut is accepted within 0.1 of the elevation; the negated comparison also rejects
  // NaN.
  if (s.cut != drawn.cut && !(std::abs(s.elevation - drawn.elevation) <= 0.1)) return m;
  m.sweep = &s;
  const GateLookup own = GateLookup::build(s);
  m.gateFor.resize(lookup.centres.size());
  for (std::size_t g = 0; g < lookup.centres.size(); ++g)
    m.gateFor[g] = own.gateOf(lookup.centres[g]);
  return m;
}

GateFilter::GateFilter(const RadarSweep& sweep, const GateLookup& lookup,
                       const std::optional<Declutter>& settings, const MaskSweeps& masks)
    : _sweep(sweep) {
  if (!settings || settings->isOff()) return;
  _active = true;
  const Declutter& d = *settings;
  const bool ref = sweep.moment == "REF";
  // Lower limits round up, so that with a positive scale a code below the result is a value below
  // the limit. With scale 2 and offset 66, 10.2 gives 86.4 and so 87: code 86 (10.0) falls below
  // it, code 87 (10.5) does not.
  if (ref && d.dbz) _lowest = (long long)std::ceil(*d.dbz * sweep.scale + sweep.offset);
  // An infinite or NaN keep has no integer form, so the conversion is skipped and _keep stays at
  // its initial value.
  if (ref && std::isfinite(d.keep))
    _keep = (long long)std::ceil(d.keep * sweep.scale + sweep.offset);
  if (d.cc) {
    _rho = maskFor(sweep, lookup, masks, "RHO");
    if (_rho.sweep) _rhoCode = (long long)std::ceil(*d.cc * _rho.sweep->scale + _rho.sweep->offset);
  }
  if (d.zdr) {
    _zdr = maskFor(sweep, lookup, masks, "ZDR");
    // An upper limit rounds down instead: with scale 16 and offset 128, 2.1 gives 161.6 and so
    // 161, and code 162 (2.125) is rejected.
    if (_zdr.sweep)
      _zdrCode = (long long)std::floor(*d.zdr * _zdr.sweep->scale + _zdr.sweep->offset);
  }
  if (d.sdPhi) {
    _phi = maskFor(sweep, lookup, masks, "PHI");
    if (_phi.sweep) _phiKeep = phaseTextureMask(*_phi.sweep, *d.sdPhi);
  }
}

namespace {

// The codes of one bin of a sweep, read in place; empty where the sweep holds
// too few bytes.
struct BinRow {
  const std::uint8_t* at = nullptr;
  int width = 1;
  int operator[](std::size_t g) const {
    return width == 1 ? at[g] : int(at[2 * g]) << 8 | at[2 * g + 1];
  }
};

BinRow binRow(const RadarSweep& s, int bin) {
  const std::size_t n = std::size_t(std::max(s.gates, 0)), width = std::size_t(s.bytesPerGate);
  // Checking that the whole row fits here lets the gate loops read without further checks.
  if ((width != 1 && width != 2) || s.codes.size() < (std::size_t(bin) + 1) * n * width) return {};
  return {s.codes.data() + std::size_t(bin) * n * width, int(width)};
}

}  // namespace

// Writes one code per gate, 0 for a dropped one; `out` must have room for all the sweep's gates.
// Its tests must stay in step with codeAt.
void GateFilter::binCodes(int bin, std::uint16_t* out) const {
  const std::size_t n = std::size_t(std::max(_sweep.gates, 0));
  const BinRow own = binRow(_sweep, bin);
  if (!own.at) {
    std::fill(out, out + n, 0);
    return;
  }
  if (!_active) {
    for (std::size_t g = 0; g < n; ++g) {
      const int c = own[g];
      out[g] = c > 1 ? std::uint16_t(c) : 0;
    }
    return;
  }
  const BinRow rho = _rho.sweep ? binRow(*_rho.sweep, bin) : BinRow{};
  const BinRow zdr = _zdr.sweep ? binRow(*_zdr.sweep, bin) : BinRow{};
  const std::uint8_t* phi =
      _phi.sweep ? _phiKeep.data() + std::size_t(bin) * std::size_t(_phi.sweep->gates) : nullptr;
  for (std::size_t g = 0; g < n; ++g) {
    const int c = own[g];
    bool kept = c > 1;
    // A code at or above _keep skips every test, including the companion ones, so strong echo
    // survives a poor correlation.
    if (kept && c < _keep) {
      if (c < _lowest) {
        kept = false;
      } else {
        if (rho.at && g < _rho.gateFor.size()) {
          const int mg = _rho.gateFor[g];
          // A negative index means the companion sweep has no gate there, which leaves the drawn
          // gate kept.
          if (mg >= 0) {
            const int m = rho[std::size_t(mg)];
            if (m > 1 && m < _rhoCode) kept = false;
          }
        }
        if (zdr.at && g < _zdr.gateFor.size()) {
          const int mg = _zdr.gateFor[g];
          if (mg >= 0) {
            const int m = zdr[std::size_t(mg)];
            if (m > 1 && m > _zdrCode) kept = false;
          }
        }
        if (phi && g < _phi.gateFor.size()) {
          const int mg = _phi.gateFor[g];
          if (mg >= 0 && phi[mg] == 0) kept = false;
        }
      }
    }
    out[g] = kept ? std::uint16_t(c) : 0;
  }
}

// Makes binCodes' decision for a single gate, returning -1 where that writes 0. The tests can only
// reject, so the first failure settles it and their order does not affect the result.
int GateFilter::codeAt(int bin, int gate) const {
  const int c = sweepCode(_sweep, bin, gate);
  if (c <= 1) return -1;
  if (!_active) return c;
  if (c >= _keep) return c;
  if (c < _lowest) return -1;
  const std::size_t g = std::size_t(gate);
  if (_rho.sweep && g < _rho.gateFor.size()) {
    const int mg = _rho.gateFor[g];
    if (mg >= 0) {
      const int m = sweepCode(*_rho.sweep, bin, mg);
      if (m > 1 && m < _rhoCode) return -1;
    }
  }
  if (_zdr.sweep && g < _zdr.gateFor.size()) {
    const int mg = _zdr.gateFor[g];
    if (mg >= 0) {
      const int m = sweepCode(*_zdr.sweep, bin, mg);
      if (m > 1 && m > _zdrCode) return -1;
    }
  }
  if (_phi.sweep && g < _phi.gateFor.size()) {
    const int mg = _phi.gateFor[g];
    if (mg >= 0 &&
        _phiKeep[std::size_t(bin) * std::size_t(_phi.sweep->gates) + std::size_t(mg)] == 0)
      return -1;
  }
  return c;
}
