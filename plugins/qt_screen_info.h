#pragma once
// Screen information plugin over QGuiApplication's screens and QCursor.

#include "platform/screen_info.h"

class QtScreenInfo : public OvScreenInfo {
 public:
  std::vector<OvDisplay> allDisplays() const override;
  OvDisplay primaryDisplay() const override;
  QPoint cursorScreenPoint() const override;
};
