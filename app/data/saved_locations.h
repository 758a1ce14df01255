#pragma once
// SavedLocations: the places the user watches, in the user's order, kept in the
// preference store and, while signed in, in step with the account's notification places.
//
// Operations that wait for the account (an add while signed in, the deletion of removed
// places, the sync) run one at a time, and each applies its outcome to the list as it is
// when the answer arrives, so a change made meanwhile is never lost.

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/notifier.h"
#include "models/remote_place.h"
#include "models/saved_location.h"

class OvPrefs;

// What the store needs of the account. Nothing here throws: failures come back as
// nothing, offline or false.
class OvPlacesBackend {
 public:
  virtual ~OvPlacesBackend() = default;
  // An account is there (it holds an access token or a refresh token).
  virtual bool available() const = 0;
  virtual QCoro::Task<std::optional<OvPlacesPage>> list() = 0;
  virtual QCoro::Task<OvPlaceWrite> create(SavedLocation place) = 0;
  virtual QCoro::Task<bool> forget(qint64 accountId) = 0;
  virtual QCoro::Task<bool> setMutes(OvRemotePlace place, QStringList codes) = 0;
};

enum class OvAddOutcome { added, duplicate, atLimit, addedPendingSync };

struct OvAddResult {
  OvAddOutcome outcome;
  // The sentence to show for duplicate and atLimit.
  std::optional<QString> detail;
};

class SavedLocations : public OvNotifier {
  Q_OBJECT
 public:
  static inline const QString kKey = QStringLiteral("ov.saved_locations.v1");
  static inline const QString kTombstonesKey = QStringLiteral("ov.saved_locations.tombstones.v1");
  static constexpr int kSignedInLimit = 12;
  static constexpr int kSignedOutLimit = 1;

  // Both optional; a missing store is fetched at first use. The backend must outlive
  // the store.
  explicit SavedLocations(OvPlacesBackend* backend = nullptr, OvPrefs* prefs = nullptr,
                          QObject* parent = nullptr);

  // A list handed out never changes: every change puts a new one in place.
  QList<SavedLocation> places() const { return _places; }
  bool loaded() const { return _loaded; }
  bool isEmpty() const { return _places.isEmpty(); }
  bool isNotEmpty() const { return !_places.isEmpty(); }
  // The first primary place, else the first place.
  std::optional<SavedLocation> primary() const;
  int maxPlaces() const { return _signedIn() ? kSignedInLimit : kSignedOutLimit; }
  bool isFull() const { return _places.size() >= maxPlaces(); }
  QString limitLabel() const;
  // The sentence shown when no place can be added because the list is full: the limit of
  // the moment, signed in or out.
  QString localLimitMessage() const;
  // Local place id -> the muted phenomena the account last reported or accepted.
  QHash<qint64, QStringList> remoteMutes() const { return _remoteMutes; }
  // Account ids of places removed here and not yet deleted on the account.
  QList<qint64> tombstones() const { return _tombstones; }

  // Reads both stored values again, then notifies; writes nothing.
  QCoro::Task<void> load();
  QCoro::Task<OvAddResult> add(SavedLocation place);
  QCoro::Task<void> remove(qint64 id);
  QCoro::Task<void> reorder(qint64 id, int target);
  QCoro::Task<void> setPrimary(qint64 id);
  QCoro::Task<void> setRadius(qint64 id, int miles);
  // Throws when no place carries the account id.
  QCoro::Task<bool> pushMutes(qint64 accountId, QStringList codes);
  QCoro::Task<void> syncNow();

  // The name the place would be watched under, or nothing when every candidate is taken.
  std::optional<QString> labelFor(const SavedLocation& place) const;
  QString duplicateReason(const SavedLocation& place) const;

  // Later changes still reach the store but notify no one.
  void dispose() { _disposed = true; }

 private:
  class _Turn;
  OvPrefs& _store();
  bool _signedIn() const;
  void _persist();
  // Waits until no other account operation runs; the turn ends when the result dies.
  QCoro::Task<std::shared_ptr<_Turn>> _takeTurn();
  void _endTurn();
  QCoro::Task<void> _flushTombstones();
  // The flush itself, inside a turn.
  QCoro::Task<void> _flushHeld();
  void _replace(QList<SavedLocation> places);
  int _indexOf(qint64 id) const;

  OvPlacesBackend* _backend;
  OvPrefs* _prefs;
  QList<SavedLocation> _places;
  QList<qint64> _tombstones;
  QHash<qint64, QStringList> _remoteMutes;
  bool _loaded = false;
  bool _disposed = false;
  // The stored places text when it could not be read whole; kept aside before the
  // first write replaces it.
  std::optional<QString> _damaged;
  // Account operations take numbered turns; _turns tells the waiting ones to look again.
  quint64 _nextTurn = 0;
  quint64 _serving = 0;
  OvNotifier _turns;
};

// The names a new place may be watched under, in order of preference.
QStringList ovLabelCandidates(const SavedLocation& place);
