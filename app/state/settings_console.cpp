/*
 * Gathers settings, saved places, alerts, the account and the device position behind one notifier,
 * so a view needs to listen to this object alone. The constructor subscribes to each source;
 * settings and place changes run their own handlers, while the others are relayed as they come.
 * The row texts are worked out from the sources at each call and not cached, so a notification is
 * enough to bring them up to date. Alerts, account and device may be null, but settings and
 * locations must exist. dispose() cuts the subscriptions and stops the notice timer.
 */
#include "state/settings_console.h"

#include <QPointer>
#include <QSet>
#include <algorithm>
#include <exception>

#include "core/log.h"
#include "core/prefs.h"
#include "core/spawn.h"
#include "data/auth.h"
#include "data/device_location.h"
#include "data/saved_locations.h"
#include "data/settings.h"

Q_LOGGING_CATEGORY(lcOvSettingsConsole, "orvanta.settings.console")

namespace {

bool isStormTracking(const OvAlertType* type) { return type->group == OvAlertGroup::stormTracking; }

}  // namespace

SettingsConsole::SettingsConsole(AlertsConsole* alerts, OvAuth* account, OvDeviceLocation* device,
                                 SavedLocations* locations, OvSettings* settings, OvClock& clock,
                                 QObject* parent)
    : OvNotifier(parent),
      _settings(settings),
      _store(&settings->prefs()),
      _locations(locations),
      _alerts(alerts),
      _auth(account),
      _device(device),
      _clock(clock) {
  _listeners << settings->addListener(this, [this] { _onSettingsChanged(); });
  _listeners << locations->addListener(this, [this] { _onLocationsChanged(); });
  const auto relay = [this] {
    // The flag is tested here as well as in dispose(), so a relay that still runs during teardown
    // tells nobody.
    if (!_disposed) notifyListeners();
  };
  // A change whose write failed is not announced as saved; the notice comes back with the
  // next write that holds.
  _listeners << _store->writeState().addListener(this, relay);
  if (alerts) _listeners << alerts->addListener(this, relay);
  if (account) _listeners << account->addListener(this, relay);
  if (device) {
    _listeners << device->addListener(this, relay);
    _listeners << device->serial().addListener(this, relay);
  }
}

// Both halves are read at each call. A failed write hides the notice without touching the timer,
// which goes on counting towards clearing _saved.
bool SettingsConsole::saved() const { return _saved && !_store->lastWriteFailed(); }

void SettingsConsole::open(OvSettingsSection s) {
  _section = s;
  notifyListeners();
}

void SettingsConsole::back() {
  _section.reset();
  notifyListeners();
}

QString SettingsConsole::meta(OvSettingsSection s) const {
  switch (s) {
    case OvSettingsSection::account:
      return _auth && _auth->signedIn() ? QStringLiteral("signed in")
                                        : QStringLiteral("signed out");
    case OvSettingsSection::alerts:
      // With 5 types switched on this reads "5/12". The total is the constant kTypeCount, not a
      // count taken from the catalogue, so the two have to be kept in step by hand.
      return QStringLiteral("%1/%2").arg(_settings->enabledCount()).arg(kTypeCount);
    case OvSettingsSection::delivery:
      return label(_settings->defaultMode());
    case OvSettingsSection::units:
      return label(_settings->units());
    case OvSettingsSection::data:
      return QString();
  }
  return QString();
}

QString SettingsConsole::subtitleOf(OvSettingsSection s) {
  // Delivery does not use its row in kOvSettingsSections here, nor in noteOf(). Editing the table
  // alone leaves these two texts unchanged.
  if (s == OvSettingsSection::delivery)
    return QStringLiteral("Your GPS receiver, and how closely your position is tracked");
  return subtitle(s);
}

QString SettingsConsole::noteOf(OvSettingsSection s) {
  if (s == OvSettingsSection::delivery) return QStringLiteral("GPS receiver and type of tracking");
  return note(s);
}

QString SettingsConsole::rootSubtitle() const {
  const qsizetype n = _locations->places().size();
  // Only exactly one place takes the singular: 1 gives "1 place", while 0 gives "0 places".
  const QString count = n == 1 ? QStringLiteral("1 place") : QStringLiteral("%1 places").arg(n);
  return count + QStringLiteral(" \u00b7 %1 alert types on").arg(_settings->enabledCount());
}

QList<SavedLocation> SettingsConsole::places() const { return _locations->places(); }

std::vector<OvAlertPlace> SettingsConsole::watching() const {
  return _alerts ? _alerts->watching() : std::vector<OvAlertPlace>{};
}

std::optional<SavedLocation> SettingsConsole::livePosition() const {
  // watching() returns a vector by value. It lives until the loop ends, so p stays valid while the
  // result is built from it.
  for (const OvAlertPlace& p : watching())
    if (p.id == kOvDevicePlaceId) return SavedLocation::device(p.position);
  return std::nullopt;
}

// The order of the tests matters. Local types are settled first because no alert answer concerns
// them, and "none in effect" can be said only once the saved places have been answered for.
QString SettingsConsole::countLine(const OvAlertType& type) const {
  if (type.isLocal()) return QStringLiteral("not raised yet");
  // A saved place without an answer yet may hold one of this type.
  if (!_alerts || !_alerts->answeredForSaved()) return QStringLiteral("checking");
  const int n = inEffect(type);
  return n > 0 ? QStringLiteral("%1 in effect now").arg(n) : QStringLiteral("none in effect");
}

int SettingsConsole::inEffect(const OvAlertType& type) const {
  if (type.isLocal() || !_alerts) return 0;
  // The same alert can be listed under several places, so distinct ids are counted rather than
  // entries: matching ids 7, 7 and 9 give 2.
  QSet<long long> ids;
  for (const ScopedAlert& s : _alerts->all()) {
    const OvAlertFacts facts{s.alert.event, s.alert.phenomena.value_or(QString()),
                             s.alert.significance.value_or(QString())};
    if (type.matches(facts)) ids.insert(s.alert.id);
  }
  return int(ids.size());
}

// Joins a prefix and an alert part. A saved place with a radius of 25 and two alerts reads "25 mi
// radius · 2 alerts in effect"; the device place has a fixed prefix in place of the radius.
QString SettingsConsole::placeMeta(const SavedLocation& place) const {
  // Every alert in force at the place counts, also one filed under another watched place.
  const qsizetype n = _alerts ? qsizetype(_alerts->alertsFor(place.id).size()) : 0;
  // Before an answer for this place "nothing in effect" would read as an all-clear.
  const QString part = !_alerts || !_alerts->answeredFor(place.id)
                           ? QStringLiteral("checking alerts")
                       : n == 0 ? QStringLiteral("nothing in effect")
                       : n == 1 ? QStringLiteral("1 alert in effect")
                                : QStringLiteral("%1 alerts in effect").arg(n);
  if (place.id == kOvDevicePlaceId)
    return QStringLiteral("Watched as well as your places \u00b7 ") + part;
  return QStringLiteral("%1 mi radius \u00b7 ").arg(place.alertRadiusMi) + part;
}

QString SettingsConsole::modeNote(const SavedLocation& place) const {
  const std::vector<const OvAlertType*> enabled = _settings->enabledTypes();
  switch (_settings->modeFor(place.id)) {
    case OvLocationMode::off:
      return QStringLiteral("Silenced. Nothing is announced for this place");
    case OvLocationMode::basic: {
      // Basic mode leaves storm tracking out of the count. With 8 types enabled, 2 of them
      // tracking types, a basic place shows 6 and an advance place shows 8.
      const auto n = std::count_if(enabled.begin(), enabled.end(),
                                   [](const OvAlertType* t) { return !isStormTracking(t); });
      return QStringLiteral("Warnings only, on issue \u00b7 %1 types active here").arg(n);
    }
    case OvLocationMode::advance: {
      const bool tracking = std::any_of(enabled.begin(), enabled.end(), isStormTracking);
      return QStringLiteral("Watches, warnings and storm tracking") +
             (tracking ? QString() : QStringLiteral(" (no tracking types on)")) +
             QStringLiteral(" \u00b7 %1 types active here").arg(enabled.size());
    }
  }
  return QString();
}

// The place is taken by value so that its id and remoteId outlive the suspensions. The type is a
// reference, and this body reads it only before the first co_await; keep it that way, since the
// caller's object may be gone afterwards.
QCoro::Task<void> SettingsConsole::setPlaceMute(SavedLocation place, const OvAlertType& type,
                                                bool muted) {
  QPointer<SettingsConsole> self(this);
  try {
    auto write = _settings->setTypeMutedAt(place.id, type, muted);
    co_await write;
  } catch (const std::exception& e) {
    // The change is made in memory and shown; only the file lags behind.
    ovLogFailure(lcOvSettingsConsole(), QStringLiteral("Saving the place mutes"),
                 QString::fromUtf8(e.what()));
  }
  // The console may have been destroyed during the write, so self is tested before a member is
  // used. A failed write does not stop the push. mutedAt() is read only now, so the account gets
  // the place's current list and not just this one type. A place without a remoteId ends here.
  if (!self || !place.remoteId) co_return;
  try {
    auto push = _locations->pushMutes(*place.remoteId, _settings->mutedAt(place.id));
    co_await push;
  } catch (const std::exception& e) {
    // A sync took the place away meanwhile: nothing is left to tell the account.
    ovLogFailure(lcOvSettingsConsole(), QStringLiteral("Sending the place mutes"),
                 QString::fromUtf8(e.what()));
  }
}

void SettingsConsole::_onSettingsChanged() {
  if (_disposed) return;
  _saved = true;
  // The timer is made on the first change and then reused. Later changes call start() on it again
  // with the full 2200 ms instead of adding more timers.
  if (!_notice) {
    _notice = _clock.createTimer(this);
    _notice->setSingleShot(true);
    connect(_notice, &OvTimer::timeout, this, [this] {
      if (_disposed) return;
      _saved = false;
      notifyListeners();
    });
  }
  _notice->start(kSavedNotice);
  notifyListeners();
}

void SettingsConsole::_onLocationsChanged() {
  if (_disposed) return;
  // Until the places are loaded their list may lack some, and pruneTo() would be handed ids that
  // leave out places which still exist.
  if (_locations->loaded()) {
    QList<qint64> ids;
    for (const SavedLocation& p : _locations->places()) ids << p.id;
    ovSpawn(this, _settings->pruneTo(ids));
    const QHash<qint64, QStringList> remote = _locations->remoteMutes();
    for (auto it = remote.begin(); it != remote.end(); ++it) {
      QStringList codes;
      // Codes from the account are put in upper case before they reach the settings, so "to.w" is
      // passed on as "TO.W".
      for (const QString& c : it.value()) codes << c.toUpper();
      ovSpawn(this, _settings->_setMutedAt(it.key(), codes));
    }
  }
  notifyListeners();
}

void SettingsConsole::_stopNotice() {
  if (_notice) _notice->stop();
}

void SettingsConsole::dispose() {
  if (_disposed) return;
  _disposed = true;
  _stopNotice();
  // The connections have several senders and lambda receivers, so they are cut one by one through
  // the handles kept in _listeners.
  for (const auto& c : std::as_const(_listeners)) disconnect(c);
  _listeners.clear();
}
