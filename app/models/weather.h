#pragma once
// The backend's weather answer for one point: current conditions with their
// observing station, hourly steps and daily buckets, and the texts the screens print.

#include <QDate>
#include <QHash>
#include <QString>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/instant.h"

// Records throw OvFormatError when a key holds the wrong JSON type.
struct OvConditions {
  // The station that made the observation (distinct from the map's station record).
  struct OvStation {
    QString stationId;
    std::optional<QString> name;
    long long distanceM = 0;

    static OvStation fromJson(const nlohmann::json& station);
    QString label() const;
  };

  std::optional<double> temperature;
  std::optional<double> dewpoint;
  std::optional<double> windSpeed;
  std::optional<double> windGust;
  std::optional<QString> windDirectionCardinal;
  std::optional<double> relativeHumidity;
  std::optional<double> pressure;
  std::optional<double> visibility;
  std::optional<double> precip24h;
  std::optional<QString> sky;
  std::optional<QString> icon;
  std::optional<OvInstant> observedAt;
  std::optional<OvStation> station;
  QHash<QString, QString> unitLabels;  // quantity key -> label

  // None when the answer has no "current" object.
  static std::optional<OvConditions> fromWeather(const nlohmann::json& answer);
  static QHash<QString, QString> unitLabelsOf(const nlohmann::json& answer);

  std::optional<QString> label(const QString& key) const;
  std::optional<QString> temperatureShort() const;
  std::optional<QString> dewpointShort() const;
  std::optional<QString> temperatureLong() const;
  std::optional<QString> windLine() const;
  std::optional<QString> windLineLong() const;
  std::optional<double> feelsLike() const;
  bool feelsDifferent() const;
  std::optional<QString> feelsLikeShort() const;
  std::optional<std::chrono::microseconds> ageAt(OvInstant time) const;
  bool staleAt(OvInstant time) const;
};

// A value as people read it: rounded, then "°" or " label" (none without a value).
std::optional<QString> ovShortValue(std::optional<double> value,
                                    const std::optional<QString>& label);
// NWS heat index and wind chill, in °F and mph.
double ovHeatIndexF(double t, double rh);
double ovWindChillF(double t, double v);
// The UTC offset a time text was written with ("+hh:mm", "+hhmm"); zero otherwise.
std::chrono::minutes ovOffsetOfTimeText(const QString& text);

struct OvHourStep {
  OvInstant time;
  std::chrono::minutes offset{0};
  std::optional<QString> sky;
  std::optional<QString> icon;
  std::optional<double> temperature;
  std::optional<double> cloudCover;
  std::optional<double> precipProbability;

  // None for an entry without a usable time.
  static std::optional<OvHourStep> fromJson(const nlohmann::json& entry);
  // The place's wall-clock time, read through UTC fields.
  OvInstant local() const { return time + offset; }
  // The hour of `local` on a 12- or 24-hour clock ("07" or "7 AM").
  QString label(bool use24h) const;
};

struct OvDayBucket {
  QDate date;
  long long hours = 0;
  std::optional<QString> icon;
  std::optional<double> high;
  std::optional<double> low;
  std::optional<double> precipProbability;

  static std::optional<OvDayBucket> fromJson(const nlohmann::json& entry);
  QString day() const;  // "Mon" .. "Sun"
};

struct OvWeather {
  std::optional<OvConditions> conditions;
  std::vector<OvHourStep> hourly;
  std::vector<OvDayBucket> daily;
  OvInstant fetchedAt;

  static OvWeather fromJson(const nlohmann::json& answer, OvInstant fetchedAt);

  std::chrono::minutes offset() const;
  std::vector<OvHourStep> hoursFrom(OvInstant t) const;
  std::vector<OvDayBucket> daysFrom(OvInstant t) const;
  std::optional<OvHourStep> hourAt(OvInstant t) const;
  std::optional<OvDayBucket> dayAt(OvInstant t) const;
};
