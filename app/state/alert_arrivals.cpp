/*
 * Compares the console's alert list with the keys remembered from earlier sweeps and queues the
 * warnings and watches that are new. start() subscribes to the console, and each notification from
 * it runs one sweep. The head of the queue is on screen and leaves only through dismiss() or
 * markOpened(); the sweep may remove those waiting behind it.
 */
#include "state/alert_arrivals.h"

#include <algorithm>
#include <unordered_set>

#include "data/settings.h"

AlertArrivals::AlertArrivals(AlertsConsole* alerts, OvSettings* settings, OvClock& clock,
                             QObject* parent)
    : OvNotifier(parent), _alerts(alerts), _settings(settings), _clock(clock) {}

QString AlertArrivals::keyOf(const OvAlert& alert) {
  // The significance is part of the key, so alert 41 going from "41:A" to "41:W" counts as new.
  return QString::number(alert.id) + QLatin1Char(':') + alert.significance.value_or(QString());
}

void AlertArrivals::start() {
  if (_started || _disposed) return;
  _started = true;
  if (_alerts) _connection = _alerts->addListener(this, [this] { _onSwept(); });
  // The console may have loaded before the subscription, so one sweep runs at once.
  _onSwept();
}

void AlertArrivals::dismiss() {
  if (_queue.empty()) return;
  _queue.erase(_queue.begin());
  notifyListeners();
}

void AlertArrivals::markOpened(long long id) {
  // Kept even when nothing is queued: later sweeps skip this id under any significance.
  _opened.insert(id);
  const auto before = _queue.size();
  std::erase_if(_queue, [id](const AlertArrival& a) { return a.alert.id == id; });
  if (_queue.size() != before) notifyListeners();
}

void AlertArrivals::dispose() {
  if (_disposed) return;
  _disposed = true;
  if (_connection) disconnect(_connection);
}

void AlertArrivals::_enqueue(AlertArrival arrival) {
  arrival.serial = ++_serials;
  if (_queue.empty()) {
    _queue.push_back(std::move(arrival));
  } else {
    const int kind = static_cast<int>(arrival.alert.kind());
    // The search starts behind the head, so the arrival on screen is not displaced. Equal kinds
    // keep their order of arrival: waiting kinds 0, 1, 1 and a new 0 give 0, 0, 1, 1.
    auto at = std::find_if(_queue.begin() + 1, _queue.end(), [kind](const AlertArrival& a) {
      return static_cast<int>(a.alert.kind()) > kind;
    });
    _queue.insert(at, std::move(arrival));
  }
  notifyListeners();
}

void AlertArrivals::_onSwept() {
  if (_disposed || !_alerts || !_alerts->loaded()) return;
  const OvInstant now = _clock.now();
  const std::vector<ScopedAlert> list = _alerts->all();

  // The first loaded list is the baseline: what was already in force is remembered but not
  // announced.
  if (!_primed) {
    _primed = true;
    for (const auto& s : list) _seen.insert(keyOf(s.alert), now);
    return;
  }

  bool changed = false;
  for (const auto& s : list) {
    const QString key = keyOf(s.alert);
    const bool known = _seen.contains(key);
    // Must follow the lookup above, or every alert would look known. Renewing the time keeps a
    // listed alert from being forgotten.
    _seen.insert(key, now);
    const bool wasAnnounced = _announced.contains(key);
    if (wasAnnounced) _announced.insert(key, now);
    // A silenced alert is known from its first sweep on, so lifting the mute later does not
    // announce it.
    if (known || wasAnnounced || _opened.contains(s.alert.id)) continue;
    const AlertKind kind = s.alert.kind();
    if (kind != AlertKind::warning && kind != AlertKind::watch) continue;
    const OvAlertFacts facts{s.alert.event, s.alert.phenomena.value_or(QString()),
                             s.alert.significance.value_or(QString())};
    // Announced when any place it is in force at does not silence it, named after the
    // first such place.
    const std::vector<OvAlertPlace> places = _alerts->placesOf(s);
    std::optional<OvAlertPlace> at;
    bool announce = false;
    if (places.empty()) {
      announce = !_settings || _settings->shouldAnnounce(facts, std::nullopt);
    } else {
      for (const OvAlertPlace& p : places)
        if (!_settings || _settings->shouldAnnounce(facts, p.id)) {
          at = p;
          announce = true;
          break;
        }
    }
    if (!announce) continue;
    _announced.insert(key, now);
    std::optional<QString> label;
    if (at) label = at->chipLabel();
    _enqueue(AlertArrival{s.alert, ArrivalSource::sweep, label});
    changed = true;
  }

  // Upkeep: waiting arrivals that are no longer in effect leave; the head stays, marked.
  std::unordered_set<long long> listed, expired;
  for (const auto& s : list) listed.insert(s.alert.id);
  for (const auto& s : _alerts->expired()) expired.insert(s.alert.id);
  const auto isGone = [&](const AlertArrival& a) {
    return expired.count(a.alert.id) > 0 || a.alert.expiredAt(now) ||
           (a.source == ArrivalSource::sweep && listed.count(a.alert.id) == 0);
  };
  // Runs backwards so that erasing does not shift the entries still to be visited, and stops
  // before the head: a size of 3 visits 2, then 1.
  for (size_t i = _queue.size(); i-- > 1;) {
    if (isGone(_queue[i])) {
      _queue.erase(_queue.begin() + static_cast<std::ptrdiff_t>(i));
      changed = true;
    }
  }
  // The check on `_ended` makes this count as a change once, not on every sweep.
  if (!_queue.empty() && isGone(_queue.front()) && !_ended.contains(_queue.front().alert.id)) {
    _ended.insert(_queue.front().alert.id);
    changed = true;
  }

  const auto forget = [&](QHash<QString, OvInstant>& keys) {
    for (auto it = keys.begin(); it != keys.end();)
      it = now - it.value() > kForgetAfter ? keys.erase(it) : std::next(it);
  };
  // Times are renewed while an alert is listed, so a key goes only after more than 12 hours of
  // absence; if it returns after that, it is new again.
  forget(_announced);
  forget(_seen);

  for (auto it = _ended.begin(); it != _ended.end();) {
    const long long id = *it;
    const bool held = std::any_of(_queue.begin(), _queue.end(),
                                  [id](const AlertArrival& a) { return a.alert.id == id; });
    it = held ? std::next(it) : _ended.erase(it);
  }

  if (changed) notifyListeners();
}
