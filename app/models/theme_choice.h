/*
 * Holds the three theme settings in one table of stored names, labels and descriptions, which the
 * lookups below read by enumerator value.
 */
#pragma once
// The theme setting: follow the device, or force light or dark.

#include <QString>
#include <array>
#include <optional>
#include <string_view>

#include "core/enum_label.h"

// The order matters: each value is the index of its row in the table.
enum class OvThemeChoice { system, light, dark };

struct OvThemeChoiceInfo {
  OvThemeChoice value;
  std::string_view name;
  const char* label;
  const char* description;
};

inline constexpr std::array<OvThemeChoiceInfo, 3> kOvThemeChoices{{
    {OvThemeChoice::system, "system", "System", "Follows this device"},
    {OvThemeChoice::light, "light", "Light", "Light, whatever the device says"},
    {OvThemeChoice::dark, "dark", "Dark", "Dark, whatever the device says"},
}};

// Plain indexing without a search, so a new enumerator needs its row at the same position.
constexpr const OvThemeChoiceInfo& ovThemeChoiceInfo(OvThemeChoice c) {
  return kOvThemeChoices[static_cast<std::size_t>(c)];
}
constexpr const auto& ovEnumTable(OvThemeChoice) { return kOvThemeChoices; }
// Stops the build when the table check fails, since the lookup depends on row order.
static_assert(ovEnumTableInOrder(kOvThemeChoices));
inline QString description(OvThemeChoice c) {
  return QString::fromUtf8(ovThemeChoiceInfo(c).description);
}
