#pragma once
// Echo-filter settings of a render and the gate filter built from them: weak
// reflectivity, low correlation, extreme differential reflectivity, noisy
// differential phase, and isolated pixels of the finished raster.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/level2/sweep_geometry.h"

class RadarSweep;

struct Declutter {
  std::optional<double> cc;
  std::optional<double> zdr;
  std::optional<double> sdPhi;
  std::optional<double> dbz;
  double keep = 35.0;
  bool despeckle = false;

  // The settings every render of the radar map asks for.
  static Declutter defaults() { return Declutter{0.9, 4.0, std::nullopt, 10.0, 35.0, false}; }

  bool isOff() const { return !cc && !zdr && !sdPhi && !dbz && !despeckle; }
  // "RHO", "ZDR", "PHI" in that order, as the tests in force need them.
  std::vector<std::string> maskMoments() const;
  // [cc, dbz, keep, despeckle, zdr, sdPhi], unset as null.
  nlohmann::json encode() const;
  // None unless a list; an item of the wrong kind throws DeclutterTypeError.
  static std::optional<Declutter> decode(const nlohmann::json& value);
  std::string toString() const;
  bool operator==(const Declutter&) const = default;
};

class DeclutterTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

template <>
struct std::hash<Declutter> {
  std::size_t operator()(const Declutter& d) const noexcept;
};

using MaskSweeps = std::map<std::string, const RadarSweep*>;

// One byte per gate per bin (bin-major): 1 kept, 0 where the phase is too noisy.
std::vector<std::uint8_t> phaseTextureMask(const RadarSweep& phi, double maxSd);
// Clears, in place, non-border pixels with fewer than two non-zero neighbours.
void despeckleTexture(std::uint32_t* words, int width, int height);

// The settings turned into raw-code tests for one drawn sweep.
class GateFilter {
 public:
  // Settings that are none or off give an inactive filter that reads codes unchanged.
  GateFilter(const RadarSweep& sweep, const GateLookup& lookup,
             const std::optional<Declutter>& settings, const MaskSweeps& masks);

  bool active() const { return _active; }
  // The code at (bin, gate) after the filter, or -1 for no data or removed.
  int codeAt(int bin, int gate) const;
  // codeAt for every gate of a bin at once, with 0 for -1 (and for codes 0 and 1):
  // the rasteriser's grid, a row at a time.
  void binCodes(int bin, std::uint16_t* out) const;

 private:
  struct Mask {
    const RadarSweep* sweep = nullptr;
    std::vector<int> gateFor;  // drawn gate -> mask gate or -1
  };
  static Mask maskFor(const RadarSweep& drawn, const GateLookup& lookup, const MaskSweeps& masks,
                      const std::string& moment);

  const RadarSweep& _sweep;
  bool _active = false;
  long long _lowest = 0;
  long long _keep = 1LL << 30;
  long long _rhoCode = 0;
  long long _zdrCode = 0;
  Mask _rho, _zdr, _phi;
  std::vector<std::uint8_t> _phiKeep;
};
