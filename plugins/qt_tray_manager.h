#pragma once
// Tray plugin over QSystemTrayIcon. The context menu is popped up on request
// (the app decides on the right click), never by Qt on its own.

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <memory>
#include <vector>

#include "platform/tray.h"

class QtTrayManager : public QObject, public OvTrayManager {
  Q_OBJECT
 public:
  QtTrayManager();
  ~QtTrayManager() override;

  bool isAvailable() const override;
  OvPluginStatus setIcon(const QString& icoPath) override;
  OvPluginStatus setToolTip(const QString& text) override;
  OvPluginStatus setTitle(const QString& text) override;
  OvPluginStatus setContextMenu(const std::vector<OvTrayMenuItem>& items) override;
  OvPluginStatus popUpContextMenu() override;
  OvPluginStatus destroy() override;
  void addListener(OvTrayListener* listener) override;
  void removeListener(OvTrayListener* listener) override;

  // The icon while one is shown (the notifier's balloon fallback needs it).
  QSystemTrayIcon* icon() const { return _icon.get(); }
  QMenu* menu() const { return _menu.get(); }

 private:
  void ensureIcon();
  template <class F>
  void emitEvent(F&& call);

  std::unique_ptr<QSystemTrayIcon> _icon;
  std::unique_ptr<QMenu> _menu;
  std::vector<OvTrayListener*> _listeners;
};
