#pragma once
// The screen information plugin: the displays with their visible areas and the
// cursor position, in logical pixels.

#include <QPoint>
#include <QRect>
#include <QString>
#include <vector>

#include "platform/plugin_registry.h"

struct OvDisplay {
  QString id;
  QString name;
  QRect frame;         // the whole display
  QRect visibleFrame;  // without panels and docks
  double scaleFactor = 1.0;
};

class OvScreenInfo : public OvPlatformPlugin {
 public:
  static constexpr const char* kChannel = "screen_info";
  std::string channel() const override { return kChannel; }

  virtual std::vector<OvDisplay> allDisplays() const = 0;
  virtual OvDisplay primaryDisplay() const = 0;
  virtual QPoint cursorScreenPoint() const = 0;
};
