/*
 * Serves the home screen from a cache of weather answers keyed by place id. place() decides which
 * saved place is shown, and the getters derive their values from it and the cache on every call,
 * so nothing has to be recomputed when the choice changes. refresh() fills the cache, driven by
 * the timer, by show() and by changes of the saved places; alerts are read live from the alerts
 * console, whose notifications are passed on. A single token marks the request whose answer may
 * still be applied.
 */
#include "state/home_console.h"

#include <QPointer>
#include <QSet>

#include "core/geo.h"
#include "core/spawn.h"
#include "state/alerts_console.h"
#include "state/lightning_console.h"

HomeConsole::HomeConsole(AlertsConsole* alerts, LightningConsole* lightning,
                         SavedLocations* locations, OvClock& clock, QObject* parent,
                         OvHttpTimeouts timeouts)
    : OvNotifier(parent),
      _locations(locations),
      _alerts(alerts),
      _lightning(lightning),
      _api(new OvApi(QString(), timeouts, this)),
      _clock(clock) {
  if (_locations)
    _locationsConnection = _locations->addListener(this, [this] { _onLocationsChanged(); });
  if (_alerts) _alertsConnection = _alerts->addListener(this, [this] { notifyListeners(); });
}

std::optional<SavedLocation> HomeConsole::place() const {
  if (!_locations || _locations->isEmpty()) return std::nullopt;
  if (_chosenId)
    for (const SavedLocation& p : _locations->places())
      if (p.id == *_chosenId) return p;
  return _locations->primary();
}

std::optional<OvWeather> HomeConsole::weather() const {
  const auto p = place();
  if (!p) return std::nullopt;
  const auto it = _cache.constFind(p->id);
  if (it == _cache.constEnd()) return std::nullopt;
  return *it;
}

bool HomeConsole::failed() const {
  const auto p = place();
  // An empty _failedFor equals no id, and a failure noted for another place does not count for
  // this one.
  return p && _failedFor == p->id;
}

HomeAlertsState HomeConsole::alertsState() const {
  const auto p = place();
  if (!p || !_alerts) return HomeAlertsState::answered;
  // Asked first, so that a place the last good set covers keeps that set through a failed refresh
  // and reads notUpdating, not unreached. A place added since then reads checking until a refresh
  // fails. With no place or no alerts console there is nothing to wait for, hence answered above.
  if (_alerts->answeredFor(p->id))
    return _alerts->notUpdating() ? HomeAlertsState::notUpdating : HomeAlertsState::answered;
  return _alerts->stale() ? HomeAlertsState::unreached : HomeAlertsState::checking;
}

std::optional<OvInstant> HomeConsole::updatedAt() const {
  const auto w = weather();
  if (!w) return std::nullopt;
  return w->fetchedAt;
}

std::optional<std::chrono::microseconds> HomeConsole::age() const {
  const auto at = updatedAt();
  if (!at) return std::nullopt;
  return now() - *at;
}

bool HomeConsole::showingHome() const {
  const auto p = place();
  const auto primary = _locations ? _locations->primary() : std::nullopt;
  return p && primary && p->id == primary->id;
}

int HomeConsole::radiusMi() const {
  const auto p = place();
  // 8 miles stands in while no place is saved.
  return p ? p->alertRadiusMi : 8;
}

std::vector<OvAlert> HomeConsole::placeAlerts() const {
  std::vector<OvAlert> out;
  const auto p = place();
  if (!p || !_alerts) return out;
  for (const ScopedAlert& a : _alerts->alertsFor(p->id)) out.push_back(a.alert);
  return out;
}

std::vector<OvHourStep> HomeConsole::hours() const {
  const auto w = weather();
  return w ? w->hoursFrom(now()) : std::vector<OvHourStep>{};
}

std::vector<OvDayBucket> HomeConsole::days() const {
  const auto w = weather();
  return w ? w->daysFrom(now()) : std::vector<OvDayBucket>{};
}

std::optional<OvHourStep> HomeConsole::thisHour() const {
  const auto w = weather();
  return w ? w->hourAt(now()) : std::nullopt;
}

std::optional<OvDayBucket> HomeConsole::today() const {
  const auto w = weather();
  return w ? w->dayAt(now()) : std::nullopt;
}

std::pair<std::optional<OvInstant>, std::optional<OvInstant>> HomeConsole::sun() const {
  const auto p = place();
  const auto w = weather();
  if (!p || !w || w->hourly.empty()) return {std::nullopt, std::nullopt};
  const std::chrono::microseconds offset = w->offset();
  const SunTimes times =
      sunTimes(now(), offset, p->position.latitude, p->position.longitude);
  // Moves the instant itself, so formatting it as UTC prints the place's wall clock: a sunrise at
  // 11:00 UTC with an offset of -5 h becomes 06:00. The result is for display and must not be
  // compared with now().
  auto shifted = [&](std::optional<OvInstant> t) -> std::optional<OvInstant> {
    if (!t) return std::nullopt;
    return *t + offset;
  };
  return {shifted(times.sunrise), shifted(times.sunset)};
}

QCoro::Task<void> HomeConsole::start() {
  if (_disposed) co_return;
  if (!_timer) {
    _timer = _clock.createTimer(this);
    connect(_timer, &OvTimer::timeout, this, [this] { ovSpawn(this, refresh()); });
    _timer->start(kPeriod);
  }
  const auto at = updatedAt();
  // Freshness is judged for the shown place alone: weather received 30 s ago is reused, while a
  // place with nothing cached is fetched at once.
  if (!at || now() - *at >= kFreshEnough) co_await refresh();
}

void HomeConsole::stop() {
  if (_timer) {
    _timer->stop();
    _timer->deleteLater();
    _timer = nullptr;
  }
  if (_inFlight) {
    _inFlight->cancel();
    _inFlight.reset();
  }
}

QCoro::Task<void> HomeConsole::refresh() {
  if (_disposed) co_return;
  const auto p = place();
  if (!p) {
    _failedFor.reset();
    notifyListeners();
    co_return;
  }
  // The older token is cancelled before it is replaced, so its coroutine, once resumed, sees the
  // cancellation and leaves both the cache and _inFlight alone.
  if (_inFlight) _inFlight->cancel();
  const OvCancelToken token;
  _inFlight = token;
  notifyListeners();
  QPointer<HomeConsole> self(this);
  // p was copied before the wait, so the answer is filed under the place it was asked for even if
  // another one is shown by then.
  std::optional<OvWeather> answer = co_await _api->weatherAt(p->position, token);
  // A later refresh, stop() or dispose() took over: this answer changes nothing.
  if (!self || _disposed || token.isCancelled()) co_return;
  _inFlight.reset();
  if (!answer) {
    // A failure counts only when there is nothing to show; otherwise the cached weather stays and
    // its age keeps growing.
    if (!_cache.contains(p->id)) _failedFor = p->id;
  } else {
    // The moment of receipt on this console's clock, which every age is measured on.
    answer->fetchedAt = now();
    _cache.insert(p->id, std::move(*answer));
    if (_failedFor == p->id) _failedFor.reset();
  }
  // The place may have been deleted during the wait, in which case the entry just inserted goes
  // again.
  _prune();
  notifyListeners();
}

void HomeConsole::show(qint64 placeId) {
  if (_disposed) return;
  if (_chosenId == placeId) return;
  bool saved = false;
  for (const SavedLocation& p : _locations->places()) saved = saved || p.id == placeId;
  // An id that is not saved is ignored, so the choice, the lightning site and the listeners stay
  // as they were.
  if (!saved) return;
  _chosenId = placeId;
  if (_lightning) _lightning->setSite(placeId);
  notifyListeners();
  // Listeners have already been told, so weather cached for the new place shows at once while the
  // request runs.
  if (running()) ovSpawn(this, refresh());
}

QCoro::Task<void> HomeConsole::makeHome() {
  const auto p = place();
  if (!p || p->primary || !_locations) co_return;
  co_await _locations->setPrimary(p->id);
}

void HomeConsole::dispose() {
  // Set before stop() so that a resumed refresh() changes nothing and later calls to start(),
  // refresh() or show() return at once.
  _disposed = true;
  stop();
  if (_locationsConnection) disconnect(_locationsConnection);
  if (_alertsConnection) disconnect(_alertsConnection);
  _locationsConnection = {};
  _alertsConnection = {};
}

void HomeConsole::_onLocationsChanged() {
  if (_disposed) return;
  if (_chosenId) {
    bool saved = false;
    for (const SavedLocation& p : _locations->places()) saved = saved || p.id == *_chosenId;
    // With the choice cleared, place() falls back to the primary place, and a deleted id cannot
    // become the choice again by itself.
    if (!saved) _chosenId.reset();
  }
  _prune();
  notifyListeners();
  // Asks only when the place now shown has no cached weather, so a change that leaves it cached
  // costs no request.
  if (running() && !weather()) ovSpawn(this, refresh());
}

void HomeConsole::_prune() {
  QSet<qint64> ids;
  if (_locations)
    for (const SavedLocation& p : _locations->places()) ids.insert(p.id);
  // erase() returns the next valid iterator, so the loop advances by hand only past entries it
  // keeps.
  for (auto it = _cache.begin(); it != _cache.end();) {
    if (ids.contains(it.key()))
      ++it;
    else
      it = _cache.erase(it);
  }
}
