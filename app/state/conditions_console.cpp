/*
 * Fetches the readings of all saved places together and keeps the last good one per place id for
 * conditionsFor() to serve. start() and stop() count holders around one shared timer; its ticks, a
 * start after a pause and a change of the places while it runs all lead into refresh(). A refresh
 * with places to ask for cancels the one before it, so overlapping runs cannot both write the map.
 */
#include "state/conditions_console.h"

#include <QPointer>
#include <QSet>

#include "core/spawn.h"

ConditionsConsole::ConditionsConsole(OvNotifier* places, PlacesReader readPlaces, OvClock& clock,
                                     QObject* parent, OvHttpTimeouts timeouts)
    : OvNotifier(parent),
      _places(places),
      _readPlaces(std::move(readPlaces)),
      _clock(clock),
      _api(new OvApi(QString(), timeouts, this)) {
  if (_places) _placesConnection = _places->addListener(this, [this] { _placesChanged(); });
}

QCoro::Task<void> ConditionsConsole::start() {
  if (_disposed) co_return;
  ++_starts;
  if (!_timer) {
    _timer = _clock.createTimer(this);
    connect(_timer, &OvTimer::timeout, this, [this] { ovSpawn(this, refresh()); });
    _timer->start(kPeriod);
  }
  // A round finished 45 s ago is reused and one of 60 s or more is repeated, so moving between
  // screens does not ask each time.
  if (!_lastRefresh || _clock.now() - *_lastRefresh >= kFreshEnough) co_await refresh();
}

void ConditionsConsole::stop() {
  if (_starts > 0) --_starts;
  if (_keepRunning || _starts > 0) return;
  if (_timer) {
    _timer->stop();
    _timer->deleteLater();
    _timer = nullptr;
  }
  if (_requestToken) {
    _requestToken->cancel();
    _requestToken.reset();
  }
}

QCoro::Task<void> ConditionsConsole::refresh() {
  if (_disposed) co_return;
  const std::vector<OvConditionsPlace> places = _readPlaces();
  if (places.empty()) {
    _conditions.clear();
  } else {
    if (_requestToken) _requestToken->cancel();
    const OvCancelToken token;
    _requestToken = token;
    // Every place at once; the tasks start as they are made.
    std::vector<QCoro::Task<std::optional<OvConditions>>> pending;
    pending.reserve(places.size());
    for (const auto& place : places) pending.push_back(_api->conditionsAt(place.position, token));
    std::vector<std::optional<OvConditions>> answers;
    answers.reserve(places.size());
    QPointer<ConditionsConsole> self(this);
    // Awaited in the order of places, so answers[i] belongs to places[i] whichever request
    // finishes first.
    for (auto& task : pending) answers.push_back(co_await std::move(task));
    // A newer refresh, stop() or dispose() took over: drop these answers.
    if (!self || _disposed || token.isCancelled()) co_return;

    for (size_t i = 0; i < places.size(); ++i) {
      const auto& answer = answers[i];
      if (!answer) continue;  // failed: keep what we had
      if (answer->temperature || answer->windSpeed)
        _conditions.insert(places[i].id, *answer);
      else
        _conditions.remove(places[i].id);
    }
    // Read again because a place may have been deleted during the awaits; its answer, just stored,
    // is dropped here.
    _prune(_readPlaces());
  }
  _lastRefresh = _clock.now();
  notifyListeners();
}

void ConditionsConsole::dispose() {
  _disposed = true;
  // Both are cleared before stop(), which would otherwise return early and leave the timer
  // running.
  _keepRunning = false;
  _starts = 0;
  stop();
  if (_placesConnection) disconnect(_placesConnection);
  _placesConnection = {};
}

std::optional<OvConditions> ConditionsConsole::conditionsFor(long long placeId) const {
  const auto it = _conditions.constFind(placeId);
  if (it == _conditions.constEnd()) return std::nullopt;
  // A reading exactly 7200 s old still shows; an older one is hidden but stays in the map. Without
  // an observation time no age limit applies.
  if (it->observedAt && _clock.now() - *it->observedAt > kHiddenAfter) return std::nullopt;
  return *it;
}

void ConditionsConsole::_placesChanged() {
  if (_disposed) return;
  _prune(_readPlaces());
  notifyListeners();
  if (_timer) ovSpawn(this, refresh());
}

void ConditionsConsole::_prune(const std::vector<OvConditionsPlace>& places) {
  QSet<long long> ids;
  for (const auto& place : places) ids.insert(place.id);
  for (auto it = _conditions.begin(); it != _conditions.end();) {
    if (ids.contains(it.key()))
      ++it;
    else
      it = _conditions.erase(it);
  }
}
