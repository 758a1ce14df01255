#pragma once
// What the top-level window does: its start-up size, place, minimum size and
// title, the close button hiding it to the tray, showing, hiding and quitting,
// and the two desktop companions (notifications, tray) the root attaches.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <functional>
#include <vector>

#include "core/single_instance.h"
#include "platform/window_manager.h"

class AlertsConsole;
class ConditionsConsole;
class OvAlertToasts;
class OvLocalNotifier;
class OvPluginRegistry;
class OvScreenInfo;
class OvSettings;
class OvTray;
class OvTrayManager;
class SavedLocations;
struct OvDisplay;
struct ScopedAlert;

class OvDesktopShell : public QObject, public OvWindowListener {
  Q_OBJECT
 public:
  static constexpr QSize kSize{1280, 860};
  static constexpr QSize kMinimumSize{420, 620};

  // Sets the window up and shows it; null where there is no window manager.
  static QCoro::Task<OvDesktopShell*> create(const OvPluginRegistry& registry,
                                             QObject* parent = nullptr);
  ~OvDesktopShell() override;

  QCoro::Task<void> attach(AlertsConsole* alerts, ConditionsConsole* conditions,
                           SavedLocations* locations, std::function<void(const ScopedAlert&)> open,
                           std::function<void()> refresh, OvSettings* settings);
  QCoro::Task<void> detach();
  QCoro::Task<void> show();
  QCoro::Task<void> hide();
  // A later start asked for this window: shown if it was hidden to the tray or minimised,
  // raised and activated where it was, with the launcher's token when one came.
  void bringForward(const std::optional<OvActivation>& activation);
  QCoro::Task<void> quit();

  void onWindowEvent(OvWindowEvent event) override;

  OvAlertToasts* toasts() const;
  OvTray* tray() const;
  OvWindowManager* windowManager() const { return _windowManager; }

  // The top-left corner that centres `size` on the display under `cursor` (the
  // primary display when none holds it), kept inside that display's visible area.
  static QPoint centredPosition(const std::vector<OvDisplay>& displays, const OvDisplay& primary,
                                QPoint cursor, QSize size);

 private:
  OvDesktopShell(OvWindowManager* windowManager, OvScreenInfo* screens, OvLocalNotifier* notifier,
                 OvTrayManager* trayPlugin, QObject* parent);
  void setTrayWindowVisible(bool visible);
  QCoro::Task<void> _disposeCompanions();
  void stopListening();

  OvWindowManager* _windowManager;
  OvScreenInfo* _screens;
  OvLocalNotifier* _notifier;
  OvTrayManager* _trayPlugin;
  bool _listening = false;
  QPointer<OvAlertToasts> _toasts;
  QPointer<OvTray> _tray;
};
