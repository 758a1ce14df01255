#pragma once
// OvAlertToasts: a desktop notification for each new warning or watch the settings let
// through, so the user hears of it while the window sits in the tray. Alerts in effect at
// start are the baseline; an id is posted at most once while it stays in the feed or in the
// console's recently expired list.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

#include "platform/local_notifier.h"
#include "state/alerts_console.h"

class OvSettings;

// The place label and "until" the local end time (with its day when not the day of `now`),
// joined by " · "; then a line break and the headline when there is one.
QString toastBody(const ScopedAlert& scoped, OvInstant now);

class OvAlertToasts : public QObject, public OvLocalNotifierListener {
  Q_OBJECT
 public:
  OvAlertToasts(AlertsConsole* alerts, std::function<void(const ScopedAlert&)> open,
                OvSettings* settings, OvLocalNotifier* notifier, QObject* parent = nullptr);
  ~OvAlertToasts() override;

  void start();
  // Stops the passes; notifications on screen stay and their clicks still open.
  void dispose();

  void _onChanged();
  void _show(const ScopedAlert& scoped);

  void onNotificationClick(const QString& identifier) override;
  void onNotificationClose(const QString& identifier, const QString& reason) override;

  AlertsConsole* alerts;
  std::function<void(const ScopedAlert&)> open;
  OvSettings* settings;
  OvLocalNotifier* notifier;
  QSet<long long> known;
  bool primed = false;
  bool started = false;
  bool disposed = false;

 private:
  // Posted notifications by identifier, for their clicks.
  QHash<QString, ScopedAlert> _posted;
  QMetaObject::Connection _listening;
};
