/*
 * Makes one position report per run and gives up at the first condition that does not hold:
 * sharing on, a stored device id, the always grant. It then settles who reports, an account token
 * or else the device's own secret, before it asks for a position, so a run without credentials
 * never starts the location service. The handler at the end wraps a run for a scheduler and also
 * catches what run() lets through, such as a failure while the settings load.
 */
#include "data/beacon_task.h"

#include <exception>

#include "core/instant.h"
#include "core/log.h"
#include "core/prefs.h"
#include "core/secure_store.h"
#include "data/api.h"
#include "data/auth.h"
#include "data/push.h"
#include "data/settings.h"
#include "data/spotter_api.h"
#include "platform/geolocation.h"
#include "platform/plugin_await.h"

namespace {
void logLine(const QString& line) { qCDebug(lcOvSpotter).noquote() << line; }

// A null store reads as a missing secret, so callers need no check of their own. The key is taken
// by value because it must live in the coroutine while the read is suspended.
QCoro::Task<std::optional<QString>> readSecret(OvSecureStore* secure, QString key) {
  if (!secure) co_return std::nullopt;
  co_return co_await secure->read(std::move(key));
}

// One position from the platform's location service, or none with the reason.
struct PositionAnswer {
  std::optional<OvPosition> position;
  OvPluginStatus status;
};
}  // namespace

QCoro::Task<std::optional<QString>> OvBeaconTask::_accessToken(OvBeaconTaskPlatform platform) {
  using namespace std::chrono_literals;
  OvClock& clock = platform.clock ? *platform.clock : OvClock::system();
  const std::optional<QString> stored =
      co_await readSecret(platform.secure, OvAuth::kAccessTokenKey);
  const std::optional<QString> expiresAt =
      co_await readSecret(platform.secure, OvAuth::kExpiresAtKey);
  if (stored && expiresAt) {
    const std::optional<OvInstant> expiry = ovParseIso8601(QStringView(*expiresAt));
    // The comparison is strict: with an expiry of 12:00:00 the stored token serves at 11:58:59,
    // but from 11:59:00 on a refresh is tried. An expiry that does not parse counts as run out.
    if (expiry && clock.now() < *expiry - 60s) co_return stored;
  }
  const std::optional<QString> refresh =
      co_await readSecret(platform.secure, OvAuth::kRefreshTokenKey);
  // With nothing to refresh with, the stored token goes out as it is, whatever its expiry says; if
  // there is none either, run() turns to the device secret.
  if (!refresh) co_return stored;
  // The sign-in's own refresh: its discovery checks (issuer, https on the provider's host)
  // guard where the refresh token is sent.
  std::exception_ptr failure;
  // The store is not null here, since a refresh token was read from it. A failed write ends like a
  // failed refresh: logged, and no token for this run.
  try {
    OvLoopbackFlow flow(platform.signIn, clock);
    const OvTokenSet set = co_await flow.refresh(*refresh);
    co_await platform.secure->write(OvAuth::kAccessTokenKey, set.accessToken);
    co_await platform.secure->write(OvAuth::kExpiresAtKey, ovIso8601Utc(set.expiry));
    // An answer may carry no new refresh token; the stored one is then kept for the next run.
    if (set.refreshToken)
      co_await platform.secure->write(OvAuth::kRefreshTokenKey, *set.refreshToken);
    co_return set.accessToken;
  } catch (...) {
    failure = std::current_exception();
  }
  logLine(QStringLiteral("Beacon token refresh failed: ") + ovExceptionText(failure));
  co_return std::nullopt;
}

QCoro::Task<bool> OvBeaconTask::run(OvBeaconTaskPlatform platform) {
  // 1. The settings, fresh from the store.
  OvPrefs& prefs = platform.prefs ? *platform.prefs : OvPrefs::instance();
  OvSettings settings(&prefs);
  co_await settings.load();
  // 2-4. Sharing, a push device and the always grant.
  if (!settings.locationSharing()) co_return false;
  const std::optional<QString> deviceId = prefs.getString(OvPush::kDeviceIdKey);
  if (!deviceId) co_return false;
  if (!platform.geolocation ||
      platform.geolocation->checkPermission() != OvLocationPermission::always)
    co_return false;
  // 5. The account, or the device's own secret.
  const std::optional<QString> token = co_await _accessToken(platform);
  std::optional<QString> secret;
  // Reached also after a failed refresh, so a device marked anonymous still reports then. A
  // missing mark counts as false.
  if (!token) {
    if (!prefs.getBool(OvPush::kAnonymousKey).value_or(false)) co_return false;
    secret = co_await readSecret(platform.secure, OvPush::kDeviceSecretKey);
    if (!secret) co_return false;
  }
  // 6-7. One position, reported.
  std::exception_ptr failure;
  try {
    OvGeolocation* geolocation = platform.geolocation;
    auto locating = ovPluginCall<PositionAnswer>([geolocation](auto done) {
      geolocation->getCurrentPosition(
          OvLocationAccuracy::medium, kPositionLimitMs,
          [done](std::optional<OvPosition> position, OvPluginStatus status) {
            done(PositionAnswer{std::move(position), std::move(status)});
          });
    });
    // The callback's two arguments arrive as one value, and the coroutine sleeps until then.
    const PositionAnswer answer = co_await std::move(locating);
    if (!answer.position) {
      throw std::runtime_error(answer.status.message.isEmpty()
                                   ? std::string("no position")
                                   : answer.status.message.toStdString());
    }
    const OvPosition& p = *answer.position;
    OvApi api(platform.apiBase);
    if (token) {
      co_return co_await api.reportPosition(*token, *deviceId, p.latitude, p.longitude,
                                            p.accuracyMeters);
    }
    // The secret has a value here: without a token, the branch above returned unless one was read.
    co_return co_await api.reportAnonymousPosition(*deviceId, *secret, p.latitude, p.longitude,
                                                   p.accuracyMeters);
  } catch (...) {
    failure = std::current_exception();
  }
  logLine(QStringLiteral("Beacon run failed: ") + ovExceptionText(failure));
  co_return false;
}

namespace {
QCoro::Task<bool> handle(OvBeaconTaskPlatform platform, QString taskName) {
  if (taskName != QLatin1String(OvBeaconTask::kTaskName)) co_return true;
  std::exception_ptr failure;
  try {
    co_await OvBeaconTask::run(platform);
    co_return true;
  } catch (...) {
    failure = std::current_exception();
  }
  logLine(QStringLiteral("Beacon task threw: ") + ovExceptionText(failure));
  co_return true;
}
}  // namespace

// The handler keeps a copy of the platform and hands each run another, so it can be called
// repeatedly. The pointers inside are only borrowed: what they point to must outlive every run.
OvBackgroundTaskHandler beaconDispatcher(OvBeaconTaskPlatform platform) {
  return [platform](QString taskName) { return handle(platform, std::move(taskName)); };
}
