#pragma once
// The Level II GPU setting the user chooses: automatic, always or never.

#include <optional>
#include <string>
#include <string_view>

enum class Level2GpuSetting { automatic, forcedOn, forcedOff };

constexpr std::string_view name(Level2GpuSetting s) {
  switch (s) {
    case Level2GpuSetting::automatic:
      return "automatic";
    case Level2GpuSetting::forcedOn:
      return "forcedOn";
    case Level2GpuSetting::forcedOff:
      return "forcedOff";
  }
  return "automatic";
}
constexpr std::string_view label(Level2GpuSetting s) {
  switch (s) {
    case Level2GpuSetting::automatic:
      return "Automatic";
    case Level2GpuSetting::forcedOn:
      return "Always";
    case Level2GpuSetting::forcedOff:
      return "Never";
  }
  return "Automatic";
}

constexpr std::string_view description(Level2GpuSetting s) {
  switch (s) {
    case Level2GpuSetting::automatic:
      return "Use the GPU when the probe says it wins";
    case Level2GpuSetting::forcedOn:
      return "Use the GPU even where the probe refused it";
    case Level2GpuSetting::forcedOff:
      return "Rasterise on the CPU, which is slower and always works";
  }
  return "";
}

inline std::string toString(Level2GpuSetting s) { return "Level2GpuSetting." + std::string(name(s)); }


// Any text it does not know, and none, is automatic.
constexpr Level2GpuSetting level2GpuSettingByName(std::optional<std::string_view> n) {
  if (n == "forcedOn") return Level2GpuSetting::forcedOn;
  if (n == "forcedOff") return Level2GpuSetting::forcedOff;
  return Level2GpuSetting::automatic;
}
