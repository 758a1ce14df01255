/*
 * A compile-time table gives each setting the texts a user sees and the name by which it is looked
 * up again. Reading a name back cannot fail, because anything unrecognised falls to automatic.
 */
#pragma once
// The Level II GPU setting the user chooses: automatic, always or never.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/enum_label.h"

enum class Level2GpuSetting { automatic, forcedOn, forcedOff };

// Rows follow the enum's order, which the static_assert below guards.
struct Level2GpuSettingInfo {
  Level2GpuSetting value;
  std::string_view name;
  std::string_view label;
  std::string_view description;
};
inline constexpr std::array<Level2GpuSettingInfo, 3> kLevel2GpuSettings{{
    {Level2GpuSetting::automatic, "automatic", "Automatic",
     "Use the GPU when the probe says it wins"},
    {Level2GpuSetting::forcedOn, "forcedOn", "Always",
     "Use the GPU even where the probe refused it"},
    {Level2GpuSetting::forcedOff, "forcedOff", "Never",
     "Rasterise on the CPU, which is slower and always works"},
}};
constexpr const auto& ovEnumTable(Level2GpuSetting) { return kLevel2GpuSettings; }
static_assert(ovEnumTableInOrder(kLevel2GpuSettings));

constexpr std::string_view description(Level2GpuSetting s) { return ovEnumEntry(s).description; }

// Puts the type in front of the enumerator's name, as in "Level2GpuSetting.forcedOn".
inline std::string toString(Level2GpuSetting s) { return "Level2GpuSetting." + std::string(name(s)); }


// Any text it does not know, and none, is automatic.
constexpr Level2GpuSetting level2GpuSettingByName(std::optional<std::string_view> n) {
  // Two fallbacks meet here: value_or covers a text that matches no name, the other branch covers
  // no text at all.
  return n ? byName<Level2GpuSetting>(*n).value_or(Level2GpuSetting::automatic)
           : Level2GpuSetting::automatic;
}
