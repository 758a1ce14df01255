/*
 * Turns the saved places, their alerts and their conditions into what the places screen shows, and
 * the screen's gestures into calls on the store. The selection, the armed removal and the drag are
 * held as ids, and places are looked up in the store's current list on each read, so no stale copy
 * is kept. Reordering and removing run as spawned tasks; the store's change notice then comes back
 * through _onChanged, which drops a vanished selection before the screen is told. Alerts and
 * conditions are optional, the store is not.
 */
#include "state/locations_console.h"

#include <algorithm>

#include "core/geo.h"
#include "core/number_text.h"
#include "core/spawn.h"
#include "data/saved_locations.h"
#include "state/alerts_console.h"
#include "state/conditions_console.h"

LocationsConsole::LocationsConsole(AlertsConsole* alerts, ConditionsConsole* conditions,
                                   SavedLocations* places, OvClock& clock, QObject* parent)
    : OvNotifier(parent), _places(places), _alerts(alerts), _conditions(conditions), _clock(clock) {
  _listeners << places->addListener(this, [this] { _onChanged(); });
  // Nothing held here depends on the alerts or conditions, so their changes are passed straight
  // on, while a change of the places goes through _onChanged first.
  const auto relay = [this] {
    if (!_disposed) notifyListeners();
  };
  if (alerts) _listeners << alerts->addListener(this, relay);
  if (conditions) _listeners << conditions->addListener(this, relay);
}

QList<SavedLocation> LocationsConsole::visible() const {
  const QList<SavedLocation> all = _places->places();
  // Typed text is matched as plain text, never as a pattern.
  const QString q = _query.trimmed().toLower();
  if (q.isEmpty()) return all;
  QList<SavedLocation> out;
  for (const SavedLocation& p : all) {
    // The three fields are joined by spaces, so a query may run across them: "home aus" finds the
    // name "Home" with the display name "Austin, Texas".
    const QString text = (p.name + u' ' + p.displayName + u' ' + p.kind).toLower();
    if (text.contains(q)) out << p;
  }
  return out;
}

QString LocationsConsole::countLine() const {
  const QList<SavedLocation> all = _places->places();
  const QString saved = QStringLiteral("%1 saved \u00b7 ").arg(all.size());
  // A count of the last set is not a count of now.
  const QString lastSet =
      _alerts && _alerts->notUpdating() ? QStringLiteral(" \u00b7 not updating") : QString();
  // A place no answer covers yet would count as one without alerts.
  if (_alerts && std::any_of(all.begin(), all.end(), [this](const SavedLocation& p) {
        return !_alerts->answeredFor(p.id);
      })) {
    // The text follows "3 saved · " in the same line, hence the lowered first letter.
    QString awaiting = _alerts->awaitingText();
    awaiting[0] = awaiting[0].toLower();
    return saved + awaiting + lastSet;
  }
  // Without an alerts console the count stays at zero: "3 saved · 0 with active alerts".
  int withAlerts = 0;
  if (_alerts)
    for (const SavedLocation& p : all)
      if (!_alerts->alertsFor(p.id).empty()) ++withAlerts;
  return saved + QStringLiteral("%1 with active alerts").arg(withAlerts) + lastSet;
}

std::optional<SavedLocation> LocationsConsole::selected() const {
  if (!_selectedId) return std::nullopt;
  for (const SavedLocation& p : _places->places())
    if (p.id == *_selectedId) return p;
  return std::nullopt;
}

std::optional<SavedLocation> LocationsConsole::selectedOrPrimary() const {
  if (std::optional<SavedLocation> s = selected()) return s;
  return _places->primary();
}

bool LocationsConsole::isPrimary(qint64 id) const {
  const std::optional<SavedLocation> primary = _places->primary();
  return primary && primary->id == id;
}

void LocationsConsole::open(qint64 id) {
  _selectedId = id;
  // Selecting a place withdraws an armed removal, so the confirmation cannot carry over to a later
  // step.
  _disarm();
  notifyListeners();
}

void LocationsConsole::close() {
  _selectedId.reset();
  _disarm();
  notifyListeners();
}

void LocationsConsole::toggleEditing() {
  _editing = !_editing;
  notifyListeners();
}

void LocationsConsole::setQuery(const QString& text) {
  _query = text;
  notifyListeners();
}

void LocationsConsole::startDrag(qint64 id) {
  _draggingId = id;
  notifyListeners();
}

void LocationsConsole::endDrag() {
  _draggingId.reset();
  notifyListeners();
}

void LocationsConsole::dropOn(qint64 targetId, qint64 draggedId) {
  _draggingId = draggedId;
  dropOn(targetId);
}

void LocationsConsole::dropOn(qint64 targetId) {
  // The drag is taken and cleared before any test, so it is over whatever comes of the drop. With
  // no drag, a drop on itself or a vanished target, nothing moves and the call at the end shows
  // the card released.
  const std::optional<qint64> dragged = _draggingId;
  _draggingId.reset();
  if (dragged && *dragged != targetId) {
    const QList<SavedLocation> all = _places->places();
    // The position is sought in the full list, not in visible(), because the store's order also
    // counts the places the filter hides.
    int target = -1;
    for (int i = 0; i < all.size(); ++i)
      if (all[i].id == targetId) target = i;
    if (target >= 0) {
      // The store notifies, and the screen hears it through _onChanged.
      ovSpawn(this, _places->reorder(*dragged, target));
      return;
    }
  }
  notifyListeners();
}

bool LocationsConsole::remove(qint64 id) {
  if (removeArmedFor(id)) {
    // Stops the timer and clears the arming first, so another call for the same id would have to
    // arm again.
    _disarm();
    if (_selectedId == id) _selectedId.reset();
    ovSpawn(this, _places->remove(id));
    return true;
  }
  // Only one place is armed at a time: remove(1) followed by remove(2) arms 2, and 1 then needs
  // two calls again.
  _removeArmed = true;
  _armedId = id;
  // One timer is made at the first arming and reused, so the handler is connected once; connecting
  // at each arming would notify several times per timeout.
  if (!_disarmTimer) {
    _disarmTimer = _clock.createTimer(this);
    _disarmTimer->setSingleShot(true);
    connect(_disarmTimer, &OvTimer::timeout, this, [this] {
      if (_disposed) return;
      _removeArmed = false;
      _armedId.reset();
      notifyListeners();
    });
  }
  _disarmTimer->start(kDisarmAfter);
  notifyListeners();
  return false;
}

QCoro::Task<void> LocationsConsole::setRadius(qint64 id, int miles) {
  return _places->setRadius(id, miles);
}

QCoro::Task<void> LocationsConsole::setPrimary(qint64 id) { return _places->setPrimary(id); }

std::optional<OvConditions> LocationsConsole::conditionsFor(qint64 id) const {
  return _conditions ? _conditions->conditionsFor(id) : std::nullopt;
}

QString LocationsConsole::awayLine(const SavedLocation& place) const {
  const std::optional<SavedLocation> home = _places->primary();
  // With no primary place there is nothing to measure from, and the line reads the same as for the
  // primary itself.
  if (!home || home->id == place.id) return QStringLiteral("at home");
  const std::optional<GeoOffset> offset = offsetBetween(home->position, place.position);
  if (!offset) return QStringLiteral("at home");
  return ovFixed(offset->miles, 1) + QStringLiteral(" mi ") +
         QString::fromLatin1(compassPoint(offset->bearing));
}

void LocationsConsole::dispose() {
  if (_disposed) return;
  _disposed = true;
  if (_disarmTimer) _disarmTimer->stop();
  for (const auto& c : std::as_const(_listeners)) disconnect(c);
  _listeners.clear();
}

void LocationsConsole::_onChanged() {
  if (_disposed) return;
  // The selected place may have been removed elsewhere; without this selectedId() would go on
  // naming it.
  if (_selectedId && !selected()) _selectedId.reset();
  if (_places->isEmpty()) _editing = false;
  notifyListeners();
}

// Does not notify by itself: open and close do so after their own change, so listeners see both at
// once.
void LocationsConsole::_disarm() {
  if (_disarmTimer) _disarmTimer->stop();
  _removeArmed = false;
  _armedId.reset();
}
