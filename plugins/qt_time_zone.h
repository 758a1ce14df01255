#pragma once
// Time zone plugin over QTimeZone.

#include "platform/time_zone.h"

class QtTimeZone : public OvTimeZone {
 public:
  QString localTimeZone() const override;
  QStringList availableTimeZones() const override;
};
