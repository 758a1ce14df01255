#pragma once
// Local storm reports: what an NWS office says has happened (a touchdown, hail of a size,
// a measured gust, flooding), where and when, with the texts the map's marker and card print.

#include <QColor>
#include <QString>
#include <QStringView>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "core/enum_label.h"
#include "core/instant.h"
#include "core/geodesy.h"

enum class LsrCategory {
  tornado,
  funnel,
  hail,
  wind,
  flood,
  rain,
  winter,
  lightning,
  fire,
  landslide,
  other
};

struct LsrCategoryInfo {
  LsrCategory value;
  std::string_view name;
  std::string_view slug;
  const char* label;
  int r, g, b;
  char16_t icon;  // code point in the Phosphor icon font
};

inline constexpr std::array<LsrCategoryInfo, 11> kLsrCategories{{
    {LsrCategory::tornado, "tornado", "tornado", "Tornado", 255, 91, 91, 59532},
    {LsrCategory::funnel, "funnel", "funnel", "Funnel cloud", 255, 160, 77, 59534},
    {LsrCategory::hail, "hail", "hail", "Hail", 91, 209, 224, 58882},
    {LsrCategory::wind, "wind", "wind", "Wind", 143, 184, 255, 58834},
    {LsrCategory::flood, "flood", "flood", "Flooding", 79, 201, 138, 59102},
    {LsrCategory::rain, "rain", "rain", "Rainfall", 94, 143, 116, 57780},
    {LsrCategory::winter, "winter", "winter", "Winter weather", 220, 226, 242, 58794},
    {LsrCategory::lightning, "lightning", "lightning", "Lightning", 240, 210, 75, 58078},
    {LsrCategory::fire, "fire", "fire", "Fire", 226, 105, 58, 57922},
    {LsrCategory::landslide, "landslide", "landslide", "Landslide", 190, 143, 99, 58540},
    {LsrCategory::other, "other", "other", "Storm report", 147, 151, 171, 58062},
}};

enum class LsrMethod { measured, estimated, unstated };

struct LsrMethodInfo {
  LsrMethod value;
  std::string_view name;
  std::string_view slug;
  const char* word;
};

inline constexpr std::array<LsrMethodInfo, 3> kLsrMethods{{
    {LsrMethod::measured, "measured", "measured", "measured"},
    {LsrMethod::estimated, "estimated", "estimated", "estimated"},
    {LsrMethod::unstated, "unstated", "unknown", "method not stated"},
}};

constexpr const auto& ovEnumTable(LsrCategory) { return kLsrCategories; }
static_assert(ovEnumTableInOrder(kLsrCategories));

const LsrCategoryInfo& lsrInfo(LsrCategory c);
const LsrMethodInfo& lsrInfo(LsrMethod m);
// Exact, case-sensitive slug match; no match or none gives `other` / `unstated`.
LsrCategory lsrCategoryFromSlug(const std::optional<QString>& slug);
LsrMethod lsrMethodFromSlug(const std::optional<QString>& slug);
QColor color(LsrCategory c);
// "LsrCategory.hail", "LsrMethod.unstated".
QString toString(LsrCategory c);
QString toString(LsrMethod m);

struct OvLsrReport {
  long long id = 0;
  OvInstant validAt;
  QString event;
  LsrCategory category = LsrCategory::other;
  QString office;
  LatLng position{0, 0};
  std::optional<QString> city;
  std::optional<QString> county;
  std::optional<QString> state;
  std::optional<QString> source;
  std::optional<double> magnitude;
  std::optional<QString> magnitudeUnit;
  LsrMethod magnitudeMethod = LsrMethod::unstated;
  bool magnitudeTrace = false;
  std::optional<QString> remarks;

  // None when a required key is missing; OvFormatError for "category", "office" or
  // "magnitude_method" holding something other than text.
  static std::optional<OvLsrReport> fromJson(const nlohmann::json& map);

  QString magnitudeText() const;
  QString headline() const;
  QString place() const;
  QString provenance() const;
  // The time of day in local time, with "Mon D, " before it when not on now's local date.
  QString localWhen(OvInstant now, bool use24h) const;
};
