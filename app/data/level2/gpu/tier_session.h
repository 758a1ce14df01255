#pragma once
// The Level II GPU setting and the process-wide tier session that holds it. The tier
// itself (verdicts and fallbacks) is completed with the Level II renderer.

#include <optional>
#include <string_view>

#include "core/notifier.h"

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

// Any text it does not know, and none, is automatic.
constexpr Level2GpuSetting level2GpuSettingByName(std::optional<std::string_view> n) {
  if (n == "forcedOn") return Level2GpuSetting::forcedOn;
  if (n == "forcedOff") return Level2GpuSetting::forcedOff;
  return Level2GpuSetting::automatic;
}

class Level2TierSession : public OvNotifier {
  Q_OBJECT
 public:
  static Level2TierSession& instance();

  Level2GpuSetting setting() const { return _setting; }
  // A different setting is stored, clears the recorded fallback and notifies; an equal one
  // changes nothing.
  void setSetting(Level2GpuSetting setting);
  bool fellBack() const { return _fellBack; }

 private:
  using OvNotifier::OvNotifier;
  Level2GpuSetting _setting = Level2GpuSetting::automatic;
  bool _fellBack = false;
};
