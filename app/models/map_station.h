#pragma once
// The map's stations and buoys: the backend's stations page, one observing station as the
// map draws it, and the small texts and colours its bubbles and cards use. (The station
// behind the current conditions is OvConditions::OvStation, a different record.)

#include <QColor>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/geodesy.h"

// Records throw OvFormatError when a key holds the wrong JSON type.
struct OvStation {
  QString stationId;
  LatLng position{0, 0};
  std::optional<QString> source;
  std::optional<QString> network;
  std::optional<QString> name;
  std::optional<long long> ageSeconds;
  std::optional<double> temperature;
  std::optional<double> dewpoint;
  std::optional<double> relativeHumidity;
  std::optional<double> windDirection;
  std::optional<double> windSpeed;
  std::optional<double> windGust;
  std::optional<double> pressureSeaLevel;
  std::optional<double> precip1h;
  std::optional<double> waterTemperature;
  std::optional<double> waveHeight;
  std::optional<QString> raw;  // the raw report, shown as plain text only

  static OvStation fromJson(const nlohmann::json& entry);
  friend bool operator==(const OvStation&, const OvStation&) = default;

  // The id after its first ":" ("metar:KDSM" -> "KDSM"), else the whole id.
  QString shortId() const;
  // The name when it is not blank, else the short id.
  QString label() const;
};

struct OvStationsPage {
  std::vector<OvStation> stations;
  bool truncated = false;
  QString temperatureUnit = QStringLiteral("C");
  QString temperatureLabel = QStringLiteral("°");
  std::optional<QString> windSpeedUnit;
  std::optional<QString> pressureUnit;

  static OvStationsPage fromJson(const nlohmann::json& answer);
};

// 16-point compass word of a direction in degrees; "" for none.
QString stationCardinal(std::optional<double> degrees);
// "now", "12m", "3h", "2d"; "" for none.
QString stationAge(std::optional<long long> seconds);
