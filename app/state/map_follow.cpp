/*
 * Ties the map's following to the device's watch. engage asks for the watch and reports a refusal;
 * device changes then arrive in _onDevice, which keeps the waiting reason current or ends the
 * following when the watch has ended. pause gives the watch up while _following stays set, which
 * tells resume to ask again.
 */
#include "state/map_follow.h"

#include <QPointer>

MapFollow::MapFollow(OvDeviceLocation* device, QObject* parent)
    : OvNotifier(parent), _device(device) {
  _listen();
}

MapFollow::~MapFollow() {
  disconnect(_deviceListener);
  disconnect(_serialListener);
}

void MapFollow::_listen() {
  if (!_device) return;
  _deviceListener = _device->addListener(this, [this] { _onDevice(); });
  _serialListener = _device->serial().addListener(this, [this] { _onDevice(); });
}

QCoro::Task<std::optional<OvWatchRefusal>> MapFollow::engage() {
  // An empty result means "not refused", not "following": a call made while another is still
  // asking gets it too.
  if (_following || _engaging || _disposed || !_device) co_return std::nullopt;
  _engaging = true;
  notifyListeners();
  QPointer<MapFollow> self(this);
  auto watch = _device->watch();
  const std::optional<OvWatchRefusal> refused = co_await watch;
  if (!self || _disposed) co_return refused;
  _engaging = false;
  if (refused) {
    _notice = notice(*refused);
    _refusal = refused;
    notifyListeners();
    co_return refused;
  }
  _following = true;
  // Remembered so that _onDevice raises a notice only when the reason changes, not at each device
  // change.
  _lastReason = _device->waitingReason();
  if (_lastReason) _notice = _lastReason;
  notifyListeners();
  co_return std::nullopt;
}

void MapFollow::disengage() {
  if (!_following) return;
  // Cleared before unwatch, so a device change heard during that call is ignored by _onDevice.
  _following = false;
  _lastReason.reset();
  if (_device) _device->unwatch();
  notifyListeners();
}

QCoro::Task<void> MapFollow::toggle() {
  if (_following) {
    disengage();
    co_return;
  }
  auto task = engage();
  co_await task;
}

void MapFollow::pause() {
  if (!_following || _paused) return;
  _paused = true;
  if (_device) _device->unwatch();
}

QCoro::Task<void> MapFollow::resume() {
  if (!_paused) co_return;
  _paused = false;
  if (!_following || !_device || _disposed) co_return;
  QPointer<MapFollow> self(this);
  auto watch = _device->watch();
  const std::optional<OvWatchRefusal> refused = co_await watch;
  // A granted watch resumes silently; only a refusal ends the following and leaves a notice.
  if (!self || _disposed || !refused) co_return;
  _following = false;
  _lastReason.reset();
  _notice = notice(*refused);
  _refusal = refused;
  notifyListeners();
}

std::optional<QString> MapFollow::takeNotice() {
  _refusal.reset();
  return std::exchange(_notice, std::nullopt);
}

void MapFollow::_onDevice() {
  // While paused the watch has been given up on purpose, and the branch below could take that for
  // an end elsewhere.
  if (!_following || _paused || _disposed || !_device) return;
  if (_device->watching()) {
    const std::optional<QString> reason = _device->waitingReason();
    if (reason != _lastReason) {
      _lastReason = reason;
      if (reason) _notice = reason;
    }
  } else {
    // The watch ended elsewhere (the receiver switched off in the settings).
    _following = false;
    _refusal = _device->lastRefusal();
    _notice = _refusal ? std::optional<QString>(notice(*_refusal)) : std::nullopt;
    _lastReason.reset();
  }
  notifyListeners();
}

void MapFollow::dispose() {
  if (_disposed) return;
  disconnect(_deviceListener);
  disconnect(_serialListener);
  if (_following && _device) _device->unwatch();
  // Nothing after this touches the device (a screen that goes later disengages a no-op).
  _following = false;
  _disposed = true;
}
