#pragma once
// LightningConsole: the lightning around one watched saved place. It keeps its own feed
// boxed about 40 miles around that place while running, ticks once a second so live
// screens rebuild, and computes a LightningView on request, remembering storm cell
// identities from one view to the next. Starts are counted so several screens can hold it.

#include <qcoro/qcorotask.h>

#include <QList>
#include <QMetaObject>
#include <chrono>
#include <optional>
#include <span>

#include "core/clock.h"
#include "core/notifier.h"
#include "core/geo.h"
#include "state/lightning_feed.h"
#include "data/saved_locations.h"
#include "state/lightning_view.h"

class LightningConsole : public OvNotifier {
  Q_OBJECT
 public:
  static constexpr int kMaxFlashes = 4000;
  static constexpr std::chrono::seconds kFlashTtl{3660};
  static constexpr std::chrono::seconds kTick{1};
  // 40 statute miles at 111.32 km per degree of latitude.
  static constexpr double kBoxDegrees = 0.5782766798418973;

  // The feed and the ticker run on `clock`. The store must outlive the console.
  explicit LightningConsole(SavedLocations* locations, OvClock& clock = OvClock::system(),
                            QObject* parent = nullptr);

  // Counted: the console runs from the first start to the stop that matches the last.
  QCoro::Task<void> start();
  void stop();
  // Ends the console for good, its feed with it.
  void dispose();

  // The watched place: the saved place of siteId, else the primary place.
  std::optional<SavedLocation> home() const;
  std::optional<SavedLocation> homeBase() const { return _locations->primary(); }
  int radiusMi() const;
  QList<SavedLocation> sites() const { return _locations->places(); }
  bool isWatching(const SavedLocation& place) const;
  // Where the place lies from the primary place; none for the primary place itself.
  std::optional<GeoOffset> offsetFromHome(const SavedLocation& place) const;
  // The picture for now, or for the pause instant; updates the storm cell memory.
  LightningView view();

  void setSite(std::optional<qint64> id);
  void setWindow(int minutes);
  void setRadius(int miles);
  void toggleLive();
  void toggleCell(int id);
  void clearCell();

  SavedLocations* locations() const { return _locations; }
  LightningFeed& feed() const { return *_feed; }
  int windowMin() const { return _windowMin; }
  std::optional<qint64> siteId() const { return _siteId; }
  std::optional<int> selectedCell() const { return _selectedCell; }
  bool live() const { return _live; }
  std::optional<OvInstant> pausedAt() const { return _pausedAt; }
  bool running() const { return _running; }
  bool disposed() const { return _disposed; }
  int starts() const { return _starts; }
  std::optional<LatLng> feedCenter() const { return _feedCenter; }
  // Since when the feed has covered the watched place without a break; none while it
  // does not (off, connecting, dropped, or not yet subscribed to the current box).
  std::optional<OvInstant> coveredSince() const { return _coveredSince; }
  const StormCellMemory& cellMemory() const { return _memory; }
  // The strikes the alarm and the figures read besides the held flashes, which the cap
  // thins out and a stop empties; kept over a stop for the place they were measured from.
  const StrikeMemory& strikeMemory() const { return _strikes; }

 private:
  void _onLocationsChanged();
  void _applyHome();
  void _dropTicker();
  void _followCover();
  void _remember(std::span<const OvFlash> flashes);
  void _forgetStrikes();

  SavedLocations* _locations;
  OvClock& _clock;
  LightningFeed* _feed;
  int _windowMin = 10;
  std::optional<qint64> _siteId;
  std::optional<int> _selectedCell;
  bool _live = true;
  std::optional<OvInstant> _pausedAt;
  OvTimer* _ticker = nullptr;
  bool _running = false;
  bool _disposed = false;
  int _starts = 0;
  std::optional<LatLng> _feedCenter;
  std::optional<OvInstant> _coveredSince;
  // The cover as it stood at the pause: a paused view says what it said then, also when the
  // feed drops meanwhile.
  std::optional<OvInstant> _coveredAtPause;
  StormCellMemory _memory;
  StrikeMemory _strikes;
  std::optional<LatLng> _strikesFrom;
  // The strikes as they stood at the pause, with the late ones stamped before it.
  std::optional<StrikeMemory> _strikesAtPause;
  LightningGeoCache _geo;
  QMetaObject::Connection _locationsListener;
  QMetaObject::Connection _feedListener;
};
