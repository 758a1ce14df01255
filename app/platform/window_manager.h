#pragma once
// The window manager plugin as the app sees it: the host's main window.

#include <QString>

#include "platform/plugin_registry.h"

class QWidget;

class OvWindowManager : public OvPlatformPlugin {
 public:
  static constexpr const char* kChannel = "window_manager";
  std::string channel() const override { return kChannel; }

  // Where the app puts its root view.
  virtual QWidget* viewContainer() = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void setTitle(const QString& title) = 0;
};
