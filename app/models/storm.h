#pragma once
// Storm cells as the backend's scan of a box gives them: cells with their probabilities,
// cones, past and forecast tracks and rotation couplets, plus a cell's probability history
// and the tornado colour ramp the map and cards share.

#include <QColor>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/instant.h"
#include "core/geodesy.h"

struct OvForecastTick {
  LatLng position{0, 0};
  static std::optional<OvForecastTick> fromJson(const nlohmann::json& item);
};

// Cones, tracks, forecast tracks, couplets and their tracks and forecasts.
struct OvStormShape {
  std::vector<LatLng> points;
  std::optional<double> probTor;
  bool alerted = false;
  std::vector<OvForecastTick> ticks;
  static OvStormShape fromFeature(const nlohmann::json& feature);
};

struct OvStormCell {
  long long stormId = -1;
  std::vector<LatLng> outline;
  LatLng position{0, 0};
  std::optional<double> probTor;
  std::optional<double> probSevere;
  std::optional<double> probHail;
  std::optional<double> probWind;
  std::optional<double> peakProbTor;
  std::optional<double> speedKmh;
  std::optional<double> bearingDeg;
  bool alerted = false;
  std::optional<QString> tierName;
  std::optional<OvInstant> firstSeen;

  static OvStormCell fromFeature(const nlohmann::json& feature);
  QColor color() const;
  friend bool operator==(const OvStormCell&, const OvStormCell&) = default;
};

// Throws OvFormatError where a typed value has another JSON type.
struct OvStormScan {
  std::vector<OvStormCell> cells;
  std::vector<OvStormShape> cones;
  std::vector<OvStormShape> tracks;
  std::vector<OvStormShape> forecastTracks;
  std::vector<OvStormShape> couplets;
  std::vector<OvStormShape> coupletTracks;
  std::vector<OvStormShape> coupletForecasts;
  std::optional<double> feedAgeSeconds;
  std::optional<OvInstant> feedValidTime;

  static OvStormScan fromJson(const nlohmann::json& answer);
};

struct OvStormHistoryPoint {
  OvInstant validTime;
  std::optional<double> probTor;
  std::optional<double> probSevere;
  std::optional<double> probHail;
  std::optional<double> probWind;
  static std::optional<OvStormHistoryPoint> fromJson(const nlohmann::json& item);
};

// Opaque colour for a tornado probability in percent (none counts as 0).
QColor torColor(std::optional<double> probability);
// The casing round a cell whose severe probability is at least 70: the colour at 0.72.
QColor severeCasingOn(const QColor& color);
// "age unknown", "just now", "12 min ago", "2 h ago".
QString stormScanAge(std::optional<double> seconds);
