#pragma once
// Stand-in: the radar console as the holder of the current destination, with
// the lifecycle calls and request flags the composition root uses.

#include <qcoro/qcorotask.h>

#include "state/alert_type_filter.h"
#include "core/notifier.h"
#include "state/lightning_feed.h"
#include "mapkit/lat_lng.h"
#include "state/destination.h"

class SavedLocations;

class RadarConsole : public OvNotifier {
  Q_OBJECT
 public:
  explicit RadarConsole(QObject* parent = nullptr)
      : OvNotifier(parent),
        _lightning(LightningFeed::kDefaultMaxFlashes, LightningFeed::kDefaultTtl, OvClock::system(),
                   this),
        _alertTypes(new AlertTypeFilter(this)) {
    _alertTypes->addListener(this, [this] { notifyListeners(); });
  }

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
  void openReceiverSettings() {
    receiverSettingsRequested = true;
    _destination = OvDestination::settings;
    notifyListeners();
  }
  // Moves the map to `point` at zoom 9 and shows the map.
  void showOnMap(mapkit::LatLng point) {
    pendingCamera = point;
    _destination = OvDestination::radarMap;
    notifyListeners();
  }

  // Opening puts back the remembered alert type filter.
  QCoro::Task<void> open() {
    opened = true;
    co_await _alertTypes->restore();
  }
  void attachPlaces(SavedLocations* places) { attachedPlaces = places; }
  void pause() { paused = true; }
  void resume() { paused = false; }
  void dispose() {
    disposed = true;
    _alertTypes->dispose();
  }

  // Written only by the composition root.
  void setLevel2SignedIn(bool signedIn) { _level2SignedIn = signedIn; }
  bool level2Access() const { return _level2SignedIn; }

  // True after the last fetch of the alerts inside the map's box failed.
  bool alertsStale() const { return _alertsStale; }
  void setAlertsStale(bool stale) {
    _alertsStale = stale;
    notifyListeners();
  }

  // Which alerts the map draws and lists.
  AlertTypeFilter& alertTypes() { return *_alertTypes; }

  LightningFeed& lightning() { return _lightning; }
  const LightningFeed& lightning() const { return _lightning; }

  bool accountRequested = false;
  bool receiverSettingsRequested = false;
  std::optional<mapkit::LatLng> pendingCamera;
  SavedLocations* attachedPlaces = nullptr;
  bool opened = false;
  bool paused = false;
  bool disposed = false;

 private:
  OvDestination _destination = OvDestination::home;
  bool _alertsStale = false;
  bool _level2SignedIn = false;
  LightningFeed _lightning;
  AlertTypeFilter* _alertTypes;
};
