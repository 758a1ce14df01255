#pragma once
// An in-bounds answer of many alerts for the list benchmarks: the recorded Iowa alerts
// copied to `count`, each under its own id, spread over the view.
#include <QByteArray>
#include <QFile>
#include <nlohmann/json.hpp>

inline QByteArray ovManyAlerts(int count) {
  QFile file(QStringLiteral(ORVANTA_SOURCE_DIR "/tools/fixture-backend/data/live/alerts.json"));
  file.open(QIODevice::ReadOnly);
  const nlohmann::json recorded = nlohmann::json::parse(file.readAll().toStdString());
  nlohmann::json features = nlohmann::json::array();
  for (const auto& alert : recorded["alerts"])
    if (!alert["geometry"].is_null())
      features.push_back({{"type", "Feature"},
                          {"id", alert["record"]["id"]},
                          {"geometry", alert["geometry"]},
                          {"properties", alert["record"]}});
  nlohmann::json out = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    nlohmann::json f = features[size_t(i) % features.size()];
    const long long id = 5000000 + i;
    f["id"] = id;
    f["properties"]["id"] = id;
    const double shift = (i / int(features.size())) * 0.05;
    for (auto& ring : f["geometry"]["coordinates"])
      for (auto& point : ring) point[0] = point[0].get<double>() + shift;
    out.push_back(std::move(f));
  }
  return QByteArray::fromStdString(
      nlohmann::json{{"type", "FeatureCollection"}, {"features", out}}.dump());
}
