#pragma once
// LocationsConsole: the state of the places screen beyond the places themselves: the
// filter, the selection, the narrow layout's edit mode, the dragged card and the two-step
// removal. It derives the count and away lines, forwards every change of the places to
// the saved places store and relays the store's, the alerts' and the conditions' changes.

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <chrono>
#include <optional>

#include "core/clock.h"
#include "core/notifier.h"
#include "models/saved_location.h"
#include "models/weather.h"

class AlertsConsole;
class ConditionsConsole;
class SavedLocations;

class LocationsConsole : public OvNotifier {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kDisarmAfter{3200};

  LocationsConsole(AlertsConsole* alerts, ConditionsConsole* conditions, SavedLocations* places,
                   OvClock& clock = OvClock::system(), QObject* parent = nullptr);

  SavedLocations* places() const { return _places; }
  AlertsConsole* alerts() const { return _alerts; }
  ConditionsConsole* conditions() const { return _conditions; }
  std::optional<qint64> selectedId() const { return _selectedId; }
  bool editing() const { return _editing; }
  const QString& query() const { return _query; }
  bool removeArmed() const { return _removeArmed; }
  // The place the armed removal is for: a second step removes that place only.
  std::optional<qint64> armedId() const { return _armedId; }
  std::optional<qint64> draggingId() const { return _draggingId; }
  bool disposed() const { return _disposed; }

  QList<SavedLocation> visible() const;
  QString countLine() const;
  std::optional<SavedLocation> selected() const;
  std::optional<SavedLocation> selectedOrPrimary() const;
  // Whether the place is the store's primary one: the first flagged, else the first place.
  bool isPrimary(qint64 id) const;
  bool removeArmedFor(qint64 id) const { return _removeArmed && _armedId == id; }

  void open(qint64 id);
  void close();
  void toggleEditing();
  void setQuery(const QString& text);
  void startDrag(qint64 id);
  void endDrag();
  void dropOn(qint64 targetId);
  // A drop whose drag began elsewhere: the dragged place comes with the drop.
  void dropOn(qint64 targetId, qint64 draggedId);
  // First call arms the removal of the place; a second one for the same place within
  // kDisarmAfter removes it and answers true.
  bool remove(qint64 id);
  QCoro::Task<void> setRadius(qint64 id, int miles);
  QCoro::Task<void> setPrimary(qint64 id);
  std::optional<OvConditions> conditionsFor(qint64 id) const;
  QString awayLine(const SavedLocation& place) const;

  void dispose();

 private:
  void _onChanged();
  void _disarm();

  SavedLocations* _places;
  AlertsConsole* _alerts;
  ConditionsConsole* _conditions;
  OvClock& _clock;
  std::optional<qint64> _selectedId;
  bool _editing = false;
  QString _query;
  bool _removeArmed = false;
  std::optional<qint64> _armedId;
  std::optional<qint64> _draggingId;
  bool _disposed = false;
  OvTimer* _disarmTimer = nullptr;
  QList<QMetaObject::Connection> _listeners;
};
