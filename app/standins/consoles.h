/*
 * Two notifiers that hold the collaborators they are given as plain pointers and record what is
 * asked of them in public fields. Neither dereferences or deletes those pointers, so their owner
 * must manage their lifetimes separately. The only call that reaches listeners is a request to
 * open a settings section.
 */
#pragma once
// Stand-ins: the consoles of the places and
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
  // The section is stored before listeners are told, so they already read the new value. Asking
  // for the same section twice notifies twice.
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
  // Empty until the first open(); nothing in this class clears it afterwards.
  std::optional<OvSettingsSection> openSection;
  bool disposed = false;
};
