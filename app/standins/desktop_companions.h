/*
 * Ties alerts to the desktop shell: one class takes the wiring for notifications and records only
 * its start and end, the other listens to the tray icon and is handed callbacks for hiding,
 * showing, refreshing, quitting and opening an alert.
 */
#pragma once
// Stand-ins: the desktop notifications (they post nothing yet) and the tray
// presenter, which shows the icon and one "Quit Orvanta" entry.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "platform/local_notifier.h"
#include "platform/tray.h"
#include "state/alert_arrivals.h"
#include "data/saved_locations.h"

class ConditionsConsole;
class OvSettings;

class OvAlertToasts : public QObject {
  Q_OBJECT
 public:
  OvAlertToasts(AlertsConsole* alerts, std::function<void(const ScopedAlert&)> open,
                OvSettings* settings, OvLocalNotifier* notifier, QObject* parent = nullptr)
      : QObject(parent),
        alerts(alerts),
        open(std::move(open)),
        settings(settings),
        notifier(notifier) {}
  // Sets the flag only: nothing is subscribed on `alerts` and nothing reaches `notifier`.
  void start() { started = true; }
  void dispose() { disposed = true; }

  AlertsConsole* alerts;
  std::function<void(const ScopedAlert&)> open;
  OvSettings* settings;
  OvLocalNotifier* notifier;
  bool started = false;
  bool disposed = false;
};

class OvTray : public QObject, public OvTrayListener {
  Q_OBJECT
 public:
  using Action = std::function<void()>;
  // The four Action arguments share one type, so the compiler accepts them in a wrong order: hide,
  // quit, refresh, show, with `open` between the first two.
  OvTray(AlertsConsole* alerts, ConditionsConsole* conditions, SavedLocations* locations,
         Action hide, std::function<void(const ScopedAlert&)> open, Action quit, Action refresh,
         Action show, OvTrayManager* plugin, QObject* parent = nullptr);
  ~OvTray() override;

  QCoro::Task<void> start();
  QCoro::Task<void> dispose();
  void setWindowVisible(bool visible) { windowVisible = visible; }

  void onTrayIconMouseDown() override;
  void onTrayIconRightMouseDown() override;
  void onTrayMenuItemClick(const OvTrayMenuItem& item) override;

  bool windowVisible = true;
  bool started = false;
  bool disposed = false;

 private:
  AlertsConsole* _alerts;
  ConditionsConsole* _conditions;
  SavedLocations* _locations;
  Action _hide, _quit, _refresh, _show;
  std::function<void(const ScopedAlert&)> _open;
  OvTrayManager* _plugin;
  // QTemporaryDir deletes its folder when destroyed, unless auto-remove is turned off, so files in
  // it last no longer than this object.
  std::unique_ptr<QTemporaryDir> _iconDir;
};
