#include "state/lightning_console.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

#include "core/spawn.h"

LightningConsole::LightningConsole(SavedLocations* locations, OvClock& clock, QObject* parent)
    : OvNotifier(parent),
      _locations(locations),
      _clock(clock),
      _feed(new LightningFeed(kMaxFlashes, kFlashTtl, clock, this)) {
  _locationsListener = _locations->addListener(this, [this] { _onLocationsChanged(); });
  _feedListener = _feed->addListener(this, [this] {
    _followCover();
    notifyListeners();
  });
  // Every flash a message brings, before the cap thins the held ones out.
  _feed->setOnAccepted([this](std::span<const OvFlash> flashes) { _remember(flashes); });
}

QCoro::Task<void> LightningConsole::start() {
  ++_starts;
  if (!_locations->loaded()) {
    QPointer<LightningConsole> self(this);
    co_await _locations->load();
    if (!self) co_return;
  }
  // A stop or a dispose during the wait: nobody holds the console any more.
  if (_disposed || _starts <= 0) co_return;
  _running = true;
  if (!_ticker) {
    _ticker = _clock.createTimer(this);
    connect(_ticker, &OvTimer::timeout, this, [this] {
      if (_live) notifyListeners();
    });
    _ticker->start(kTick);
  }
  _applyHome();
}

void LightningConsole::stop() {
  if (_starts > 0) --_starts;
  if (_starts > 0) return;
  _running = false;
  _dropTicker();
  _feedCenter.reset();
  _feed->setEnabled(false);
  // The strikes stay with the place they were measured from: back within half an hour, the
  // alarm still holds.
  _followCover();
}

void LightningConsole::dispose() {
  _disposed = true;
  _dropTicker();
  disconnect(_locationsListener);
  disconnect(_feedListener);
  _feed->dispose();
  disconnect(this, &OvNotifier::changed, nullptr, nullptr);
}

void LightningConsole::_dropTicker() {
  if (!_ticker) return;
  _ticker->stop();
  _ticker->deleteLater();
  _ticker = nullptr;
}

std::optional<SavedLocation> LightningConsole::home() const {
  if (_siteId) {
    const QList<SavedLocation> places = _locations->places();
    for (const SavedLocation& place : places)
      if (place.id == *_siteId) return place;
  }
  return _locations->primary();
}

int LightningConsole::radiusMi() const {
  const auto place = home();
  return place ? place->alertRadiusMi : 8;
}

bool LightningConsole::isWatching(const SavedLocation& place) const {
  const auto watched = home();
  return watched && watched->id == place.id;
}

std::optional<GeoOffset> LightningConsole::offsetFromHome(const SavedLocation& place) const {
  const auto base = homeBase();
  if (!base || base->id == place.id) return std::nullopt;
  return offsetBetween(base->position, place.position);
}

LightningView LightningConsole::view() {
  _followCover();
  const OvInstant at = _pausedAt.value_or(_clock.now());
  LightningView view =
      lightningView(home(), _feed->flashes(), at, _windowMin, radiusMi(), _memory, &_geo);
  // A pause before the cover began sees none.
  const std::optional<OvInstant> covered = _pausedAt ? _coveredAtPause : _coveredSince;
  if (covered && *covered <= at) view.coverage = at - *covered;
  // The cap may have dropped flashes the alarm and the figures still need, and a stop may
  // have left strikes the feed never held; the feed's marker is read now, so a pause sees
  // the drops made since.
  applyStrikeMemory(view, _strikesAtPause ? *_strikesAtPause : _strikes, _feed->youngestDropped());
  return view;
}

void LightningConsole::_followCover() {
  if (!_running || !_feed->covering())
    _coveredSince.reset();
  else if (!_coveredSince)
    _coveredSince = _clock.now();
}

void LightningConsole::_remember(std::span<const OvFlash> flashes) {
  if (!_feedCenter) return;
  const OvInstant now = _clock.now();
  // No view from now on looks further back than this (a paused one looks from the pause).
  const OvInstant oldest = std::min(now, _pausedAt.value_or(now)) - StrikeMemory::kKeep;
  for (const OvFlash& flash : flashes) {
    // Stamped ahead of the clock: no age to give yet.
    if (flash.time > now || flash.time < oldest) continue;
    const double d = milesBetween(*_feedCenter, flash.position);
    _strikes.remember(flash, d);
    if (_strikesAtPause && _pausedAt && flash.time <= *_pausedAt)
      _strikesAtPause->remember(flash, d);
  }
}

void LightningConsole::_forgetStrikes() {
  _strikes.clear();
  if (_strikesAtPause) _strikesAtPause->clear();
  // Nothing was watched at the pause for the place now watched.
  _coveredAtPause.reset();
}

void LightningConsole::setSite(std::optional<qint64> id) {
  if (id == _siteId) return;
  _siteId = id;
  _applyHome();
  notifyListeners();
}

void LightningConsole::setWindow(int minutes) {
  if (minutes == _windowMin) return;
  _windowMin = minutes;
  _selectedCell.reset();
  notifyListeners();
}

void LightningConsole::setRadius(int miles) {
  const auto place = home();
  if (!place || miles == place->alertRadiusMi) return;
  // The store notifies when it has stored the radius; the console follows that.
  ovSpawn(this, _locations->setRadius(place->id, miles));
}

void LightningConsole::toggleLive() {
  _live = !_live;
  if (_live) {
    _pausedAt.reset();
    _strikesAtPause.reset();
    _coveredAtPause.reset();
  } else {
    _pausedAt = _clock.now();
    _strikesAtPause = _strikes;
    _coveredAtPause = _coveredSince;
  }
  notifyListeners();
}

void LightningConsole::toggleCell(int id) {
  if (_selectedCell == id)
    _selectedCell.reset();
  else
    _selectedCell = id;
  notifyListeners();
}

void LightningConsole::clearCell() {
  _selectedCell.reset();
  notifyListeners();
}

void LightningConsole::_onLocationsChanged() {
  if (_siteId) {
    const QList<SavedLocation> places = _locations->places();
    const bool kept = std::any_of(places.begin(), places.end(),
                                  [&](const SavedLocation& place) { return place.id == *_siteId; });
    if (!kept) _siteId.reset();
  }
  _applyHome();
  notifyListeners();
}

void LightningConsole::_applyHome() {
  if (!_running) return;
  const auto place = home();
  if (!place) {
    _feedCenter.reset();
    _feed->setEnabled(false);
    _followCover();
    return;
  }
  const LatLng p = place->position;
  if (_feedCenter && _feedCenter->latitude == p.latitude && _feedCenter->longitude == p.longitude)
    return;
  _feedCenter = p;
  _memory.cellMemory.clear();
  if (_strikesFrom != p) {
    _forgetStrikes();
    _strikesFrom = p;
  }
  _selectedCell.reset();
  _feed->setEnabled(true);
  // As wide as 40 miles east and west at the place's latitude; left unclamped and
  // unwrapped, as the topic cover expects.
  const double d = kBoxDegrees;
  const double c = std::max(std::cos(p.latitude * M_PI / 180), 0.1);
  _feed->setBounds(
      GeoBounds{p.longitude - d / c, p.latitude - d, p.longitude + d / c, p.latitude + d});
  // A new box is covered once the feed has subscribed to it.
  _followCover();
}
