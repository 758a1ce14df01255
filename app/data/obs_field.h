#pragma once
// The observation-field manifest: the gridded fields the backend renders as map tiles, their
// legends (and those legends in the reader's units), the world underlay and the wind entry.

#include <QRgb>
#include <QString>
#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/instant.h"
#include "data/wind_grid.h"

// West, south, east, north in degrees.
using ObsFieldBounds = std::array<double, 4>;

struct ObsFieldStop {
  double value = 0;
  QRgb color = 0xFF000000;
  bool operator==(const ObsFieldStop&) const = default;
};

// The legend of one field.
struct ObsFieldEntry {
  QString key;
  QString label;
  QString unit;
  double opacity = 0.5;
  long long stations = 0;
  std::vector<ObsFieldStop> stops;
  std::optional<double> min;
  std::optional<double> max;

  // Nothing without at least one readable stop. A number of the wrong type throws
  // OvFormatError.
  static std::optional<ObsFieldEntry> fromJson(const QString& key, const nlohmann::json& value);
  // This entry in the reader's units (each unit a text or none), or itself.
  ObsFieldEntry inUnit(const std::optional<QString>& temperature,
                       const std::optional<QString>& pressure,
                       const std::optional<QString>& speed) const;
};

// A coarser world-wide layer drawn under a field.
struct ObsFieldUnderlay {
  int minZoom = 3;
  int maxNativeZoom = 5;
  ObsFieldBounds bounds{};

  static std::optional<ObsFieldUnderlay> fromJson(const nlohmann::json& value);
};

struct ObsFieldManifest {
  static constexpr ObsFieldBounds kDefaultBounds{-180, 18.5, -65, 72};

  QString cycle;
  std::optional<OvInstant> generatedAt;
  int minZoom = 3;
  int maxNativeZoom = 7;
  ObsFieldBounds bounds = kDefaultBounds;
  std::map<QString, ObsFieldEntry> fields;
  std::optional<WindFieldInfo> wind;
  std::optional<ObsFieldUnderlay> underlay;

  // Nothing unless "cycle" is a text, "fields" a map and some field or the wind entry reads.
  // A present number of the wrong type throws OvFormatError.
  static std::optional<ObsFieldManifest> fromJson(const nlohmann::json& value);
  const ObsFieldEntry* field(const QString& key) const;
};

// Tile address templates on the backend host; the tile layer fills in {z}, {x}, {y}, {t}.
QString obsFieldTileUrl(const QString& fieldKey);
QString obsFieldUnderlayTileUrl(const QString& fieldKey);

// One legend value: "2.5mm", "0.25in", "29.92 inHg", "1013 hPa", "22°C", "13kt".
QString obsFieldValueLabel(double value, const QString& unit);
// Decimal digits grouped by three with ",": 1,234,567.
QString groupedCount(long long n);
