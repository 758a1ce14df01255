/*
 * Fetches the alerts for each watched place, merges the answers into one list with one row per
 * alert id, and serves views of it by place, kind and selection. start() loads the places if
 * needed, sets the timers and runs the first refresh; later ones follow the timer, changed places
 * or a change in device availability. A new refresh cancels the one before it, and the list is
 * replaced only when every place has answered. Alerts that drop out move to a memory of expired
 * ones. Scope and selection are held as ids and looked up when read, so they carry over from one
 * refresh to the next.
 */
#include "state/alerts_console.h"

#include <QPointer>
#include <algorithm>
#include <unordered_set>

#include "core/spawn.h"
#include "data/device_location.h"
#include "data/saved_locations.h"

bool ovRankBefore(const ScopedAlert& a, const ScopedAlert& b) {
  const int ka = static_cast<int>(a.alert.kind());
  const int kb = static_cast<int>(b.alert.kind());
  // The kind decides first: a newer issue time does not lift an alert above one with a lower kind
  // value.
  if (ka != kb) return ka < kb;
  if (a.alert.issued && b.alert.issued) return *a.alert.issued > *b.alert.issued;
  return false;
}

void ovSortByRank(std::vector<ScopedAlert>& alerts) {
  // The stable sort leaves ties in the order of the feed.
  std::stable_sort(alerts.begin(), alerts.end(), ovRankBefore);
}

AlertsConsole::AlertsConsole(OvDeviceLocation* device, OvNotifier* places, PlacesReader readPlaces,
                             LoadedReader placesLoaded, Loader loadPlaces, OvClock& clock,
                             QObject* parent, OvHttpTimeouts timeouts)
    : OvNotifier(parent),
      _device(device),
      _places(places),
      _readPlaces(std::move(readPlaces)),
      _placesLoaded(std::move(placesLoaded)),
      _loadPlaces(std::move(loadPlaces)),
      _clock(clock),
      _api(new OvApi(QString(), timeouts, this)) {
  // `_places` only signals that something changed; the places themselves are read through
  // `_readPlaces`. Both subscriptions begin here, so a change can cause a refresh even before
  // start().
  if (_places) _placesConnection = _places->addListener(this, [this] { _onLocationsChanged(); });
  if (_device) _deviceConnection = _device->addListener(this, [this] { _onDeviceChanged(); });
}

QCoro::Task<void> AlertsConsole::start() {
  if (_disposed) co_return;
  QPointer<AlertsConsole> self(this);
  // Without this wait the first refresh could find no places and take the path for an empty list.
  if (_placesLoaded && _loadPlaces && !_placesLoaded()) {
    co_await _loadPlaces();
    // The console may have been destroyed or disposed during the wait, so no timer may be made
    // before this check.
    if (!self || _disposed) co_return;
  }
  // A second start() makes no second timer, but it does refresh again.
  if (!_refreshTimer) {
    _refreshTimer = _clock.createTimer(this);
    connect(_refreshTimer, &OvTimer::timeout, this, [this] { ovSpawn(this, refresh()); });
    _refreshTimer->start(kRefreshPeriod);
  }
  if (!_tickTimer) {
    _tickTimer = _clock.createTimer(this);
    // Fetches nothing. It lets listeners look at the clock again, so AlertArrivals can notice an
    // alert that ended between two refreshes.
    connect(_tickTimer, &OvTimer::timeout, this, [this] { notifyListeners(); });
    _tickTimer->start(kTickPeriod);
  }
  co_await refresh();
}

std::optional<OvAlertPlace> AlertsConsole::_here() const {
  if (!_device || !_device->sharing()) return std::nullopt;
  const auto point = _device->point();
  if (!point) return std::nullopt;
  return OvAlertPlace::device(*point);
}

QCoro::Task<void> AlertsConsole::refresh() {
  if (_disposed) co_return;
  const std::optional<OvAlertPlace> here = _here();
  std::vector<OvAlertPlace> places = _readPlaces ? _readPlaces() : std::vector<OvAlertPlace>{};
  // The device goes last, so an alert in force at both a saved place and the device gets its row
  // under the saved place.
  if (here) places.push_back(*here);

  if (places.empty()) {
    // Nothing to watch; an older refresh still in flight must not bring its list back.
    if (_token) _token->cancel();
    _token.reset();
    _feed.clear();
    _gone.clear();
    _coveredPlaces.clear();
    _answered.clear();
    _arrived = false;
    // An empty list counts as loaded only once the saved places are known; before that it may just
    // mean they have not been read yet.
    _loaded = _placesLoaded ? _placesLoaded() : true;
    _stale = false;
    _updatedAt = _clock.now();
    _lastHere.reset();
    notifyListeners();
    co_return;
  }

  _lastHere = here;
  if (_token) _token->cancel();
  // This refresh tests its own token after the wait. `_token` may by then belong to a newer
  // refresh, which would look uncancelled.
  const OvCancelToken token;
  _token = token;

  // Every place at once; the tasks start as they are made.
  std::vector<QCoro::Task<std::optional<std::vector<OvAlert>>>> pending;
  pending.reserve(places.size());
  for (const auto& place : places) pending.push_back(_api->alertsAt(place.position, token));
  std::vector<std::optional<std::vector<OvAlert>>> answers;
  answers.reserve(places.size());
  QPointer<AlertsConsole> self(this);
  // Awaited in the order of `places`, so answers[i] belongs to places[i].
  for (auto& task : pending) answers.push_back(co_await std::move(task));
  if (!self || _disposed || token.isCancelled()) co_return;

  // One failed answer keeps the whole old list and marks it stale. Taking the rest would make that
  // place's alerts look ended and move them to the expired memory.
  if (std::any_of(answers.begin(), answers.end(), [](const auto& a) { return !a.has_value(); })) {
    _stale = true;
    notifyListeners();
    co_return;
  }

  const OvInstant now = _clock.now();
  std::vector<ScopedAlert> next;
  QHash<long long, std::vector<OvAlertPlace>> covered;
  for (size_t i = 0; i < places.size(); ++i)
    for (const OvAlert& alert : *answers[i]) {
      std::vector<OvAlertPlace>& at = covered[alert.id];
      // Only the first place adds a row, so this test must come before the push below. Alert 7 at
      // places 1 and 2 gives one row for place 1 and covered[7] = {1, 2}.
      if (at.empty()) next.push_back({alert, places[i]});
      if (std::find(at.begin(), at.end(), places[i]) == at.end()) at.push_back(places[i]);
    }

  // Must run while `_feed` still holds the old list, which it compares with the new one.
  _rollExpired(next, now);
  // The expired memory keeps the places it was found for.
  for (const auto& e : _gone)
    if (!covered.contains(e.first) && _coveredPlaces.contains(e.first))
      covered.insert(e.first, _coveredPlaces.value(e.first));
  // Replaced only after the loop above has copied what the expired alerts need from the old map.
  _coveredPlaces = std::move(covered);
  _feed = std::move(next);
  _answered.clear();
  for (const OvAlertPlace& place : places) _answered.insert(place.id);
  _stale = false;
  _loaded = true;
  _arrived = true;
  _updatedAt = now;
  notifyListeners();
}

void AlertsConsole::_rollExpired(const std::vector<ScopedAlert>& next, OvInstant now) {
  std::unordered_set<long long> nextIds;
  for (const auto& s : next) nextIds.insert(s.alert.id);
  const auto inGone = [this](long long id) {
    return std::any_of(_gone.begin(), _gone.end(), [id](const auto& e) { return e.first == id; });
  };
  for (const auto& s : _feed)
    if (!nextIds.count(s.alert.id) && !inGone(s.alert.id))
      _gone.push_back({s.alert.id, Gone{now, s}});
  // An alert that is listed again leaves the memory. The age counts from the refresh that missed
  // it, not from the alert's own end time.
  std::erase_if(_gone, [&](const auto& e) {
    return nextIds.count(e.first) > 0 || now - e.second.goneAt > kGoneMemory;
  });
}

void AlertsConsole::dispose() {
  if (_disposed) return;
  // Set first, so that a coroutine resumed by the steps below finds the console disposed.
  _disposed = true;
  for (OvTimer** t : {&_refreshTimer, &_tickTimer}) {
    // deleteLater() is used because a listener may call dispose() from within a tick, while that
    // timer is still emitting.
    if (!*t) continue;
    (*t)->stop();
    (*t)->deleteLater();
    *t = nullptr;
  }
  if (_token) _token->cancel();
  _token.reset();
  if (_placesConnection) disconnect(_placesConnection);
  if (_deviceConnection) disconnect(_deviceConnection);
  _api->close();
}

void AlertsConsole::open(const ScopedAlert& scoped) {
  _selectedId = scoped.alert.id;
  _seen.insert(scoped.alert.id);
  notifyListeners();
}

QCoro::Task<void> AlertsConsole::openById(long long id) {
  // The alert may lie outside the chosen place, so the scope is cleared.
  _scopeId.reset();
  if (const auto found = find(id)) {
    open(*found);
    co_return;
  }
  // Selected before the request goes out; selected() returns nothing until the answer arrives.
  _selectedId = id;
  _seen.insert(id);
  notifyListeners();
  QPointer<AlertsConsole> self(this);
  const std::optional<OvAlert> answer = co_await _api->alert(QString::number(id));
  // Another alert may have been opened, or this one closed, during the request; the late answer is
  // then dropped.
  if (!self || _disposed || !answer || _selectedId != id) co_return;
  if (find(id)) co_return;  // a refresh brought it in meanwhile
  // Kept apart from the feed and without a place, so lists and counts do not include it.
  _fetched = ScopedAlert{*answer, std::nullopt};
  notifyListeners();
}

void AlertsConsole::close() {
  _selectedId.reset();
  notifyListeners();
}

void AlertsConsole::setScope(std::optional<long long> placeId) {
  _scopeId = placeId;
  // scoped() reads the feed alone, so a selected alert that is expired or was fetched by id is
  // closed by any change of scope.
  if (_selectedId) {
    const auto list = scoped();
    const long long id = *_selectedId;
    if (std::none_of(list.begin(), list.end(), [id](const auto& s) { return s.alert.id == id; }))
      _selectedId.reset();
  }
  notifyListeners();
}

void AlertsConsole::setKind(std::optional<AlertKind> k) {
  _kind = k;
  notifyListeners();
}

void AlertsConsole::toggleExpired() {
  _showExpired = !_showExpired;
  notifyListeners();
}

std::vector<OvAlertPlace> AlertsConsole::placesOf(const ScopedAlert& scoped) const {
  const auto it = _coveredPlaces.constFind(scoped.alert.id);
  if (it != _coveredPlaces.constEnd() && !it->empty()) return *it;
  // Falls back to the alert's own place; one fetched by id has none, and the result is empty.
  if (scoped.place) return {*scoped.place};
  return {};
}

bool AlertsConsole::covers(const ScopedAlert& scoped, long long placeId) const {
  const auto places = placesOf(scoped);
  return std::any_of(places.begin(), places.end(),
                     [placeId](const OvAlertPlace& p) { return p.id == placeId; });
}

std::vector<ScopedAlert> AlertsConsole::scoped() const {
  if (!_scopeId) return _feed;
  std::vector<ScopedAlert> out;
  for (const auto& s : _feed)
    if (covers(s, *_scopeId)) out.push_back(s);
  return out;
}

std::vector<ScopedAlert> AlertsConsole::all() const {
  std::vector<ScopedAlert> out = _feed;
  ovSortByRank(out);
  return out;
}

std::vector<ScopedAlert> AlertsConsole::visible() const {
  std::vector<ScopedAlert> out;
  for (const auto& s : scoped())
    if (!_kind || s.alert.kind() == *_kind) out.push_back(s);
  ovSortByRank(out);
  return out;
}

std::vector<AlertsConsole::Group> AlertsConsole::groups() const {
  std::vector<Group> out;
  const auto list = visible();
  // Groups follow the order of `kAlertKinds`, their rows keep the rank from visible(), and kinds
  // without rows are left out.
  for (const auto& info : kAlertKinds) {
    Group g{info.value, {}};
    for (const auto& s : list)
      if (s.alert.kind() == info.value) g.rows.push_back(s);
    if (!g.rows.empty()) out.push_back(std::move(g));
  }
  return out;
}

std::vector<ScopedAlert> AlertsConsole::expired() const {
  std::vector<ScopedAlert> out;
  for (const auto& e : _gone)
    if (!_scopeId || covers(e.second.scoped, *_scopeId)) out.push_back(e.second.scoped);
  std::stable_sort(out.begin(), out.end(), [](const ScopedAlert& a, const ScopedAlert& b) {
    const auto ea = a.alert.end();
    const auto eb = b.alert.end();
    return ea && eb && *ea > *eb;
  });
  return out;
}

std::optional<ScopedAlert> AlertsConsole::find(long long id) const {
  for (const auto& s : _feed)
    if (s.alert.id == id) return s;
  for (const auto& e : _gone)
    if (e.first == id) return e.second.scoped;
  return std::nullopt;
}

std::optional<ScopedAlert> AlertsConsole::selected() const {
  if (!_selectedId) return std::nullopt;
  // Looked up before `_fetched`, so a copy brought in by a refresh takes over from the one fetched
  // by id.
  if (auto found = find(*_selectedId)) return found;
  if (_fetched && _fetched->alert.id == *_selectedId) return _fetched;
  return std::nullopt;
}

std::vector<OvAlertPlace> AlertsConsole::watching() const {
  std::vector<OvAlertPlace> out = _readPlaces ? _readPlaces() : std::vector<OvAlertPlace>{};
  // The device position used by the last refresh, not a live reading.
  if (_lastHere) out.push_back(*_lastHere);
  return out;
}

bool AlertsConsole::answeredForSaved() const {
  if (!_loaded) return false;
  const auto places = _readPlaces ? _readPlaces() : std::vector<OvAlertPlace>{};
  // With no saved places this is true as soon as the console is loaded. A newly saved place makes
  // it false until a refresh that includes it succeeds.
  return std::all_of(places.begin(), places.end(),
                     [this](const OvAlertPlace& p) { return _answered.contains(p.id); });
}

bool AlertsConsole::answeredForScope() const {
  if (!_arrived) return false;
  if (!_scopeId) return true;
  const auto places = watching();
  const long long id = *_scopeId;
  const bool watched =
      std::any_of(places.begin(), places.end(), [id](const OvAlertPlace& p) { return p.id == id; });
  // A scope that is not watched has no answer to wait for. If place 5 was just saved, it is
  // watched but not in `_answered`, so the result is false.
  return !watched || _answered.contains(id);
}

// Follows the chosen place but not the kind filter.
int AlertsConsole::warningCount() const { return countForKind(AlertKind::warning); }

int AlertsConsole::countForScope(std::optional<long long> placeId) const {
  if (!placeId) return static_cast<int>(_feed.size());
  // An alert at two places counts for both, so the counts by place can add up to more than the
  // total.
  return static_cast<int>(std::count_if(_feed.begin(), _feed.end(),
                                        [&](const auto& s) { return covers(s, *placeId); }));
}

int AlertsConsole::countForKind(std::optional<AlertKind> k) const {
  const auto list = scoped();
  if (!k) return static_cast<int>(list.size());
  return static_cast<int>(
      std::count_if(list.begin(), list.end(), [&](const auto& s) { return s.alert.kind() == *k; }));
}

std::vector<ScopedAlert> AlertsConsole::alertsFor(long long placeId) const {
  std::vector<ScopedAlert> out;
  for (const auto& s : _feed)
    if (covers(s, placeId)) out.push_back(s);
  ovSortByRank(out);
  return out;
}

void AlertsConsole::_onLocationsChanged() {
  if (_disposed) return;
  // The device is not among the saved places, so its scope must not be dropped for being absent
  // there.
  if (_scopeId && *_scopeId != OvAlertPlace::kDeviceId) {
    const auto places = _readPlaces ? _readPlaces() : std::vector<OvAlertPlace>{};
    const long long id = *_scopeId;
    if (std::none_of(places.begin(), places.end(), [id](const auto& p) { return p.id == id; }))
      _scopeId.reset();
  }
  // Notifies before the refresh, so views show the changed places without waiting for the network.
  notifyListeners();
  ovSpawn(this, refresh());
}

void AlertsConsole::_onDeviceChanged() {
  if (_disposed || !_device) return;
  const bool available = _device->available();
  // The device also notifies when it moves. Only gaining or losing a position refreshes at once; a
  // move is picked up by the next refresh.
  if (available == _deviceAvailable) return;
  _deviceAvailable = available;
  ovSpawn(this, refresh());
}

// Null when the notifier given to the constructor is not a SavedLocations.
SavedLocations* AlertsConsole::locations() const { return qobject_cast<SavedLocations*>(_places); }
