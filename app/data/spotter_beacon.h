#pragma once
// OvSpotterBeacon: publishes a certified spotter's live position to the backend's spotter
// map while the spotter shares it: once when sharing becomes possible, then whenever the
// position moved 100 m or 10 minutes passed, looked at every minute. It honours the
// server's throttling, falls silent after a refusal until a new standing is loaded, and
// takes the position off the map when publishing is no longer wanted.

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "core/geodesy.h"
#include "data/spotter_api.h"
#include "models/spotter_draft.h"

class OvAuth;
class OvDeviceLocation;

// Where the beacon reads the serial receiver's fix.
struct OvBeaconFix {
  // Whether the receiver holds a fix.
  std::function<QCoro::Task<bool>()> locationPermitted;
  // The point to publish, or none.
  std::function<QCoro::Task<std::optional<LatLng>>()> currentForPublish;

  // Read from the device location (null: never a fix).
  static OvBeaconFix of(OvDeviceLocation* device);
};

class OvSpotterBeacon : public QObject {
  Q_OBJECT
 public:
  using StandingOf = std::function<std::shared_ptr<const OvSpotterStanding>()>;
  using OnRefused = std::function<QCoro::Task<void>()>;

  static constexpr double kMoveM = 100;
  static constexpr std::chrono::seconds kRepublishAfter{600};
  static constexpr std::chrono::seconds kDefaultRetryAfter{60};

  // `auth` and `api` must outlive the beacon.
  OvSpotterBeacon(OvAuth* auth, OvBeaconFix fix, OvSpotterApi* api, StandingOf standingOf,
                  OnRefused onRefused, std::chrono::milliseconds interval, bool pauseWhenHidden,
                  OvClock& clock = OvClock::system(), QObject* parent = nullptr);

  bool wanted() const;
  void reconcile();
  QCoro::Task<void> tick();
  QCoro::Task<void> leaveMap();
  void start();
  void pause();
  void resume();
  void dispose();

  bool started() const { return _started; }
  bool paused() const { return _paused; }
  bool busy() const { return _busy; }
  bool onMap() const { return _onMap; }
  bool pauseWhenHidden() const { return _pauseWhenHidden; }
  bool timerRunning() const { return _timer != nullptr; }
  std::optional<LatLng> lastPoint() const { return _lastPoint; }
  std::optional<OvInstant> lastSentAt() const { return _lastSentAt; }
  std::optional<OvInstant> waitUntil() const { return _waitUntil; }
  std::optional<QString> refusal() const { return _refusal; }

 private:
  bool _signedIn() const;
  void _stopTimer();
  QCoro::Task<void> _tick();

  QPointer<OvAuth> _auth;
  OvBeaconFix _fix;
  OvSpotterApi* _api;
  StandingOf _standingOf;
  OnRefused _onRefused;
  std::chrono::milliseconds _interval;
  bool _pauseWhenHidden;
  OvClock& _clock;

  bool _started = false;
  bool _paused = false;
  bool _busy = false;
  bool _onMap = false;
  std::optional<LatLng> _lastPoint;
  std::optional<OvInstant> _lastSentAt;
  std::optional<OvInstant> _waitUntil;
  std::optional<QString> _refusal;
  // Held, not only compared: a record still alive cannot share its address with a new one.
  std::shared_ptr<const OvSpotterStanding> _refusedStanding;
  OvTimer* _timer = nullptr;
};
