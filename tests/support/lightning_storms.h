#pragma once
// A busy hour of lightning around Norman, Oklahoma, from a fixed seed: a few moving storm
// cores and scatter across the 40-mile box, in arrival order, as a feed would hold them.
// Shared by the lightning tests and bench_lightning (header only: the bench links no
// test support).

#include <QString>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "core/instant.h"
#include "state/lightning_feed.h"

namespace lightning_storms {

inline const LatLng kNorman{35.2226, -97.4395};

// `count` flashes stamped in the hour before `last` (the newest exactly at `last`).
inline std::vector<OvFlash> busyHour(OvInstant last, int count = 4000, LatLng site = kNorman,
                                     unsigned seed = 29) {
  using namespace std::chrono;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::normal_distribution<double> core(0, 1);
  const double degLat = 1 / 69.0;
  const double degLon = degLat / std::cos(site.latitude * 3.141592653589793 / 180);
  struct Storm {
    double x, y, vx, vy, sigma, weight;  // miles from the site; miles per hour
  };
  std::vector<Storm> storms;
  for (int i = 0; i < 6; ++i)
    storms.push_back({-30 + 60 * unit(rng), -30 + 60 * unit(rng), 10 + 20 * unit(rng),
                      5 + 15 * unit(rng), 1.5 + 2.5 * unit(rng), 0.5 + unit(rng)});
  double totalWeight = 0;
  for (const Storm& s : storms) totalWeight += s.weight;

  std::vector<OvFlash> flashes;
  flashes.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    // The last one exactly at `last`, the rest spread over the hour.
    const auto age =
        i == count - 1 ? microseconds(0) : microseconds(static_cast<long long>(3600e6 * unit(rng)));
    const double hoursAgo = double(age.count()) / 3600e6;
    double x = 0, y = 0;
    if (unit(rng) < 0.15) {
      x = -40 + 80 * unit(rng);
      y = -40 + 80 * unit(rng);
    } else {
      double pick = unit(rng) * totalWeight;
      const Storm* storm = &storms.back();
      for (const Storm& s : storms) {
        if (pick < s.weight) {
          storm = &s;
          break;
        }
        pick -= s.weight;
      }
      x = storm->x - storm->vx * hoursAgo + storm->sigma * core(rng);
      y = storm->y - storm->vy * hoursAgo + storm->sigma * core(rng);
    }
    OvFlash flash;
    flash.time = last - age;
    flash.receivedAt =
        flash.time + microseconds(400000 + static_cast<long long>(2.1e6 * unit(rng)));
    flash.position = LatLng{site.latitude + y * degLat, site.longitude + x * degLon};
    if (unit(rng) >= 0.05) flash.energyJ = std::pow(10.0, -15 + 4 * unit(rng) - 0.5);
    flash.key = ovIso8601Utc(flash.time) + u':' + QString::number(flash.position.latitude, 'f', 4) +
                u':' + QString::number(flash.position.longitude, 'f', 4) + u':' +
                QString::number(i);
    flashes.push_back(std::move(flash));
  }
  std::stable_sort(flashes.begin(), flashes.end(),
                   [](const OvFlash& a, const OvFlash& b) { return a.receivedAt < b.receivedAt; });
  return flashes;
}

}  // namespace lightning_storms
