/*
 * One constexpr table ties each event kind to its slug and label, and the lookups in both
 * directions read it. Kind to row goes by array index, slug to kind by a scan of whole strings.
 * The index form holds only while rows stand in declaration order, which the static_assert guards
 * at compile time.
 */
#pragma once
// The 24 kinds of event a spotter reports, with the slug the backend speaks and the label
// people read. Declaration order is also the order in which a slug is looked up.

#include <QString>
#include <QStringView>
#include <array>
#include <optional>
#include <string_view>

#include "core/enum_label.h"

// The enumerators double as indexes into kOvEventTypes, so a kind added, moved or removed here
// needs the same change at the same position in the table.
enum class OvEventType {
  tornado,
  funnelCloud,
  wallCloud,
  waterspout,
  hail,
  highWind,
  windDamage,
  treeDown,
  powerLineDown,
  structureDamage,
  flashFlood,
  flood,
  debrisFlow,
  heavySnow,
  sleet,
  freezingRain,
  iceAccumulation,
  blizzard,
  denseFog,
  stormSurge,
  lightningDamage,
  dustStorm,
  wildfire,
  other,
};

// The name and the slug may differ in more than underscores: the blizzard row has the slug
// "blizzard_conditions".
struct OvEventTypeInfo {
  OvEventType value;
  std::string_view name;
  std::string_view slug;
  const char* label;
};

inline constexpr std::array<OvEventTypeInfo, 24> kOvEventTypes{{
    {OvEventType::tornado, "tornado", "tornado", "Tornado"},
    {OvEventType::funnelCloud, "funnelCloud", "funnel_cloud", "Funnel cloud"},
    {OvEventType::wallCloud, "wallCloud", "wall_cloud", "Wall cloud"},
    {OvEventType::waterspout, "waterspout", "waterspout", "Waterspout"},
    {OvEventType::hail, "hail", "hail", "Hail"},
    {OvEventType::highWind, "highWind", "high_wind", "High wind"},
    {OvEventType::windDamage, "windDamage", "wind_damage", "Wind damage"},
    {OvEventType::treeDown, "treeDown", "tree_down", "Tree down"},
    {OvEventType::powerLineDown, "powerLineDown", "power_line_down", "Power line down"},
    {OvEventType::structureDamage, "structureDamage", "structure_damage", "Structure damage"},
    {OvEventType::flashFlood, "flashFlood", "flash_flood", "Flash flood"},
    {OvEventType::flood, "flood", "flood", "Flooding"},
    {OvEventType::debrisFlow, "debrisFlow", "debris_flow", "Debris flow"},
    {OvEventType::heavySnow, "heavySnow", "heavy_snow", "Heavy snow"},
    {OvEventType::sleet, "sleet", "sleet", "Sleet"},
    {OvEventType::freezingRain, "freezingRain", "freezing_rain", "Freezing rain"},
    {OvEventType::iceAccumulation, "iceAccumulation", "ice_accumulation", "Ice accumulation"},
    {OvEventType::blizzard, "blizzard", "blizzard_conditions", "Blizzard conditions"},
    {OvEventType::denseFog, "denseFog", "dense_fog", "Dense fog"},
    {OvEventType::stormSurge, "stormSurge", "storm_surge", "Storm surge"},
    {OvEventType::lightningDamage, "lightningDamage", "lightning_damage", "Lightning damage"},
    {OvEventType::dustStorm, "dustStorm", "dust_storm", "Dust storm"},
    {OvEventType::wildfire, "wildfire", "wildfire", "Wildfire"},
    {OvEventType::other, "other", "other", "Something else"},
}};

// Indexes with no bounds check, so t must be a declared enumerator: hail has the value 4 and reads
// the fifth row.
constexpr const OvEventTypeInfo& ovEventTypeInfo(OvEventType t) {
  return kOvEventTypes[static_cast<std::size_t>(t)];
}
// The enumeration's own name ("blizzard"); never sent or stored, the slug is.
constexpr std::string_view slugOf(OvEventType t) { return ovEventTypeInfo(t).slug; }
// Every slug in the table is ASCII, so decoding it as Latin-1 loses nothing.
inline QString slug(OvEventType t) { return QString::fromLatin1(slugOf(t)); }
constexpr const auto& ovEnumTable(OvEventType) { return kOvEventTypes; }
static_assert(ovEnumTableInOrder(kOvEventTypes));

// The first kind whose slug equals the text exactly (case matters), else none.
constexpr std::optional<OvEventType> ovEventTypeFromSlug(std::string_view text) {
  // Whole strings are compared, so "flood" passes over the "flash_flood" row and stops at its own,
  // while "Flood" gives none.
  for (const auto& i : kOvEventTypes)
    if (i.slug == text) return i.value;
  return std::nullopt;
}
std::optional<OvEventType> ovEventTypeFromSlug(QStringView text);
