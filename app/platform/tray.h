#pragma once
// The tray plugin: one icon in the notification area with a tooltip, a title
// and a context menu, and its mouse and menu events.

#include <QString>
#include <vector>

#include "platform/plugin_registry.h"

struct OvTrayMenuItem {
  QString id;
  QString type = QStringLiteral("normal");  // "normal" or "separator"
  QString label;
  QString toolTip;
  bool disabled = false;
};

class OvTrayListener {
 public:
  virtual ~OvTrayListener() = default;
  virtual void onTrayIconMouseDown() {}
  virtual void onTrayIconMouseUp() {}
  virtual void onTrayIconRightMouseDown() {}
  virtual void onTrayIconRightMouseUp() {}
  virtual void onTrayMenuItemClick(const OvTrayMenuItem& item) { (void)item; }
};

class OvTrayManager : public OvPlatformPlugin {
 public:
  static constexpr const char* kChannel = "tray_manager";
  std::string channel() const override { return kChannel; }

  // Whether the desktop has a notification area to put an icon in.
  virtual bool isAvailable() const = 0;
  virtual OvPluginStatus setIcon(const QString& icoPath) = 0;
  virtual OvPluginStatus setToolTip(const QString& text) = 0;
  virtual OvPluginStatus setTitle(const QString& text) = 0;
  virtual OvPluginStatus setContextMenu(const std::vector<OvTrayMenuItem>& items) = 0;
  virtual OvPluginStatus popUpContextMenu() = 0;
  virtual OvPluginStatus destroy() = 0;

  virtual void addListener(OvTrayListener* listener) = 0;
  virtual void removeListener(OvTrayListener* listener) = 0;
};
