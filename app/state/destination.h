/*
 * Ties each screen and navigation group to its name, its label and, for screens, the group it is
 * listed under. The rows live in compile-time tables that the ovInfo() overloads index by enum
 * value, and ovEnumTable() hands the same tables to generic enum code.
 */
#pragma once
// The six places the app can show, and the two groups the navigation lists them in.

#include <QString>
#include <array>

#include "core/enum_label.h"

enum class OvNavGroup { weather, yours };
enum class OvDestination { home, radarMap, alerts, lightning, locations, settings };

struct OvNavGroupInfo {
  OvNavGroup value;
  const char* name;
  const char* label;
};
struct OvDestinationInfo {
  OvDestination value;
  const char* name;
  const char* label;
  OvNavGroup group;
};

inline constexpr std::array<OvNavGroupInfo, 2> kOvNavGroups{{
    {OvNavGroup::weather, "weather", "Weather"},
    {OvNavGroup::yours, "yours", "Yours"},
}};

inline constexpr std::array<OvDestinationInfo, 6> kOvDestinations{{
    {OvDestination::home, "home", "Home", OvNavGroup::weather},
    {OvDestination::radarMap, "radarMap", "Map", OvNavGroup::weather},
    {OvDestination::alerts, "alerts", "Alerts", OvNavGroup::weather},
    {OvDestination::lightning, "lightning", "Lightning", OvNavGroup::weather},
    {OvDestination::locations, "locations", "Places", OvNavGroup::yours},
    {OvDestination::settings, "settings", "Settings", OvNavGroup::yours},
}};

// The enumerator's value is the row number, so rows must follow the enum's order: locations is 4
// and reads the fifth row, "Places".
constexpr const OvDestinationInfo& ovInfo(OvDestination d) {
  return kOvDestinations[static_cast<std::size_t>(d)];
}
constexpr const OvNavGroupInfo& ovInfo(OvNavGroup g) {
  return kOvNavGroups[static_cast<std::size_t>(g)];
}
// The argument only selects the overload by its type; its value is not used.
constexpr const auto& ovEnumTable(OvDestination) { return kOvDestinations; }
constexpr const auto& ovEnumTable(OvNavGroup) { return kOvNavGroups; }
static_assert(ovEnumTableInOrder(kOvDestinations) && ovEnumTableInOrder(kOvNavGroups));
constexpr OvNavGroup group(OvDestination d) { return ovInfo(d).group; }
