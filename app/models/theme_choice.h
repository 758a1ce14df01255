#pragma once
// The theme setting: follow the device, or force light or dark.

#include <QString>
#include <array>
#include <optional>
#include <string_view>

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

constexpr const OvThemeChoiceInfo& ovThemeChoiceInfo(OvThemeChoice c) {
  return kOvThemeChoices[static_cast<std::size_t>(c)];
}
constexpr std::string_view name(OvThemeChoice c) { return ovThemeChoiceInfo(c).name; }
inline QString label(OvThemeChoice c) { return QString::fromUtf8(ovThemeChoiceInfo(c).label); }
inline QString description(OvThemeChoice c) {
  return QString::fromUtf8(ovThemeChoiceInfo(c).description);
}
// The choice stored under `n`, or none for any other text.
constexpr std::optional<OvThemeChoice> ovThemeChoiceByName(std::string_view n) {
  for (const auto& i : kOvThemeChoices)
    if (i.name == n) return i.value;
  return std::nullopt;
}
