#pragma once
// The time zone plugin: the machine's IANA zone name and the zones it knows.

#include <QStringList>

#include "platform/plugin_registry.h"

class OvTimeZone : public OvPlatformPlugin {
 public:
  static constexpr const char* kChannel = "time_zone";
  std::string channel() const override { return kChannel; }

  virtual QString localTimeZone() const = 0;
  virtual QStringList availableTimeZones() const = 0;
};
