#pragma once
// ConditionsConsole: the current conditions of every saved place, refreshed every
// 300 s while running; the tray, the home and the places screens read it.

#include <qcoro/qcorotask.h>

#include <QHash>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "core/cancel_token.h"
#include "core/clock.h"
#include "core/notifier.h"
#include "data/api.h"
#include "models/weather.h"

// What the console needs of one saved place.
struct OvConditionsPlace {
  long long id = 0;
  LatLng position{0, 0};
};

class ConditionsConsole : public OvNotifier {
  Q_OBJECT
 public:
  using PlacesReader = std::function<std::vector<OvConditionsPlace>()>;

  static constexpr std::chrono::seconds kPeriod{300};
  static constexpr std::chrono::seconds kFreshEnough{60};
  static constexpr std::chrono::seconds kHiddenAfter{7200};

  // `places` notifies when the saved places change; `readPlaces` lists them in the
  // user's order. The console makes its own backend client.
  ConditionsConsole(OvNotifier* places, PlacesReader readPlaces, OvClock& clock = OvClock::system(),
                    QObject* parent = nullptr, OvHttpTimeouts timeouts = {});

  // While set, stop() leaves the refresh running (the desktop keeps the tray fed).
  bool keepRunning() const { return _keepRunning; }
  void setKeepRunning(bool on) { _keepRunning = on; }

  // Every start is one holder (a screen); the refresh stops when the last holder stops, so
  // a screen that goes after the next one appeared does not leave that one without readings.
  QCoro::Task<void> start();
  void stop();
  QCoro::Task<void> refresh();
  void dispose();

  std::optional<OvConditions> conditionsFor(long long placeId) const;
  bool isRunning() const { return _timer != nullptr; }
  bool isDisposed() const { return _disposed; }
  std::optional<OvInstant> lastRefresh() const { return _lastRefresh; }
  // The time now on the console's clock, which the ages of its readings are measured on.
  OvInstant now() const { return _clock.now(); }
  OvApi& api() { return *_api; }

 private:
  void _placesChanged();
  void _prune(const std::vector<OvConditionsPlace>& places);

  OvNotifier* _places;
  PlacesReader _readPlaces;
  OvClock& _clock;
  OvApi* _api;
  QHash<long long, OvConditions> _conditions;
  std::optional<OvInstant> _lastRefresh;
  OvTimer* _timer = nullptr;
  std::optional<OvCancelToken> _requestToken;
  int _starts = 0;
  bool _keepRunning = false;
  bool _disposed = false;
  QMetaObject::Connection _placesConnection;
};
