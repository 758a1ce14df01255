#pragma once
// Stand-ins: the consoles of the home, places and
// settings screens, as the composition root makes, refreshes and disposes them.

#include <qcoro/qcorotask.h>

#include <optional>

#include "core/notifier.h"
#include "state/alert_arrivals.h"
#include "data/saved_locations.h"
#include "state/map_follow.h"

class OvAuth;
class OvSettings;
class ConditionsConsole;
class LightningConsole;

class HomeConsole : public OvNotifier {
  Q_OBJECT
 public:
  HomeConsole(AlertsConsole* alerts, LightningConsole* lightning, SavedLocations* locations,
              QObject* parent = nullptr)
      : OvNotifier(parent), alerts(alerts), lightning(lightning), locations(locations) {}
  // The chosen place when still saved, else the primary place.
  std::optional<SavedLocation> place() const { return locations->primary(); }
  void start() { timerRunning = true; }
  void stop() { timerRunning = false; }
  bool periodicRunning() const { return timerRunning; }
  QCoro::Task<void> refresh() {
    ++refreshes;
    co_return;
  }
  void dispose() {
    disposed = true;
    timerRunning = false;
  }
  AlertsConsole* alerts;
  LightningConsole* lightning;
  SavedLocations* locations;
  bool timerRunning = false;
  bool disposed = false;
  int refreshes = 0;
};

class LocationsConsole : public OvNotifier {
  Q_OBJECT
 public:
  LocationsConsole(AlertsConsole* alerts, ConditionsConsole* conditions, SavedLocations* locations,
                   QObject* parent = nullptr)
      : OvNotifier(parent), alerts(alerts), conditions(conditions), locations(locations) {}
  void dispose() { disposed = true; }
  AlertsConsole* alerts;
  ConditionsConsole* conditions;
  SavedLocations* locations;
  bool disposed = false;
};

enum class OvSettingsSection { account, alertTypes, delivery, units, data };

class SettingsConsole : public OvNotifier {
  Q_OBJECT
 public:
  SettingsConsole(AlertsConsole* alerts, OvAuth* account, OvDeviceLocation* device,
                  SavedLocations* locations, OvSettings* settings, QObject* parent = nullptr)
      : OvNotifier(parent),
        alerts(alerts),
        account(account),
        device(device),
        locations(locations),
        settings(settings) {}
  void open(OvSettingsSection section) {
    openSection = section;
    notifyListeners();
  }
  void dispose() { disposed = true; }
  AlertsConsole* alerts;
  OvAuth* account;
  OvDeviceLocation* device;
  SavedLocations* locations;
  OvSettings* settings;
  std::optional<OvSettingsSection> openSection;
  bool disposed = false;
};
