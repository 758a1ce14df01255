#pragma once
// Convective outlooks: the catalogue of published products, one outlook's risk areas and
// their polygons, and the texts and colours the outlook pane and layer use.

#include <QColor>
#include <QRegularExpression>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/instant.h"
#include "core/geodesy.h"

// Throws OvFormatError where a typed value has another JSON type.
struct OvOutlookSummary {
  QString product;
  long long day = 1;
  QString hazard = QStringLiteral("categorical");
  QString label = QStringLiteral("Outlook");
  std::optional<OvInstant> issuedAt;
  std::optional<QString> forecaster;
  std::optional<QString> emptyLabel;
  bool expired = false;
  bool stale = false;

  static OvOutlookSummary fromJson(const nlohmann::json& map);

  bool isCategorical() const { return hazard == QLatin1String("categorical"); }
  // "Day 1", or the hazard with a capital ("Tornado"); an empty hazard gives the label.
  QString chipLabel() const;
  // "issued 07:05Z by Smith", or "issuance unknown".
  QString issuedLabel() const;
};

struct OvOutlookRings {
  std::vector<LatLng> outer;               // at least 3 points
  std::vector<std::vector<LatLng>> holes;  // each at least 3 points
};

struct OvOutlookArea {
  QString level;
  double rank = 0;
  std::optional<QString> label;
  std::optional<QColor> stroke;
  std::optional<QColor> fill;
  bool significant = false;
  std::vector<OvOutlookRings> polygons;

  static OvOutlookArea fromFeature(const nlohmann::json& feature);
  // "Slight" for SLGT; a level outside the table names itself.
  QString name() const;
};

struct OvOutlook {
  OvOutlookSummary summary;
  std::vector<OvOutlookArea> areas;
  static OvOutlook fromJson(const nlohmann::json& answer);
};

// "#1a2B3c" or "1a2b3c" as an opaque colour; anything else is none.
std::optional<QColor> outlookColor(const nlohmann::json& value);
// The polygons of a Polygon or MultiPolygon geometry.
std::vector<OvOutlookRings> outlookPolygons(const nlohmann::json& geometry);
// A copy sorted by rank, highest first.
std::vector<OvOutlookArea> outlookLegendRows(const std::vector<OvOutlookArea>& areas);
// The ids a remembered product may have: "day1-categorical", "day3-tornado".
const QRegularExpression& outlookProductPattern();
