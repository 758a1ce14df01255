#pragma once
// The background position task: what a platform background scheduler would run in a worker
// to report the push device's position while the app is not running. Nothing in the app
// registers the entry point or schedules the task, so on the desktop it never runs.

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>
#include <optional>

#include "core/clock.h"
#include "data/auth_flow.h"

class OvGeolocation;
class OvPrefs;
class OvSecureStore;

// What a run reaches: handed in by whoever would schedule it.
struct OvBeaconTaskPlatform {
  OvGeolocation* geolocation = nullptr;  // none: no permission
  OvSecureStore* secure = nullptr;       // none: no token and no device secret
  OvPrefs* prefs = nullptr;              // none: the process's store
  OvClock* clock = nullptr;              // none: the system clock
  QString apiBase;                       // empty: the configured backend
  OvLoopbackFlow::Config signIn = OvLoopbackFlow::defaultConfig();
};

class OvBeaconTask {
 public:
  static constexpr char kTaskName[] = "ov.beacon.position";
  static constexpr int kPositionLimitMs = 45'000;

  // One run: reports one position; false when it could not or should not.
  static QCoro::Task<bool> run(OvBeaconTaskPlatform platform);
  // A token for the run: the stored one while it is valid for another minute, else one
  // refreshed with the stored refresh token through the sign-in provider; none when the
  // refresh fails.
  static QCoro::Task<std::optional<QString>> _accessToken(OvBeaconTaskPlatform platform);
};

// A scheduler's task handler: it runs the beacon task for its name and reports success
// whatever happened.
using OvBackgroundTaskHandler = std::function<QCoro::Task<bool>(QString taskName)>;
// The entry point a background scheduler would call in its worker.
OvBackgroundTaskHandler beaconDispatcher(OvBeaconTaskPlatform platform = {});
