#include "widgets/place_ring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr double kMetresPerMile = 1609.344;
// Metres per pixel of Web Mercator at zoom 0 on the equator.
constexpr double kGroundResolution = 156543.03392;
constexpr double kMinZoom = 4;
constexpr double kMaxZoom = 13;
constexpr int kRingSteps = 64;

// A radius of 0 or less (as the account may hold) would make the zoom infinite.
double ringMetres(int radiusMi) { return std::max(radiusMi, 1) * kMetresPerMile; }
}  // namespace

double _zoomFor(double side, double latDeg, int radiusMi) {
  const double z = std::log2(std::cos(latDeg * std::numbers::pi / 180) * kGroundResolution *
                             (side * 0.78) / (ringMetres(radiusMi) * 2));
  if (std::isnan(z)) return kMinZoom;
  return std::clamp(z, kMinZoom, kMaxZoom);
}

std::vector<LatLng> _ring(LatLng centre, int radiusMi) {
  std::vector<LatLng> out;
  out.reserve(kRingSteps + 1);
  const double metres = ringMetres(radiusMi);
  for (int i = 0; i <= kRingSteps; ++i) {
    // The last point repeats the first exactly, so the ring closes whatever the rounding.
    if (i == kRingSteps && !out.empty()) {
      out.push_back(out.front());
      break;
    }
    if (const auto p = geodesy::destination(centre, metres, i * 360.0 / kRingSteps)) out.push_back(*p);
  }
  return out;
}
