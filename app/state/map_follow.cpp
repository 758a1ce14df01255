#include "state/map_follow.h"

#include <QPointer>

MapFollow::MapFollow(OvDeviceLocation* device, QObject* parent)
    : OvNotifier(parent), device(device) {
  _listen();
}

MapFollow::~MapFollow() {
  disconnect(_deviceListener);
  disconnect(_serialListener);
}

void MapFollow::_listen() {
  if (!device) return;
  _deviceListener = device->addListener(this, [this] { _onDevice(); });
  _serialListener = device->serial().addListener(this, [this] { _onDevice(); });
}

QCoro::Task<std::optional<OvWatchRefusal>> MapFollow::engage() {
  if (following || engaging || disposed || !device) co_return std::nullopt;
  engaging = true;
  notifyListeners();
  QPointer<MapFollow> self(this);
  auto watch = device->watch();
  const std::optional<OvWatchRefusal> refused = co_await watch;
  if (!self || disposed) co_return refused;
  engaging = false;
  if (refused) {
    _notice = notice(*refused);
    _refusal = refused;
    notifyListeners();
    co_return refused;
  }
  following = true;
  _lastReason = device->waitingReason();
  if (_lastReason) _notice = _lastReason;
  notifyListeners();
  co_return std::nullopt;
}

void MapFollow::disengage() {
  if (!following) return;
  following = false;
  _lastReason.reset();
  if (device) device->unwatch();
  notifyListeners();
}

QCoro::Task<void> MapFollow::toggle() {
  if (following) {
    disengage();
    co_return;
  }
  auto task = engage();
  co_await task;
}

void MapFollow::pause() {
  if (!following || paused) return;
  paused = true;
  if (device) device->unwatch();
}

QCoro::Task<void> MapFollow::resume() {
  if (!paused) co_return;
  paused = false;
  if (!following || !device || disposed) co_return;
  QPointer<MapFollow> self(this);
  auto watch = device->watch();
  const std::optional<OvWatchRefusal> refused = co_await watch;
  if (!self || disposed || !refused) co_return;
  following = false;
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
  if (!following || paused || disposed || !device) return;
  if (device->watching()) {
    const std::optional<QString> reason = device->waitingReason();
    if (reason != _lastReason) {
      _lastReason = reason;
      if (reason) _notice = reason;
    }
  } else {
    // The watch ended elsewhere (the receiver switched off in the settings).
    following = false;
    _refusal = device->lastRefusal();
    _notice = _refusal ? std::optional<QString>(notice(*_refusal)) : std::nullopt;
    _lastReason.reset();
  }
  notifyListeners();
}

void MapFollow::dispose() {
  if (disposed) return;
  disconnect(_deviceListener);
  disconnect(_serialListener);
  if (following && device) device->unwatch();
  // Nothing after this touches the device (a screen that goes later disengages a no-op).
  following = false;
  disposed = true;
}
