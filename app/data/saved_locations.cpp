/*
 * Keeps the list of watched places in memory, writes it to the preference store after each change
 * and reconciles it with the account. Local edits swap in a new list and persist at once, while
 * add, the deletion of removed places and syncNow first take a numbered turn, so their account
 * calls do not interleave. Local edits take no turn and can happen during any co_await; code that
 * resumes therefore checks that the store still exists and looks places up again by id. A place
 * without a remoteId is known only here, and a tombstone is an account id still to be deleted
 * there.
 */
#include "data/saved_locations.h"

#include <qcoro/qcorosignal.h>

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>

#include "core/json_reader.h"
#include "core/log.h"
#include "core/prefs.h"

Q_LOGGING_CATEGORY(lcOvPlaces, "orvanta.places")

using nlohmann::json;

namespace {

constexpr int kLabelMax = 80;

// Counts Unicode code points, not UTF-16 units, so an emoji outside the basic plane counts as one.
// firstCharacters cuts by the same measure and cannot split a surrogate pair.
int characters(const QString& text) { return int(text.toUcs4().size()); }

QString firstCharacters(const QString& text, int count) {
  const QList<uint> codes = text.toUcs4();
  if (codes.size() <= count) return text;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(codes.constData()), count);
}

QString decimal(qint64 id) { return QString::number(id); }

// Keeps the rule that a list with places in it has a primary one: if none is marked, the first
// takes the mark. Call it after anything that may have dropped the primary place.
void restar(QList<SavedLocation>& places) {
  if (places.isEmpty()) return;
  for (const SavedLocation& p : places)
    if (p.primary) return;
  places.first() = places.first().copyWith(std::nullopt, true);
}

}  // namespace

QStringList ovLabelCandidates(const SavedLocation& place) {
  QStringList out;
  for (const QString& c : {place.name, place.chipLabel(), place.displayName}) {
    const int n = characters(c);
    if (n >= 1 && n <= kLabelMax && !out.contains(c)) out << c;
  }
  // Reached when every name is empty or too long. The result therefore has at least one entry,
  // though that entry is empty if the name is.
  if (out.isEmpty()) out << firstCharacters(place.name, kLabelMax);
  return out;
}

// ---------------------------------------------------------------------------------------

class SavedLocations::_Turn {
 public:
  explicit _Turn(SavedLocations* store) : _store(store) {}
  ~_Turn() {
    if (_store) _store->_endTurn();
  }

 private:
  // Guarded because a coroutine may still hold its turn when the store is destroyed; there is then
  // no turn left to pass on.
  QPointer<SavedLocations> _store;
};

SavedLocations::SavedLocations(OvPlacesBackend* backend, OvPrefs* prefs, QObject* parent)
    : OvNotifier(parent), _backend(backend), _prefs(prefs) {}

OvPrefs& SavedLocations::_store() {
  if (!_prefs) _prefs = &OvPrefs::instance();
  return *_prefs;
}

bool SavedLocations::_signedIn() const { return _backend && _backend->available(); }

std::optional<SavedLocation> SavedLocations::primary() const {
  for (const SavedLocation& p : _places)
    if (p.primary) return p;
  if (_places.isEmpty()) return std::nullopt;
  return _places.first();
}

QString SavedLocations::limitLabel() const {
  if (_signedIn()) return QString::number(kSignedInLimit) + QStringLiteral(" places is your limit");
  return QStringLiteral("1 place is your limit while signed out");
}

QString SavedLocations::localLimitMessage() const {
  if (_signedIn())
    return QStringLiteral("You are watching the maximum of %1 places. Remove one to add another.")
        .arg(kSignedInLimit);
  return limitLabel() + QStringLiteral(". Sign in to watch up to %1.").arg(kSignedInLimit);
}

int SavedLocations::_indexOf(qint64 id) const {
  for (int i = 0; i < _places.size(); ++i)
    if (_places[i].id == id) return i;
  return -1;
}

void SavedLocations::_replace(QList<SavedLocation> places) { _places = std::move(places); }

// ---------------------------------------------------------------------------------------

QCoro::Task<void> SavedLocations::load() {
  OvPrefs& store = _store();
  if (const std::optional<QString> text = store.getString(kKey)) {
    json doc;
    bool parsed = true;
    try {
      doc = ovParseJson(text->toStdString());
    } catch (const OvFormatError&) {
      parsed = false;
    }
    if (parsed && doc.is_array()) {
      QList<SavedLocation> read;
      bool whole = true;
      for (const json& element : doc) {
        bool complete = true;
        if (auto place = SavedLocation::fromJson(element, &complete))
          read << *place;
        else
          whole = false;
        whole = whole && complete;
      }
      _replace(std::move(read));
      // One damaged element must not cost the others; its text is kept aside.
      if (whole)
        _damaged.reset();
      else
        _damaged = *text;
    } else {
      // Text that does not parse empties the list, while valid JSON that is not an array leaves
      // the current list in place. In both cases the raw text is held for _persist to put aside.
      if (!parsed) _replace({});
      _damaged = *text;
    }
  }
  _tombstones.clear();
  if (const auto texts = store.getStringList(kTombstonesKey)) {
    for (const QString& t : *texts) {
      bool ok = false;
      const qint64 id = t.toLongLong(&ok, 10);
      if (ok) _tombstones << id;
    }
  }
  _loaded = true;
  if (!_disposed) notifyListeners();
  co_return;
}

void SavedLocations::_persist() {
  if (!_disposed) notifyListeners();
  OvPrefs& store = _store();
  // Must come before the write to kKey below, which replaces the stored original. If this write is
  // refused, _damaged stays set and the next _persist tries again.
  if (_damaged) {
    if (store.setString(kKey + QStringLiteral(".bad"), *_damaged))
      _damaged.reset();
    else
      ovLogFailure(lcOvPlaces(), QStringLiteral("Keeping the damaged places"),
                   QStringLiteral("the preference store refused the write"));
  }
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const SavedLocation& p : _places) list.push_back(p.toJson());
  QStringList ids;
  for (qint64 id : _tombstones) ids << decimal(id);
  if (!store.setString(kKey, QString::fromStdString(list.dump())) ||
      !store.setStringList(kTombstonesKey, ids))
    ovLogFailure(lcOvPlaces(), QStringLiteral("Saving the places"),
                 QStringLiteral("the preference store refused the write"));
}

// ---------------------------------------------------------------------------------------

QCoro::Task<std::shared_ptr<SavedLocations::_Turn>> SavedLocations::_takeTurn() {
  QPointer<SavedLocations> self(this);
  // Turns are served in the order the numbers are drawn. The first caller draws 0, equal to
  // _serving, and goes on without waiting; a second draws 1 and sleeps until _endTurn raises
  // _serving to 1. Each change signal wakes all the waiters, so each must check the number again.
  const quint64 mine = _nextTurn++;
  while (self && _serving != mine) {
    auto next = qCoro(&_turns, &OvNotifier::changed);
    co_await next;
  }
  co_return std::make_shared<_Turn>(self.data());
}

void SavedLocations::_endTurn() {
  ++_serving;
  // Later, so the next holder never starts inside the one that just ended.
  QMetaObject::invokeMethod(&_turns, &OvNotifier::notifyListeners, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------

std::optional<QString> SavedLocations::labelFor(const SavedLocation& place) const {
  for (const QString& candidate : ovLabelCandidates(place)) {
    const QString lower = candidate.toLower();
    const bool taken = std::any_of(_places.begin(), _places.end(), [&](const SavedLocation& p) {
      // Skips the place's own entry, so a place already on the list does not block its own name.
      // Names are compared without regard to case.
      return p.id != place.id && p.name.toLower() == lower;
    });
    if (!taken) return candidate;
  }
  return std::nullopt;
}

QString SavedLocations::duplicateReason(const SavedLocation& place) const {
  QStringList lowered;
  for (const QString& c : ovLabelCandidates(place)) lowered << c.toLower();
  // The sentence names the watched place that holds one of the candidate names; the new place's
  // own name is used only when none matches.
  QString name = place.name;
  for (const SavedLocation& p : _places) {
    if (lowered.contains(p.name.toLower())) {
      name = p.name;
      break;
    }
  }
  return QStringLiteral("You already watch ") + name +
         QStringLiteral(", which is this same place under a name it already answers to.");
}

QCoro::Task<OvAddResult> SavedLocations::add(SavedLocation place) {
  QPointer<SavedLocations> self(this);
  const auto turn = co_await _takeTurn();
  if (!self) co_return OvAddResult{OvAddOutcome::duplicate, std::nullopt};
  // Checked after the turn is taken, so an add that had to wait sees the places added by those
  // before it.
  if (_indexOf(place.id) >= 0)
    co_return OvAddResult{OvAddOutcome::duplicate,
                          place.displayName + QStringLiteral(" is already on your list.")};
  const std::optional<QString> label = labelFor(place);
  if (!label) co_return OvAddResult{OvAddOutcome::duplicate, duplicateReason(place)};
  if (*label != place.name) place = place.copyWith(*label);

  if (!_signedIn()) {
    // Signed out, the limit is one place, and adding completes without any account call.
    if (isFull()) co_return OvAddResult{OvAddOutcome::atLimit, localLimitMessage()};
    _places.append(place);
    _persist();
    co_return OvAddResult{OvAddOutcome::added, std::nullopt};
  }
  if (_places.size() >= kSignedInLimit)
    co_return OvAddResult{OvAddOutcome::atLimit, localLimitMessage()};

  const OvPlaceWrite write = co_await _backend->create(place);
  if (!self) co_return OvAddResult{OvAddOutcome::addedPendingSync, std::nullopt};
  switch (write.kind()) {
    case OvPlaceWriteKind::saved:
      // Keeps the local id and records the account's id as remoteId, so the next sync does not
      // upload the place again.
      _places.append(place.copyWith(std::nullopt, std::nullopt, std::nullopt, write.place()->id));
      _persist();
      co_return OvAddResult{OvAddOutcome::added, std::nullopt};
    case OvPlaceWriteKind::refused:
      co_return OvAddResult{OvAddOutcome::duplicate, write.detail()};
    case OvPlaceWriteKind::offline:
      break;
  }
  // With the account out of reach the place is kept without a remoteId, which is what makes a
  // later syncNow upload it.
  _places.append(place);
  _persist();
  co_return OvAddResult{OvAddOutcome::addedPendingSync, std::nullopt};
}

QCoro::Task<void> SavedLocations::remove(qint64 id) {
  const int index = _indexOf(id);
  if (index < 0) co_return;
  const SavedLocation removed = _places[index];
  QList<SavedLocation> rest;
  for (const SavedLocation& p : std::as_const(_places))
    if (p.id != id) rest << p;
  if (removed.primary) restar(rest);
  _replace(std::move(rest));
  if (!removed.remoteId) {
    _persist();
    co_return;
  }
  // Recorded and persisted before the network call, so the deletion is still owed if the call
  // fails or the program ends first. The place itself has already left the list, without waiting
  // for a turn.
  _tombstones << *removed.remoteId;
  _persist();
  co_await _flushTombstones();
}

QCoro::Task<void> SavedLocations::reorder(qint64 id, int target) {
  const int index = _indexOf(id);
  if (index < 0) co_return;
  // An out-of-range target goes to the nearest end: in a list of three, 7 becomes 2. The id was
  // found, so the list is not empty and the bounds are valid.
  target = std::clamp(target, 0, int(_places.size()) - 1);
  if (target == index) co_return;
  QList<SavedLocation> next = _places;
  next.move(index, target);
  _replace(std::move(next));
  _persist();
}

QCoro::Task<void> SavedLocations::setPrimary(qint64 id) {
  if (_indexOf(id) < 0) co_return;
  QList<SavedLocation> next;
  // Rewrites the mark on every place, so the old primary loses it in the same step as the new one
  // gains it.
  for (const SavedLocation& p : std::as_const(_places))
    next << p.copyWith(std::nullopt, p.id == id);
  _replace(std::move(next));
  _persist();
}

QCoro::Task<void> SavedLocations::setRadius(qint64 id, int miles) {
  const int index = _indexOf(id);
  // An unchanged radius causes neither a write nor a notification.
  if (index < 0 || _places[index].alertRadiusMi == miles) co_return;
  QList<SavedLocation> next;
  for (const SavedLocation& p : std::as_const(_places))
    next << (p.id == id ? p.copyWith(std::nullopt, std::nullopt, miles) : p);
  _replace(std::move(next));
  _persist();
}

QCoro::Task<bool> SavedLocations::pushMutes(qint64 accountId, QStringList codes) {
  QPointer<SavedLocations> self(this);
  if (!_signedIn()) co_return false;
  const auto it = std::find_if(_places.begin(), _places.end(),
                               [&](const SavedLocation& p) { return p.remoteId == accountId; });
  if (it == _places.end())
    throw std::runtime_error("No local place with remote id " + std::to_string(accountId));
  // Copied before the co_await, because the list may be replaced during the call and leave the
  // iterator dangling.
  const SavedLocation place = *it;
  OvRemotePlace remote{accountId, place.name, place.position, place.displayName, {}};
  const bool ok = co_await _backend->setMutes(std::move(remote), codes);
  if (ok && self) _remoteMutes[place.id] = ovPhenomenaCodes(codes);
  co_return ok;
}

// ---------------------------------------------------------------------------------------

QCoro::Task<void> SavedLocations::_flushTombstones() {
  QPointer<SavedLocations> self(this);
  if (!_signedIn() || _tombstones.isEmpty()) co_return;
  const auto turn = co_await _takeTurn();
  if (!self) co_return;
  // syncNow already holds a turn and so calls _flushHeld directly; going through _flushTombstones
  // there would wait for its own turn to end.
  co_await _flushHeld();
}

QCoro::Task<void> SavedLocations::_flushHeld() {
  QPointer<SavedLocations> self(this);
  if (!_signedIn() || _tombstones.isEmpty()) co_return;
  // Loops over a copy, since remove() can add to _tombstones while a deletion is awaited. With 5
  // and 8 pending and only 5 deleted, 8 stays for a later flush.
  const QList<qint64> ids = _tombstones;
  QList<qint64> gone;
  for (qint64 id : ids) {
    const bool ok = co_await _backend->forget(id);
    if (!self) co_return;
    if (ok) gone << id;
  }
  if (gone.isEmpty()) co_return;
  // Ids added while the deletions ran stay for the next flush.
  _tombstones.removeIf([&](qint64 id) { return gone.contains(id); });
  _persist();
}

QCoro::Task<void> SavedLocations::syncNow() {
  QPointer<SavedLocations> self(this);
  if (!_signedIn()) co_return;
  const auto turn = co_await _takeTurn();
  // The account may have gone away while this call waited for its turn, so the sign-in is checked
  // a second time.
  if (!self || !_signedIn()) co_return;
  // Runs before the list is requested, so places whose deletion succeeds do not come back in the
  // answer. Those that fail keep their tombstones and are skipped in the merge.
  co_await _flushHeld();
  if (!self) co_return;
  const std::optional<OvPlacesPage> page = co_await _backend->list();
  if (!self || !page) co_return;

  // Merged against the list as it is now, not as it was when the sync began.
  QHash<QString, int> byName;
  for (int i = 0; i < _places.size(); ++i) byName.insert(_places[i].name.toLower(), i);
  QSet<QString> accountLabels;
  for (const OvRemotePlace& r : page->places) accountLabels.insert(r.label.toLower());

  QList<SavedLocation> merged;
  QSet<int> used;
  for (const OvRemotePlace& r : page->places) {
    // A place removed here while the list was on its way stays removed.
    if (_tombstones.contains(r.id)) continue;
    const auto local = byName.constFind(r.label.toLower());
    // Matched by name without regard to case. The local place keeps its id, radius and primary
    // mark and takes on the account's id. Each local place is used once, so a second account place
    // with the same label becomes a separate entry.
    if (local != byName.constEnd() && !used.contains(*local)) {
      used.insert(*local);
      merged << _places[*local].copyWith(std::nullopt, std::nullopt, std::nullopt, r.id);
      continue;
    }
    SavedLocation p;
    // A place first seen on the account gets its negated account id as local id: account id 42
    // becomes -42.
    p.id = -r.id;
    p.name = r.label;
    p.displayName = r.displayName.value_or(r.label);
    p.position = r.position;
    p.remoteId = r.id;
    merged << p;
  }
  QList<qint64> uploads;
  bool orphaned = false;
  for (const SavedLocation& p : std::as_const(_places)) {
    if (accountLabels.contains(p.name.toLower())) continue;
    if (p.remoteId) continue;  // deleted on the account elsewhere
    // The size is read before the place is appended. With 10 account places and 3 known only here,
    // the first two are uploaded as the 11th and 12th; the third stays on the list but is not
    // sent.
    if (merged.size() < kSignedInLimit) uploads << p.id;
    merged << p;
  }
  // The primary place may be one that the merge left out.
  restar(merged);
  // Built anew from the merged places, so entries of dropped places disappear. It reads the old
  // _remoteMutes and must be finished before that is replaced below.
  QHash<qint64, QStringList> mutes;
  for (const OvRemotePlace& r : page->places)
    for (const SavedLocation& p : std::as_const(merged))
      if (p.remoteId == r.id) {
        // A record without its list of mutes leaves them as they were.
        if (r.mutesListed)
          mutes.insert(p.id, r.mutedPhenomena);
        else if (_remoteMutes.contains(p.id))
          mutes.insert(p.id, _remoteMutes.value(p.id));
        break;
      }
  _replace(std::move(merged));
  _remoteMutes = std::move(mutes);
  _persist();

  // Places only on this machine go up one by one; each answer lands on the list as it
  // is when it arrives.
  for (qint64 id : std::as_const(uploads)) {
    // Looked up afresh for each upload, because earlier awaits may have let places move, vanish or
    // gain an account id.
    const int index = _indexOf(id);
    if (index < 0 || _places[index].remoteId) continue;
    const OvPlaceWrite write = co_await _backend->create(_places[index]);
    if (!self) co_return;
    const int now = _indexOf(id);
    const bool present = now >= 0 && !_places[now].remoteId;
    switch (write.kind()) {
      case OvPlaceWriteKind::saved: {
        const qint64 remote = write.place()->id;
        // The answer goes onto the place's current position in the current list, so an edit made
        // during the upload survives.
        if (present) {
          QList<SavedLocation> next = _places;
          next[now] = next[now].copyWith(std::nullopt, std::nullopt, std::nullopt, remote);
          _replace(std::move(next));
        } else {
          // Removed while it was being stored: it goes from the account too.
          _tombstones << remote;
          orphaned = true;
        }
        _persist();
        break;
      }
      case OvPlaceWriteKind::refused:
        // A refused place leaves the list, and the primary mark moves on if it carried it. If the
        // user has already removed it, there is nothing to change.
        if (present) {
          QList<SavedLocation> next = _places;
          next.removeAt(now);
          restar(next);
          _replace(std::move(next));
          _persist();
        }
        break;
      // The place stays without a remoteId, so the next sync tries it again.
      case OvPlaceWriteKind::offline:
        break;
    }
  }
  // Deletes the copies stored for places that were removed during their upload. This sync still
  // holds its turn, hence the direct call.
  if (orphaned) co_await _flushHeld();
}
