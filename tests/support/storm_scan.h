#pragma once
// A made-up storm scan of `count` cells over Iowa (the recorded world's view), their severity
// mixed, one value each; times are the fixture server's relative times.
#include <QByteArray>
#include <nlohmann/json.hpp>

inline QByteArray ovStormScanBody(int count) {
  nlohmann::json features = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    const double lat = 40.9 + (i % 15) * 0.12, lon = -95.8 + (i / 15) * 0.45;
    const int severe = (i * 37) % 150;
    features.push_back(
        {{"type", "Feature"},
         {"geometry", {{"type", "Point"}, {"coordinates", {lon, lat}}}},
         {"properties",
          {{"kind", "cell"}, {"storm_id", 1000 + i}, {"lat", lat}, {"lon", lon},
           {"prob_tor", severe / 3}, {"prob_severe", severe * 2 / 3}, {"prob_hail", 10},
           {"prob_wind", 10}, {"peak_prob_tor", severe / 3}, {"speed_kmh", 40},
           {"bearing_deg", 60}, {"alerted", false}, {"tier", {{"name", "Storm cell"}}},
           {"first_seen", "${now-900}"}, {"valid_time", "${now-60}"}}}});
  }
  return QByteArray::fromStdString(
      nlohmann::json{{"type", "FeatureCollection"}, {"features", features}}.dump());
}
