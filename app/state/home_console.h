#pragma once
// HomeConsole: the weather of the one saved place the home screen shows. It fetches with
// a client of its own, keeps the last good answer of every saved place, and derives what
// the screen prints: the coming hours and days, the sun times, the place's alerts.

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QMetaObject>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "core/cancel_token.h"
#include "core/clock.h"
#include "core/notifier.h"
#include "data/api.h"
#include "data/saved_locations.h"
#include "models/weather.h"

class AlertsConsole;
class LightningConsole;

// Where the alerts of the shown place stand: answered (an empty list means none in
// force), answered but no longer renewed (the list is the last set), still being checked,
// or not reached by the last refresh.
enum class HomeAlertsState { answered, notUpdating, checking, unreached };

class HomeConsole : public OvNotifier {
  Q_OBJECT
 public:
  static constexpr std::chrono::seconds kPeriod{300};
  static constexpr std::chrono::seconds kFreshEnough{60};

  // None of the three is owned; each must outlive the console.
  HomeConsole(AlertsConsole* alerts, LightningConsole* lightning, SavedLocations* locations,
              OvClock& clock = OvClock::system(), QObject* parent = nullptr,
              OvHttpTimeouts timeouts = {});

  // The chosen place while it is saved, else the primary place.
  std::optional<SavedLocation> place() const;
  std::optional<OvWeather> weather() const;
  std::optional<OvInstant> updatedAt() const;
  std::optional<std::chrono::microseconds> age() const;
  // The last weather request for the shown place failed and nothing is cached for it.
  bool failed() const;
  // The shown place's weather is asked for and neither answered nor failed yet.
  bool weatherLoading() const { return place() && !weather() && !failed(); }
  HomeAlertsState alertsState() const;
  bool running() const { return _timer != nullptr; }
  bool showingHome() const;
  int radiusMi() const;
  std::vector<OvAlert> placeAlerts() const;
  std::vector<OvHourStep> hours() const;
  std::vector<OvDayBucket> days() const;
  std::optional<OvHourStep> thisHour() const;
  std::optional<OvDayBucket> today() const;
  // Sunrise and sunset shifted by the place's offset: their UTC clock reads local time.
  std::pair<std::optional<OvInstant>, std::optional<OvInstant>> sun() const;
  OvInstant now() const { return _clock.now(); }
  OvClock& clock() const { return _clock; }
  SavedLocations* locations() const { return _locations; }
  std::optional<qint64> chosenId() const { return _chosenId; }
  OvApi& api() { return *_api; }

  QCoro::Task<void> start();
  void stop();
  QCoro::Task<void> refresh();
  void show(qint64 placeId);
  QCoro::Task<void> makeHome();
  void dispose();

 private:
  void _onLocationsChanged();
  void _prune();

  SavedLocations* _locations;
  AlertsConsole* _alerts;
  LightningConsole* _lightning;
  OvApi* _api;
  OvClock& _clock;
  QHash<qint64, OvWeather> _cache;
  std::optional<qint64> _chosenId;
  std::optional<qint64> _failedFor;
  OvTimer* _timer = nullptr;
  std::optional<OvCancelToken> _inFlight;
  bool _disposed = false;
  QMetaObject::Connection _locationsConnection;
  QMetaObject::Connection _alertsConnection;
};
