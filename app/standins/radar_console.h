#pragma once
// Stand-in: the radar console as the holder of the current destination.

#include "core/notifier.h"
#include "standins/lightning_feed.h"
#include "state/destination.h"

class RadarConsole : public OvNotifier {
  Q_OBJECT
 public:
  explicit RadarConsole(QObject* parent = nullptr) : OvNotifier(parent), _lightning(this) {}

  OvDestination destination() const { return _destination; }
  void go(OvDestination d) {
    _destination = d;
    notifyListeners();
  }
  void openAccount() {
    accountRequested = true;
    _destination = OvDestination::settings;
    notifyListeners();
  }

  // True after the last fetch of the alerts inside the map's box failed.
  bool alertsStale() const { return _alertsStale; }
  void setAlertsStale(bool stale) {
    _alertsStale = stale;
    notifyListeners();
  }

  LightningFeed& lightning() { return _lightning; }
  const LightningFeed& lightning() const { return _lightning; }

  bool accountRequested = false;

 private:
  OvDestination _destination = OvDestination::home;
  bool _alertsStale = false;
  LightningFeed _lightning;
};
