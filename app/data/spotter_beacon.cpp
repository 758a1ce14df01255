/*
 * Runs the publish loop as coroutines driven by one timer. reconcile() compares what is wanted
 * with the timer and either starts ticking or stops and withdraws the position; a tick passes its
 * gates, then reads the fix, gets a token and sends. The answer feeds back into shared state: a
 * throttle sets a wait time, while a refusal is tied to the standing current at that moment. The
 * object may be gone after an await, so members are touched afterwards only behind a QPointer
 * check.
 */
#include "data/spotter_beacon.h"

#include <cmath>

#include "core/spawn.h"
#include "data/auth.h"
#include "data/device_location.h"

namespace {
QCoro::Task<bool> noFix() { co_return false; }
QCoro::Task<std::optional<LatLng>> noPoint() { co_return std::nullopt; }
}  // namespace

OvBeaconFix OvBeaconFix::of(OvDeviceLocation* device) {
  // The lambdas hold a QPointer, so a device destroyed later reads as no fix, just as a null one
  // does.
  QPointer<OvDeviceLocation> guard(device);
  OvBeaconFix fix;
  fix.locationPermitted = [guard]() -> QCoro::Task<bool> {
    return guard ? guard->locationPermitted() : noFix();
  };
  fix.currentForPublish = [guard]() -> QCoro::Task<std::optional<LatLng>> {
    return guard ? guard->currentForPublish() : noPoint();
  };
  return fix;
}

OvSpotterBeacon::OvSpotterBeacon(OvAuth* auth, OvBeaconFix fix, OvSpotterApi* api,
                                 StandingOf standingOf, OnRefused onRefused,
                                 std::chrono::milliseconds interval, bool pauseWhenHidden,
                                 OvClock& clock, QObject* parent)
    : QObject(parent),
      _auth(auth),
      _fix(std::move(fix)),
      _api(api),
      _standingOf(std::move(standingOf)),
      _onRefused(std::move(onRefused)),
      _interval(interval),
      _pauseWhenHidden(pauseWhenHidden),
      _clock(clock) {}

bool OvSpotterBeacon::_signedIn() const { return _auth && _auth->signedIn(); }

bool OvSpotterBeacon::wanted() const {
  if (!_signedIn()) return false;
  const std::shared_ptr<const OvSpotterStanding> standing = _standingOf();
  if (!standing) return false;
  if (!standing->shareLocation || !standing->certified) return false;
  // Compares object identity, not fields: a reloaded record lifts the block even if its content is
  // equal.
  return !_refusal || standing != _refusedStanding;
}

void OvSpotterBeacon::_stopTimer() {
  if (!_timer) return;
  _timer->stop();
  _timer->deleteLater();
  _timer = nullptr;
}

void OvSpotterBeacon::reconcile() {
  if (!_started) return;
  if (_refusal && _standingOf() != _refusedStanding) {
    _refusal.reset();
    _refusedStanding.reset();
  }
  if (wanted() && !_paused) {
    // A repeated call must not restart the interval or send an extra tick.
    if (_timer) return;
    _timer = _clock.createTimer(this);
    connect(_timer, &OvTimer::timeout, this, [this] { ovSpawn(this, tick()); });
    _timer->start(_interval);
    // The timer's first timeout comes only after a full interval, so the first look happens here.
    ovSpawn(this, tick());
    return;
  }
  _stopTimer();
  if (_onMap && !_paused) ovSpawn(this, leaveMap());
}

QCoro::Task<void> OvSpotterBeacon::tick() {
  // A timeout that lands during a slow publish is dropped, not queued.
  if (_busy || _paused) co_return;
  if (!wanted()) co_return;
  if (_waitUntil && _clock.now() < *_waitUntil) co_return;
  _busy = true;
  QPointer<OvSpotterBeacon> self(this);
  try {
    co_await _tick();
  } catch (...) {
    if (self) _busy = false;
    throw;
  }
  if (self) _busy = false;
}

QCoro::Task<void> OvSpotterBeacon::_tick() {
  QPointer<OvSpotterBeacon> self(this);
  auto permittedCall = _fix.locationPermitted();
  const bool permitted = co_await std::move(permittedCall);
  if (!self) co_return;
  if (!permitted) {
    if (_onMap) co_await leaveMap();
    co_return;
  }
  auto pointCall = _fix.currentForPublish();
  const std::optional<LatLng> point = co_await std::move(pointCall);
  if (!self || !point) co_return;
  // Taken before the token and the send, so the republish age and the throttle wait count from
  // when the fix was read.
  const OvInstant at = _clock.now();
  if (_lastPoint && _lastSentAt) {
    const double moved = geodesy::distanceM(*_lastPoint, *point).value_or(0);
    // Skipped only when both hold: 40 m after 5 minutes is not sent, 40 m after 10 minutes is. An
    // unknown distance counts as 0, which leaves time to decide.
    if (moved < kMoveM && at - *_lastSentAt < kRepublishAfter) co_return;
  }
  if (!_auth) co_return;
  const std::optional<QString> token = co_await _auth->accessToken();
  if (!self || !token) co_return;
  const OvPositionOutcome outcome =
      co_await _api->sendPosition(*token, point->latitude, point->longitude);
  if (!self) co_return;
  switch (outcome.kind) {
    case OvPositionKind::sent:
      _onMap = true;
      _lastPoint = point;
      _lastSentAt = at;
      _waitUntil.reset();
      // Sharing stopped while the publish was under way: the leave that stopping started
      // may have gone before this publish landed, so take the position off again.
      if (_started && !wanted()) co_await leaveMap();
      break;
    case OvPositionKind::throttled:
      _waitUntil = at + outcome.retryAfter.value_or(kDefaultRetryAfter);
      break;
    case OvPositionKind::refused:
      _onMap = false;
      // The fallback matters: wanted() tests only whether a refusal is set.
      _refusal = outcome.reason.value_or(QStringLiteral("refused"));
      _refusedStanding = _standingOf();
      _stopTimer();
      if (_onRefused) ovSpawn(this, _onRefused());
      break;
    case OvPositionKind::unreachable:
      break;
  }
}

QCoro::Task<void> OvSpotterBeacon::leaveMap() {
  if (!_onMap) co_return;
  // Cleared before the awaits, so a second call returns at once. Forgetting the last point makes
  // the next tick publish even without movement.
  _onMap = false;
  _lastPoint.reset();
  _lastSentAt.reset();
  if (!_auth) co_return;
  QPointer<OvSpotterBeacon> self(this);
  const std::optional<QString> token = co_await _auth->accessToken();
  if (!self || !token) co_return;
  co_await _api->clearPosition(*token);
}

void OvSpotterBeacon::start() {
  _started = true;
  reconcile();
}

void OvSpotterBeacon::pause() {
  if (!_pauseWhenHidden) return;
  _paused = true;
  _stopTimer();
}

void OvSpotterBeacon::resume() {
  if (!_paused) return;
  _paused = false;
  reconcile();
}

void OvSpotterBeacon::dispose() {
  _stopTimer();
  _started = false;
}
