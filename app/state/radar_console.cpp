/*
 * Keeps the state of the radar map and turns camera moves, timers and user choices into requests
 * and change notifications. open() restores saved choices and then start() sets the timers going;
 * from then on a settled camera or the refresh timer runs refresh(), which fetches alerts for the
 * current bounds and then sets off the feeds that depend on them. The radar side flows from
 * product to site to scans to loop frames, so a change to one has to be followed by the later
 * steps, ending in syncLoop(). Coroutines that touch members after a wait hold a QPointer to the
 * console and test it first, since the console may have gone meanwhile.
 */
#include "state/radar_console.h"

#include <QLoggingCategory>
#include <algorithm>
#include <cmath>

#include <QRegularExpression>

#include "core/on_globe.h"
#include "core/spawn.h"
#include "data/level2/decode_host.h"
#include "data/level2/feed.h"
#include "data/level2/fetch.h"
#include "data/level2/sites.h"
#include "state/level2_watch.h"
#include "state/sweep_texture_holder.h"
#include "data/map_memory.h"
#include "data/saved_locations.h"

Q_LOGGING_CATEGORY(lcOvRadarConsole, "orvanta.radar.console")

namespace {

// The product in use until a catalogue arrives. loadCatalog() looks its slug up among the served
// products and takes the served version; if the slug is not there, the first served product
// replaces it.
RadarProduct builtInProduct() {
  RadarProduct p;
  p.slug = QStringLiteral("n0q");
  p.label = QStringLiteral("Base reflectivity");
  p.note = QStringLiteral("The 0.5 degree base scan from every NEXRAD site, mosaicked.");
  p.shape = RadarShape::mosaic;
  return p;
}

// Lets the map draw before the first answer, or without one. With no sites chooseSite() has
// nothing to pick from, and with historyScans at 0 radarFrames() yields no frames.
RadarCatalog builtInCatalog() {
  RadarCatalog c;
  c.products = {builtInProduct()};
  c.scanSeconds = 300;
  c.scanOffset = 0;
  c.historyScans = 0;
  return c;
}

// The rank is both the first sort key in _derive() and the index into the array of badgeCounts(),
// so a change of numbers here must be made in that array's order too.
int kindRank(const OvAlert& alert) {
  switch (alert.kind()) {
    case AlertKind::warning:
      return 0;
    case AlertKind::watch:
      return 1;
    case AlertKind::advisory:
      return 2;
    case AlertKind::statement:
      break;
  }
  return 3;
}

}  // namespace

// Even-odd test: counts the edges that a ray running right from the point crosses. For the square
// (0,0), (10,0), (10,10), (0,10) and the point (5,5), the right edge is met at x = 10 and flips
// the result, the left edge at x = 0 does not, so the point is inside. An empty ring gives false,
// as the loop body does not run.
bool pointInRing(const std::vector<QPointF>& ring, QPointF point) {
  bool inside = false;
  const std::size_t n = ring.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const QPointF& a = ring[i];
    const QPointF& b = ring[j];
    // An end level with the point counts as not above it, so a vertex on the ray is not counted
    // twice where the outline passes through. A horizontal edge fails the test, which keeps the
    // division below from dividing by zero.
    if ((a.y() > point.y()) != (b.y() > point.y())) {
      const double x = (b.x() - a.x()) * (point.y() - a.y()) / (b.y() - a.y()) + a.x();
      if (point.x() < x) inside = !inside;
    }
  }
  return inside;
}

// refresh() uses this to count bad outlines for the log and picksAt() to skip them. The rings stay
// in the alert either way, so other code that walks alert.rings has to make the test itself.
bool ringUsable(const OvRing& ring) {
  return ring.size() >= 3 && allOnGlobe(ring);
}

// Builds and wires the parts without starting a timer. Members are initialised in the order of
// their declaration, so _api has to be declared ahead of the feeds that receive it. There are
// three station feeds: land stations, buoys (the one given true), and a second land feed that
// serves wind barbs while the stations layer is off.
RadarConsole::RadarConsole(OvClock& clock, const QString& apiBase, QObject* parent)
    : OvNotifier(parent),
      _catalog(builtInCatalog()),
      _product(builtInProduct()),
      _typeFilter(new AlertTypeFilter(this)),
      _api(new OvApi(apiBase, {}, this)),
      _lightning(new LightningFeed(LightningFeed::kDefaultMaxFlashes, LightningFeed::kDefaultTtl,
                                   clock, this)),
      _loop(new RadarLoop(clock, this)),
      _stations(new StationFeed(_api, false, this)),
      _buoys(new StationFeed(_api, true, this)),
      _storms(new StormFeed(_api, this)),
      _outlooks(new OutlookFeed(_api, clock, this)),
      _spotterReports(new SpotterReportFeed(_api, this)),
      _lsr(new LsrFeed(_api, this)),
      _spotterPositions(new SpotterPositionFeed(_api, this)),
      _obsFields(new ObsFieldFeed(*_api, &clock, this)),
      _windStations(new StationFeed(_api, false, this)),
      _level2Mosaic(new SweepTextureHolder(this)),
      _clock(clock) {
  // The order of the relays matters: dispose() takes lightning to be the first entry, the loop the
  // second and the remaining feeds everything from index 2 on.
  _relayFrom(_lightning);
  // The filter has a handler of its own instead of a relay because the alert lists must be derived
  // again before listeners are told.
  _typesListener = _typeFilter->addListener(this, [this] { _onTypesChanged(); });
  _relayFrom(_loop);
  for (OvNotifier* feed :
       std::initializer_list<OvNotifier*>{_stations, _buoys, _storms, _outlooks, _spotterReports,
                                          _lsr, _spotterPositions, _obsFields, _windStations})
    _relayFrom(feed);
}

RadarConsole::~RadarConsole() = default;

void RadarConsole::_relayFrom(OvNotifier* feed) {
  _relays.push_back(feed->addListener(this, [this] { _relay(); }));
}

// ---- lifecycle ----

QCoro::Task<void> RadarConsole::open() {
  QPointer<RadarConsole> self(this);
  co_await _restore();
  if (!self || _disposed) co_return;
  // A saved view has become _pendingMove by now, and showOnMap() may also have set one during the
  // wait. The backend is asked where to open only when neither has happened.
  if (!_pendingMove) {
    co_await resolveOpeningView();
    if (!self) co_return;
  }
  if (!_disposed) start();
}

// Each read suspends, so the console is checked again after it. An empty answer means nothing was
// saved, and the value in use stays as it is.
QCoro::Task<void> RadarConsole::_restore() {
  QPointer<RadarConsole> self(this);
  const std::optional<QStringList> layers = co_await MapMemory::loadLayers();
  if (!self) co_return;
  const std::optional<MapMemoryView> view = co_await MapMemory::loadView();
  if (!self) co_return;
  const std::optional<QString> outlook = co_await MapMemory::loadOutlook();
  if (!self) co_return;
  const std::optional<QString> rain = co_await MapMemory::loadRainWindow();
  if (!self) co_return;
  const auto [style, barbs] = co_await MapMemory::loadWind();
  if (!self) co_return;
  if (style) _windStyle = *style;
  if (barbs) _barbSource = *barbs;
  co_await _typeFilter->restore();
  if (!self || _disposed) co_return;

  // The product and the rain window go in before the layers are switched on below, so that the
  // first loads already ask for the saved choice.
  if (outlook) _outlooks->setProduct(*outlook);
  if (rain) _obsFields->setRainWindow(*rain);

  // A saved list is complete: a layer whose name is missing from it is switched off. With no list
  // at all the defaults stand. The names must be the ones _saveLayers() writes.
  if (layers) {
    const auto on = [&](const char* name) { return layers->contains(QLatin1String(name)); };
    _radarOn = on("radar");
    _bordersOn = on("borders");
    // Only the wish is recorded here; _run() switches the feed itself on when the console starts.
    _lightningWanted = on("lightning");
    _stations->setEnabled(on("stations"));
    _buoys->setEnabled(on("buoys"));
    _outlooks->setEnabled(on("outlook"));
    // The outlook and the gridded fields load without map bounds, so they can begin at once. The
    // feeds that are asked by area wait for refresh() after the first camera report.
    if (_outlooks->enabled()) ovSpawn(this, _outlooks->load());
    _storms->setEnabled(on("storms"));
    _spotterReports->setEnabled(on("spotters"));
    _lsr->setEnabled(on("lsr"));
    _spotterPositions->setEnabled(on("spotterPositions"));
    _radarSitesOn = on("radarSites");
    _placesOn = on("places");
    for (const char* field : {"temperature", "rainfall", "gust", "pressure"})
      _obsFields->setOn(QLatin1String(field), on(field));
    _obsFields->setWindEnabled(on("wind"));
    if (_obsFields->active()) ovSpawn(this, _obsFields->load());
    _syncWindStations();
  }
  if (view) _pendingMove = RadarMove{view->center, view->zoom};
  notifyListeners();
}

// An empty answer is stored and announced as well, so _focus tells the result of the latest
// request. The caller gets nullopt both when there is no focus and when the console closed during
// the wait.
QCoro::Task<std::optional<OvFocus>> RadarConsole::resolveOpeningView() {
  QPointer<RadarConsole> self(this);
  std::optional<OvFocus> answer = co_await _api->focus();
  if (!self || _disposed) co_return std::nullopt;
  _focus = answer;
  notifyListeners();
  co_return answer;
}

// _started tells resume() that opening has finished; before that, resume() only clears the paused
// flag and leaves the timers to this method.
void RadarConsole::start() {
  _started = true;
  _run();
  ovSpawn(this, loadCatalog());
  ovSpawn(this, _obsFields->probe());
}

// Shared by start() and resume(). A timer is made only when its pointer is null, so a repeated
// call does not set a second one ticking beside the first.
void RadarConsole::_run() {
  if (!_refreshTimer) {
    _refreshTimer = _clock.createTimer(this);
    connect(_refreshTimer, &OvTimer::timeout, this, [this] { ovSpawn(this, refresh()); });
    _refreshTimer->start(kRefreshEvery);
  }
  if (!_radarTimer) {
    _radarTimer = _clock.createTimer(this);
    connect(_radarTimer, &OvTimer::timeout, this, [this] { _radarTick(); });
    _radarTimer->start(kRadarTickEvery);
  }
  _lightning->setEnabled(_lightningWanted);
}

// A site product asks for its scan list without force, so kScansFresh decides whether a request
// goes out. A mosaic has no list to fetch: its scan number comes from the clock, and working the
// frames out again is enough to reach the newest one. Level II does neither and only prompts its
// feeds below.
void RadarConsole::_radarTick() {
  if (!_radarOn) return;
  if (!_level2Product) {
    if (_product.shape == RadarShape::site) {
      ovSpawn(this, loadScans(false));
    } else {
      syncLoop();
      notifyListeners();
    }
  }
  for (const std::shared_ptr<Level2Watch>& watch : _level2Watches)
    if (watch->feed) ovSpawn(watch->feed.data(), watch->feed->sweepStale());
}

// Null detaches the current store, and attaching the same store again changes nothing. The old
// listener is cut before the pointer moves on, so at most one store is listened to. Its changes
// are passed on only while the places layer is on.
void RadarConsole::attachPlaces(SavedLocations* store) {
  if (store == _places) return;
  if (_places) disconnect(_placesListener);
  _places = store;
  if (store)
    _placesListener = store->addListener(this, [this] {
      if (_placesOn) notifyListeners();
    });
}

void RadarConsole::_stopTimers() {
  // The members are reached by address so that they can be set to null, which is what makes _run()
  // build new timers on resume. deleteLater() keeps a timer valid until its own signal handler has
  // returned.
  for (OvTimer** timer : {&_refreshTimer, &_radarTimer, &_cameraTimer}) {
    if (!*timer) continue;
    (*timer)->stop();
    (*timer)->deleteLater();
    *timer = nullptr;
  }
  // The refresh() waiting on this token finds it cancelled when it wakes and drops the answer.
  if (_alertsToken) _alertsToken->cancel();
}

// Besides stopping the timers, the flag makes refresh() return at once and keeps toggleLightning()
// from switching the feed on. What the user wanted stays in _lightningWanted for resume().
void RadarConsole::pause() {
  if (_paused) return;
  _paused = true;
  _stopTimers();
  _lightning->setEnabled(false);
  _loop->pause();
}

// The flag is cleared first because the refresh() spawned at the end would otherwise return
// without doing anything.
void RadarConsole::resume() {
  _paused = false;
  if (!_started || _disposed) return;
  _run();
  // The scan list is forced since it may have aged during the pause, while reanchor() fetches the
  // catalogue again only if a scan period has gone by.
  if (_product.shape == RadarShape::site) ovSpawn(this, loadScans(true));
  ovSpawn(this, reanchor());
  syncLoop();
  ovSpawn(this, refresh());
}

void RadarConsole::dispose() {
  if (_disposed) return;
  // Set before the teardown, so that a coroutine waking later finds it and leaves the disposed
  // feeds alone.
  _disposed = true;
  _stopTimers();
  disconnect(_typesListener);
  _typeFilter->dispose();
  // Here and below a relay is cut before its feed is disposed of, so a last notification from the
  // feed does not reach listeners through a console that is half taken down.
  disconnect(_relays.front());
  _lightning->dispose();
  _stopLevel2();
  if (_fetcher) _fetcher->close();
  disconnect(_relays[1]);
  _loop->dispose();
  for (std::size_t i = 2; i < _relays.size(); ++i) disconnect(_relays[i]);
  _stations->dispose();
  _buoys->dispose();
  _storms->dispose();
  _outlooks->dispose();
  _spotterReports->dispose();
  _lsr->dispose();
  _spotterPositions->dispose();
  _obsFields->dispose();
  _windStations->dispose();
  if (_places) disconnect(_placesListener);
  // The client closes after the feeds that send requests through it. The listeners of changed() go
  // last.
  _api->close();
  disconnect(this, SIGNAL(changed()), nullptr, nullptr);
}

// ---- navigation ----

void RadarConsole::go(OvDestination to) {
  _destination = to;
  notifyListeners();
}

// Records the move in _pendingMove and does not touch the camera. It is set before the
// notification, so a listener that switches to the map already finds the target.
void RadarConsole::showOnMap(LatLng point) {
  _pendingMove = RadarMove{point, kShowOnMapZoom};
  _destination = OvDestination::radarMap;
  notifyListeners();
}

void RadarConsole::openAccount() {
  _accountRequested = true;
  _destination = OvDestination::settings;
  notifyListeners();
}

void RadarConsole::openReceiverSettings() {
  _receiverRequested = true;
  _destination = OvDestination::settings;
  notifyListeners();
}

void RadarConsole::toggleCredits() {
  _creditsOpen = !_creditsOpen;
  notifyListeners();
}

// ---- camera ----

void RadarConsole::onCameraChanged(const mapkit::Camera& camera) {
  // Position and bounds are taken over at once, so anything that reads them during a drag is up to
  // date. Requests wait for the timer below.
  if (_disposed) return;
  const mapkit::GeoBox box = camera.visibleBounds();
  _zoom = camera.zoom();
  _bounds = LatLngBounds{box.west, box.south, box.east, box.north};
  // The middle of the visible box in degrees, which chooseSite() uses to find the nearest radar.
  // Latitudes 30 to 40 and longitudes -100 to -80 give 35, -90.
  _center = LatLng{(box.south + box.north) / 2, (box.west + box.east) / 2};
  _lightning->setBounds(GeoBounds{box.west, box.south, box.east, box.north});
  // Each move throws the running timer away and starts another, so a drag with many moves leads to
  // one _onCameraQuiet(), kCameraQuiet after the last of them. The lambda holds its own copy of
  // the camera.
  if (_cameraTimer) {
    _cameraTimer->stop();
    _cameraTimer->deleteLater();
  }
  _cameraTimer = _clock.createTimer(this);
  _cameraTimer->setSingleShot(true);
  connect(_cameraTimer, &OvTimer::timeout, this, [this, camera] { _onCameraQuiet(camera); });
  _cameraTimer->start(kCameraQuiet);
}

void RadarConsole::_onCameraQuiet(mapkit::Camera camera) {
  // This runs inside the timer's own timeout, hence deleteLater(). The pointer is cleared so that
  // the next camera move does not reach for a timer that is about to be deleted.
  if (_cameraTimer) {
    _cameraTimer->deleteLater();
    _cameraTimer = nullptr;
  }
  if (_disposed) return;
  ovSpawn(this, refresh());
  followSite();
  _rerenderLevel2OnSettle();
  ovSpawn(this, MapMemory::saveView(camera.centre(), camera.zoom()));
}

// ---- refresh ----

QCoro::Task<void> RadarConsole::refresh() {
  if (_paused || _disposed) co_return;
  QPointer<RadarConsole> self(this);
  // The requests from here to the bounds test do not depend on the map's position, so they also go
  // out before the first camera report.
  if (_level2Product) ovSpawn(this, _refreshLevel2Sites());
  if (_radarSitesOn) ovSpawn(this, _refreshSiteListing());
  ovSpawn(this, _outlooks->refresh());
  ovSpawn(this, _refreshNational());
  ovSpawn(this, _obsFields->refresh());
  if (!_bounds) co_return;

  // Only the newest alert request may write its answer. An earlier one is cancelled here, and its
  // coroutine leaves when it wakes. The check after the wait asks the local token, since by then
  // _alertsToken may belong to a later refresh. For this the copy in _alertsToken must share its
  // cancelled state with the local one.
  if (_alertsToken) _alertsToken->cancel();
  const OvCancelToken token;
  _alertsToken = token;
  std::optional<std::vector<OvAlert>> answer = co_await _api->alertsInBounds(*_bounds, token);
  if (!self || _disposed || token.isCancelled()) co_return;

  if (!answer) {
    // The last alerts stay on show and are only marked stale. The area feeds below are not asked
    // either until a refresh gets its alerts.
    _stale = true;
    notifyListeners();
    co_return;
  }
  int unusable = 0;
  for (const OvAlert& alert : *answer)
    unusable += int(std::count_if(alert.rings.begin(), alert.rings.end(),
                                  [](const OvRing& r) { return !ringUsable(r); }));
  if (unusable > 0)
    qCDebug(lcOvRadarConsole) << "alert outlines left out:" << unusable
                              << "rings under three points or off the globe";
  setAlerts(std::move(*answer));
  _stale = false;
  _loaded = true;
  // Spawned and not awaited, so a slow feed does not hold back the alerts. Each load reads _bounds
  // itself, and that may already be newer than the bounds the alerts were asked for.
  ovSpawn(this, _loadStations());
  ovSpawn(this, _loadBuoys());
  ovSpawn(this, loadStorms());
  ovSpawn(this, _loadSpotterReports());
  ovSpawn(this, _loadLsr());
  ovSpawn(this, _loadSpotterPositions());
  ovSpawn(this, _loadWindStations());
  // _selected is a copy, so it is replaced by the fresh alert with the same id. The search goes
  // through the unfiltered list; an alert that has ended or lies outside the new view loses its
  // selection and its detail pane.
  if (_selected) {
    const long long id = _selected->id;
    const auto found =
        std::find_if(_alerts.begin(), _alerts.end(), [id](const OvAlert& a) { return a.id == id; });
    if (found != _alerts.end()) {
      _selected = *found;
    } else {
      _selected.reset();
      _detailOpen = false;
    }
  }
  notifyListeners();
}

// These loaders pass on the bounds of the moment and do nothing before the first camera report.
// Except for the wind stations, they do not look at the layer's switch but call the feed whatever
// its state.
QCoro::Task<void> RadarConsole::_loadStations() {
  if (_bounds) co_await _stations->load(*_bounds, _zoom);
}
QCoro::Task<void> RadarConsole::_loadBuoys() {
  if (_bounds) co_await _buoys->load(*_bounds, _zoom);
}
QCoro::Task<void> RadarConsole::loadStorms() {
  if (_bounds) co_await _storms->load(*_bounds);
}
QCoro::Task<void> RadarConsole::_loadSpotterReports() {
  if (_bounds) co_await _spotterReports->load(*_bounds);
}
QCoro::Task<void> RadarConsole::_loadLsr() {
  if (_bounds) co_await _lsr->load(*_bounds);
}
QCoro::Task<void> RadarConsole::_loadSpotterPositions() {
  if (_bounds) co_await _spotterPositions->load(*_bounds);
}
QCoro::Task<void> RadarConsole::_loadWindStations() {
  if (_bounds && _windStations->enabled()) co_await _windStations->load(*_bounds, _zoom);
}

QCoro::Task<void> RadarConsole::_refreshNational() {
  QPointer<RadarConsole> self(this);
  const std::optional<long long> count = co_await _api->activeAlertCount();
  if (!self || _disposed) co_return;
  // A failed request keeps the last known count, and an unchanged count causes no notification.
  if (count && count != _nationalCount) {
    _nationalCount = count;
    notifyListeners();
  }
}

// ---- alert lists ----

void RadarConsole::setAlerts(std::vector<OvAlert> alerts) {
  // Does not notify: refresh() first brings the selection in line with the new alerts and then
  // announces both together.
  _alerts = std::move(alerts);
  _derive();
}

// Makes two lists from the alerts that pass the type filter. _listed is in reading order; _painted
// runs from the largest bounding box to the smallest, so that a small alert comes after the large
// one around it and picksAt(), going backwards, offers it first. Call this after any change to
// _alerts, the filter or the sort direction.
void RadarConsole::_derive() {
  // The orders are worked out on indices and keys read once; each list then copies each
  // alert once.
  std::vector<size_t> shown;
  shown.reserve(_alerts.size());
  for (size_t i = 0; i < _alerts.size(); ++i)
    if (_typeFilter->matches(_alerts[i])) shown.push_back(i);
  // Sized for all alerts so that an alert's index reaches its rank directly; the entries of
  // filtered alerts are not read.
  std::vector<int> rank(_alerts.size());
  for (size_t i : shown) rank[i] = kindRank(_alerts[i]);

  // Within a kind the later issue first; alerts without an issue time follow the timed ones,
  // in the backend's order (a strict order the sort can rely on).
  std::vector<size_t> order = shown;
  // Warnings issued at 10:00 and 11:00, one without a time and a watch issued at 12:00 come out as
  // 11:00, 10:00, untimed, watch.
  std::stable_sort(order.begin(), order.end(), [&](size_t ia, size_t ib) {
    if (rank[ia] != rank[ib]) return rank[ia] < rank[ib];
    const OvAlert& a = _alerts[ia];
    const OvAlert& b = _alerts[ib];
    if (a.issued.has_value() != b.issued.has_value()) return a.issued.has_value();
    if (!a.issued) return false;
    return *a.issued > *b.issued;
  });
  // The whole order is turned round, kinds included: the same four become watch, untimed, 10:00,
  // 11:00.
  if (_sortReversed) std::reverse(order.begin(), order.end());
  _listed.clear();
  _listed.reserve(order.size());
  for (size_t i : order) _listed.push_back(_alerts[i]);

  std::vector<double> area(_alerts.size());
  for (size_t i : shown) area[i] = _alerts[i].bboxArea();
  // Sorts the index list itself, which is free to change because _listed was made from a copy.
  // Equal areas stay in the backend's order.
  std::stable_sort(shown.begin(), shown.end(),
                   [&](size_t a, size_t b) { return area[a] > area[b]; });
  _painted.clear();
  _painted.reserve(shown.size());
  for (size_t i : shown) _painted.push_back(_alerts[i]);
}

std::array<std::pair<AlertKind, int>, 4> RadarConsole::badgeCounts() const {
  // The entries must follow the values of kindRank(), which serves as the index. The count runs
  // over the unfiltered alerts, so a badge keeps its number while its kind is hidden.
  std::array<std::pair<AlertKind, int>, 4> counts{{{AlertKind::warning, 0},
                                                   {AlertKind::watch, 0},
                                                   {AlertKind::advisory, 0},
                                                   {AlertKind::statement, 0}}};
  for (const OvAlert& a : _alerts) ++counts[std::size_t(kindRank(a))].second;
  return counts;
}

bool RadarConsole::badgeActive(AlertKind kind) const { return _typeFilter->onlyKind(kind); }

// Works as a switch: the first press narrows the filter to this kind, a second one resets it. The
// lists and the notification follow through the filter's listener, _onTypesChanged().
void RadarConsole::applyBadge(AlertKind kind) {
  if (_typeFilter->onlyKind(kind))
    _typeFilter->reset();
  else
    _typeFilter->setKinds({kind});
}

// The causes are tested from the plainest on: a wide filter hides nothing, an empty one hides
// everything, and otherwise the hidden alerts are counted. One hidden alert reads "1 other alert
// is in this view.", three read "3 other alerts are in this view."
QString RadarConsole::emptyNote() const {
  if (_typeFilter->wide())
    return QStringLiteral("No active alerts in this view. Pan or zoom out to find some.");
  if (_typeFilter->kinds().empty())
    return QStringLiteral("No alert kind is selected, so nothing can show. Pick one above.");
  const int n = hiddenInView();
  if (n < 1) return QStringLiteral("No alerts of these types in this view. Pan or zoom out to find some.");
  return QStringLiteral("Nothing here matches the alert types you have picked. ") +
         QString::number(n) + QStringLiteral(" other ") +
         (n == 1 ? QStringLiteral("alert is") : QStringLiteral("alerts are")) +
         QStringLiteral(" in this view.");
}

void RadarConsole::toggleSort() {
  _sortReversed = !_sortReversed;
  _derive();
  notifyListeners();
}

void RadarConsole::selectSource(ListSource to) {
  _source = to;
  // The other lists draw on the storm feed, so choosing one switches storms on when needed and
  // saves that as if the layer had been toggled.
  if (to != ListSource::hazards && !_storms->enabled()) {
    _storms->setEnabled(true);
    _saveLayers();
    ovSpawn(this, loadStorms());
  }
  notifyListeners();
}

void RadarConsole::_onTypesChanged() {
  _derive();
  // clearSelection() notifies by itself, so returning here avoids a second notification for the
  // same change.
  if (_selected && !_typeFilter->matches(*_selected)) {
    clearSelection();
    return;
  }
  notifyListeners();
}

// ---- selection ----

void RadarConsole::_clearPicker() {
  // Does not notify, so that callers can fold it into the one notification they send anyway.
  _picks.clear();
  _pickAt.reset();
}

// A value opens this popup and closes those of the other kinds, so they do not pile up on the map.
// An empty value closes only this one. The methods for spotter positions, storm reports and
// spotter reports below follow the same pattern.
void RadarConsole::showStation(std::optional<OvStation> value) {
  if (value) {
    _strike.reset();
    _stormId.reset();
    _reportRef.reset();
    _lsrId.reset();
    _spotterPosition.reset();
    _clearPicker();
  }
  _station = std::move(value);
  notifyListeners();
}

void RadarConsole::showSpotterPosition(std::optional<OvSpotterPosition> value) {
  if (value) {
    _strike.reset();
    _station.reset();
    _stormId.reset();
    _reportRef.reset();
    _lsrId.reset();
    _clearPicker();
  }
  _spotterPosition = std::move(value);
  notifyListeners();
}

void RadarConsole::showLsr(std::optional<long long> id) {
  if (id) {
    _strike.reset();
    _station.reset();
    _stormId.reset();
    _reportRef.reset();
    _spotterPosition.reset();
    _clearPicker();
  }
  _lsrId = id;
  notifyListeners();
}

void RadarConsole::showReport(std::optional<QString> ref) {
  if (ref) {
    _strike.reset();
    _station.reset();
    _stormId.reset();
    _lsrId.reset();
    _spotterPosition.reset();
    _clearPicker();
  }
  _reportRef = std::move(ref);
  notifyListeners();
}

void RadarConsole::showStrike(std::optional<OvFlash> flash) {
  if (flash) {
    _stormId.reset();
    _reportRef.reset();
    _lsrId.reset();
    _spotterPosition.reset();
  }
  _strike = std::move(flash);
  notifyListeners();
}

void RadarConsole::showCell(std::optional<long long> id) {
  if (id) {
    _station.reset();
    _strike.reset();
    _reportRef.reset();
    _lsrId.reset();
    _spotterPosition.reset();
  }
  _stormId = id;
  notifyListeners();
}

void RadarConsole::openAlert(const OvAlert& alert) {
  // The alert may be part of an entry in _picks, as it is when choosePick() passes it on.
  // Everything needed is therefore copied out of it before _clearPicker() destroys that entry.
  _selected = alert;
  _detailOpen = true;
  _strike.reset();
  if (alert.hasGeometry()) _pendingFit = alert;
  _clearPicker();
  notifyListeners();
}

void RadarConsole::clearSelection() {
  _selected.reset();
  _detailOpen = false;
  _clearPicker();
  notifyListeners();
}

// Closes the pane but keeps _selected, unlike clearSelection().
void RadarConsole::closeDetail() {
  _detailOpen = false;
  notifyListeners();
}

void RadarConsole::hoverAlert(std::optional<long long> id) {
  // Pointer moves within one alert repeat the same id, and passing them on would make listeners
  // redraw for nothing.
  if (id == _hovered) return;
  _hovered = id;
  notifyListeners();
}

void RadarConsole::showPicker(std::vector<MapPick> found, QPointF at) {
  _picks = std::move(found);
  _pickAt = at;
  _strike.reset();
  notifyListeners();
}

void RadarConsole::dismissPicker() {
  if (_picks.empty() && !_pickAt) return;
  _clearPicker();
  notifyListeners();
}

void RadarConsole::choosePick(const MapPick& pick) {
  if (const auto* a = std::get_if<AlertPick>(&pick)) {
    openAlert(a->alert);
    return;
  }
  // The id is read before the picker is emptied because pick may refer into _picks. showCell()
  // does not clear the picker, so that is done here.
  const long long id = std::get<CellPick>(pick).cell.stormId;
  _clearPicker();
  showCell(id);
}

// Returns what lies under a screen point: alerts first, the topmost leading, then storm cells. The
// test is made in screen coordinates with the given camera, so it has to be the one the map is
// drawn with. Layers that are switched off offer nothing.
std::vector<MapPick> RadarConsole::picksAt(const mapkit::Camera& camera, QPointF point) const {
  std::vector<MapPick> out;
  // One buffer serves all outlines to save allocations; it holds a ring only until the next call
  // of project().
  std::vector<QPointF> screen;
  const auto project = [&](const std::vector<LatLng>& ring) {
    screen.clear();
    screen.reserve(ring.size());
    for (const LatLng& p : ring) screen.push_back(camera.project(p));
  };
  if (_bordersOn) {
    for (auto it = _painted.rbegin(); it != _painted.rend(); ++it) {
      for (const OvRing& ring : it->rings) {
        if (!ringUsable(ring)) continue;
        project(ring);
        if (pointInRing(screen, point)) {
          out.push_back(AlertPick{*it});
          // An alert with several rings is offered once, however many of them hold the point.
          break;
        }
      }
    }
  }
  if (_storms->enabled()) {
    for (const OvStormCell& cell : _storms->scan().cells) {
      if (cell.outline.size() < 3) continue;
      project(cell.outline);
      if (pointInRing(screen, point)) out.push_back(CellPick{cell});
    }
  }
  return out;
}

// ---- radar source ----

namespace {

// Slugs and site ids go into tile addresses and layer keys: only these characters may.
bool safeName(const QString& text) {
  // The anchors \A and \z cover the whole text, whereas $ would let a trailing newline through.
  // "n0q" passes; "n0q/1" fails on the slash, and an empty name fails because at least one
  // character is required.
  static const QRegularExpression allowed(QStringLiteral("\\A[A-Za-z0-9_-]+\\z"));
  return allowed.match(text).hasMatch();
}

bool sameId(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Goes by what the station reports and not by the feed it came from. The toggles for stations and
// buoys use it to close only a popup that belongs to their own layer.
bool marine(const OvStation& s) { return s.waterTemperature || s.waveHeight; }

}  // namespace

// While Level II is on, _product still holds the last tile product. chooseSite() uses this one in
// its place, so that sites are matched against the NEXRAD network. It is built once, and the
// reference stays valid for the life of the program.
const RadarProduct& level2ChoiceProduct() {
  static const RadarProduct p = [] {
    RadarProduct q;
    q.slug = QStringLiteral("level2");
    q.label = QStringLiteral("Level II");
    q.shape = RadarShape::site;
    q.network = QStringLiteral("NEXRAD");
    return q;
  }();
  return p;
}

// Made on first use, so the directory takes the value that _level2Base has at that moment.
Level2Sites& RadarConsole::level2Sites() {
  if (!_level2Sites) _level2Sites = std::make_unique<Level2Sites>(&_clock, _level2Base);
  return *_level2Sites;
}

QCoro::Task<void> RadarConsole::loadCatalog() {
  QPointer<RadarConsole> self(this);
  // Noted when the request goes out and not when it succeeds, so reanchor() also waits out a scan
  // period after a failure.
  _catalogAt = _clock.now();
  auto fetch = RadarCatalog::fetch(_radarBase, this);
  std::optional<RadarCatalog> answer = co_await fetch;
  if (!self || _disposed || !answer) co_return;
  const std::size_t products = answer->products.size(), sites = answer->sites.size();
  std::erase_if(answer->products, [](const RadarProduct& p) { return !safeName(p.slug); });
  std::erase_if(answer->sites, [](const RadarSite& s) { return !safeName(s.id); });
  if (answer->products.size() != products || answer->sites.size() != sites)
    qCDebug(lcOvRadarConsole) << "radar catalogue entries skipped:"
                              << products - answer->products.size() << "products and"
                              << sites - answer->sites.size() << "sites with unusable names";
  // A list with no usable product is treated like a failed request: the old catalogue stays, and
  // front() below can count on an entry.
  if (answer->products.empty()) co_return;
  _catalog = std::move(*answer);
  // _product is a copy and has to be taken afresh to pick up changed lags or shape. If its slug is
  // gone, the site and scans that belonged to it go as well.
  const auto same = std::find_if(_catalog.products.begin(), _catalog.products.end(),
                                 [&](const RadarProduct& p) { return p.slug == _product.slug; });
  if (same != _catalog.products.end()) {
    _product = *same;
  } else {
    _product = _catalog.products.front();
    _site.reset();
    _companions.clear();
    _scans.clear();
  }
  if (_product.shape == RadarShape::site) {
    chooseSite();
    ovSpawn(this, loadScans(true));
  }
  syncLoop();
  notifyListeners();
}

QCoro::Task<void> RadarConsole::reanchor() {
  const OvInstant now = _clock.now();
  // With a scan period of 300 seconds, a catalogue asked for 299 seconds ago is kept and one of
  // 300 seconds is fetched again. A clock that has been set back also leads to a fetch, as the age
  // can no longer be told.
  if (_catalogAt && now >= *_catalogAt && now - *_catalogAt < _catalog.scanPeriod()) co_return;
  auto load = loadCatalog();
  co_await load;
}

void RadarConsole::setProduct(const RadarProduct& p) {
  // Picking the product already in use only makes sure that the radar is showing.
  if (p.slug == _product.slug && !_level2Product) {
    if (!_radarOn) toggleRadar();
    return;
  }
  // Level II is ended first because chooseSite() and syncLoop() below decide by _level2Product.
  if (_level2Product) {
    _level2Product.reset();
    _silentSite.reset();
    _stopLevel2();
  }
  if (p.slug != _product.slug) {
    _product = p;
    _radarOn = true;
    if (p.shape == RadarShape::site) {
      // The scan times belong to the product being left. Without them and their time stamp,
      // neither the loop nor the freshness test can take them for the new product's.
      _scans.clear();
      _scansAt.reset();
      chooseSite();
      // Only a view wider than kSiteZoom is moved to the radar; a closer one stays where the user
      // put it.
      if (_site && _zoom < kSiteZoom)
        _pendingMove = RadarMove{LatLng{_site->lat, _site->lon}, kSiteZoom};
      ovSpawn(this, loadScans(true));
    } else {
      _site.reset();
      _companions.clear();
      _scans.clear();
    }
    syncLoop();
  }
  notifyListeners();
}

QCoro::Task<void> RadarConsole::setLevel2Product(Level2Product p) {
  if (!_level2SignedIn) co_return;
  QPointer<RadarConsole> self(this);
  if (!_level2Product || !(*_level2Product == p)) {
    // Set before chooseSite(), which picks the network, the number of sites and the search for a
    // sending radar by it.
    _level2Product = p;
    _level2Angle.reset();
    _radarOn = true;
    _loop->setOpen(false);
    _loopEngaged = false;
    // Keeps the sites chosen first, since the first usable one becomes the primary.
    if (_chosenSites.size() > std::size_t(kLevel2SiteLimit)) _chosenSites.resize(kLevel2SiteLimit);
    chooseSite();
    // Needed even if the sites stay the same, because chooseSite() starts Level II only when they
    // change.
    auto start = _startLevel2();
    co_await start;
    if (!self || _disposed) co_return;
    notifyListeners();
  } else if (!_radarOn) {
    toggleRadar();
  }
}

QCoro::Task<void> RadarConsole::chooseRadarSite(RadarSite chosen,
                                                std::optional<Level2Product> level2,
                                                std::optional<RadarProduct> tile) {
  QPointer<RadarConsole> self(this);
  // Replaces the earlier choices, and does so before the product is set, because the calls below
  // reach chooseSite(), which reads this list. If both products are given, Level II wins; with
  // neither, only the choice is recorded.
  _chosenSites = {chosen.id};
  if (!level2) {
    if (!tile) co_return;
    if (!_level2Product) {
      if (tile->slug != _product.slug || !_radarOn) setProduct(*tile);
    } else {
      setProduct(*tile);
    }
  } else if (!_level2Product || !(*_level2Product == *level2) || !_radarOn) {
    auto choose = setLevel2Product(*level2);
    co_await choose;
    co_return;
  }
  if (!self || _disposed) co_return;
  // Where setProduct() has already moved to the new site, chooseSite() sees no further change and
  // this does nothing.
  _applySiteChange(chooseSite());
  notifyListeners();
}

std::vector<RadarProduct> RadarConsole::productsFor(const RadarSite& s) const {
  std::vector<RadarProduct> out;
  for (const RadarProduct& p : _catalog.products)
    if (p.shape == RadarShape::site && p.network == s.network) out.push_back(p);
  return out;
}

// Joins the drawn sites with the primary first, for example "KTLX+KFWS". chooseSite() compares
// this text before and after to see whether anything changed, so the order and the ids have to
// stay in it.
QString RadarConsole::sitesCode() const {
  const std::vector<RadarSite> drawn = drawnSites();
  if (drawn.empty()) return QStringLiteral("–");
  QStringList ids;
  for (const RadarSite& s : drawn) ids << s.id;
  return ids.join(QLatin1Char('+'));
}

QString RadarConsole::productCode() const {
  const QString slug = _product.slug.toUpper();
  if (_product.shape != RadarShape::site) return slug;
  return slug + QStringLiteral(" · ") + sitesCode();
}

std::vector<RadarSite> RadarConsole::drawnSites() const {
  std::vector<RadarSite> out;
  if (!_site) return out;
  out.push_back(*_site);
  out.insert(out.end(), _companions.begin(), _companions.end());
  return out;
}

bool RadarConsole::isChosen(const QString& id) const {
  return std::any_of(_chosenSites.begin(), _chosenSites.end(),
                     [&](const QString& c) { return sameId(c, id); });
}

bool RadarConsole::isDrawn(const QString& id) const {
  const std::vector<RadarSite> drawn = drawnSites();
  return std::any_of(drawn.begin(), drawn.end(),
                     [&](const RadarSite& s) { return sameId(s.id, id); });
}

// A drawn site can be toggled even at the limit, since that is how it is removed. The limit holds
// back only further sites.
bool RadarConsole::canToggleSite(const QString& id) const {
  if (isDrawn(id)) return true;
  return int(drawnSites().size()) < (_level2Product ? kLevel2SiteLimit : kTileSiteLimit);
}

void RadarConsole::toggleSite(const QString& id) {
  if (!canToggleSite(id)) return;
  if (isChosen(id)) {
    std::erase_if(_chosenSites, [&](const QString& c) { return sameId(c, id); });
  } else {
    // A site drawn only because it is the nearest is not yet chosen, so toggling it pins it in
    // place. Past the limit the oldest choices fall out: with a limit of 2, adding C to A and B
    // leaves B and C.
    _chosenSites.push_back(id);
    const std::size_t limit = std::size_t(_level2Product ? kLevel2SiteLimit : kTileSiteLimit);
    if (_chosenSites.size() > limit)
      _chosenSites.erase(_chosenSites.begin(), _chosenSites.end() - std::ptrdiff_t(limit));
  }
  // Once the last choice is removed, chooseSite() goes back to the radar nearest the centre.
  _applySiteChange(chooseSite());
  notifyListeners();
}

bool RadarConsole::siteSelected(const RadarSite& s) const {
  return _radarOn && (_level2Product || _product.shape == RadarShape::site) && _site &&
         sameId(s.id, _site->id);
}

SiteFeed RadarConsole::siteFeed(const RadarSite& s) {
  return siteFreshness(s, level2Sites(), _clock.now());
}

// Called when the camera settles, when the radar is switched on and when the Level II directory
// changes. With usable chosen sites the centre plays no part, so moving the map leaves them in
// place.
void RadarConsole::followSite() {
  if (!_radarOn || (!_level2Product && _product.shape != RadarShape::site)) return;
  const SiteChange change = chooseSite();
  if (change == SiteChange::none) return;
  _applySiteChange(change);
  notifyListeners();
}

// Settles _site and _companions. Sites the user chose come first, in their order; without a usable
// one the radar nearest the map centre is taken. The result tells callers how much to renew:
// primary if the first site differs, companions if only the others do, none if the drawn set is
// the same. For Level II a change also starts the new feeds from here.
SiteChange RadarConsole::chooseSite() {
  const bool l2 = _level2Product.has_value();
  const RadarProduct& choice = l2 ? level2ChoiceProduct() : _product;
  if ((!l2 && _product.shape == RadarShape::mosaic) || _catalog.sites.empty())
    return SiteChange::none;
  const std::optional<QString> primaryId = _site ? std::optional<QString>(_site->id) : std::nullopt;
  const QString code = sitesCode();

  std::vector<RadarSite> candidates;
  // Ids that are unknown or of another network are passed over but stay in _chosenSites, so they
  // count again once a fitting product is picked. A repeated id is used once.
  for (const QString& id : _chosenSites) {
    const auto found = std::find_if(
        _catalog.sites.begin(), _catalog.sites.end(),
        [&](const RadarSite& s) { return sameId(s.id, id) && s.network == choice.network; });
    if (found == _catalog.sites.end()) continue;
    if (std::any_of(candidates.begin(), candidates.end(),
                    [&](const RadarSite& c) { return c.id == found->id; }))
      continue;
    candidates.push_back(*found);
  }

  std::optional<RadarSite> primary;
  std::optional<RadarSite> silent;
  if (!candidates.empty()) {
    primary = candidates.front();
  } else {
    if (!_center) return SiteChange::none;
    // Level II asks for six radars so that it can pass over those not sending. If A is nearest but
    // quiet and B is sending, B becomes the primary and A is remembered as the silent site. If
    // none of the six is sending, A is taken and no silent site is set.
    const std::vector<RadarSite> near =
        _catalog.nearest(choice, l2 ? 6 : 1, _center->latitude, _center->longitude);
    if (!near.empty()) {
      primary = near.front();
      if (l2) {
        Level2Sites& directory = level2Sites();
        const auto sending = std::find_if(near.begin(), near.end(), [&](const RadarSite& s) {
          return directory.sending(s.id);
        });
        if (sending != near.end()) primary = *sending;
        if (primary->id != near.front().id) silent = near.front();
      }
    }
  }
  const bool silentChanged =
      (silent ? silent->id : QString()) != (_silentSite ? _silentSite->id : QString());
  _silentSite = silent;

  if (primary) {
    _site = primary;
    _companions.clear();
    // Together with the primary this draws up to two sites for Level II and up to three for tiles.
    const std::size_t most = l2 ? 1 : 2;
    for (std::size_t i = 1; i < candidates.size() && _companions.size() < most; ++i)
      _companions.push_back(candidates[i]);
    // Going from "A+B" to "A+C" is a change of companions, going to "B+C" a change of primary. If
    // no radar was found, _site keeps its old value and this is not reached.
    if (sitesCode() != code) {
      if (l2) ovSpawn(this, _startLevel2());
      return primaryId && *primaryId == _site->id ? SiteChange::companions : SiteChange::primary;
    }
  }
  // Reached only if the sites stayed the same. After a site change the callers notify, and the new
  // silent site is announced along with it.
  if (silentChanged) notifyListeners();
  return SiteChange::none;
}

void RadarConsole::_applySiteChange(SiteChange change) {
  if (change == SiteChange::none || _product.shape != RadarShape::site) return;
  // The scan list is that of the primary, so a change of companions leaves it valid. The loop has
  // to be synced in both cases, as companions decide whether there are frames.
  if (change == SiteChange::primary) {
    _scans.clear();
    _scansAt.reset();
    ovSpawn(this, loadScans(true));
  }
  syncLoop();
}

QCoro::Task<void> RadarConsole::loadScans(bool force) {
  // One request runs at a time; a call made meanwhile is dropped, even a forced one.
  if (_product.shape != RadarShape::site || !_site || _scansLoading) co_return;
  const OvInstant now = _clock.now();
  if (!force && _scansAt && now >= *_scansAt && now - *_scansAt < kScansFresh) co_return;
  QPointer<RadarConsole> self(this);
  // Kept so that the answer can be compared with the site and product in use when it arrives. If
  // either has changed by then, the answer is dropped.
  const QString siteId = _site->id, slug = _product.slug;
  _scansLoading = true;
  std::vector<RadarScanTime> answer;
  try {
    auto fetch = RadarCatalog::fetchScans(siteId, slug, _radarBase, this);
    answer = co_await fetch;
  } catch (...) {
    // The flag must come down before the error is passed on, or the guard at the top would turn
    // away every later load.
    if (self) _scansLoading = false;
    throw;
  }
  if (!self) co_return;
  _scansLoading = false;
  if (_disposed) co_return;
  // An empty answer leaves the old scans and their time alone, so an ageing list is asked for
  // again on a later tick.
  if (_site && _site->id == siteId && _product.slug == slug && !answer.empty()) {
    _scans = std::move(answer);
    _scansAt = _clock.now();
    syncLoop();
    notifyListeners();
  }
}

QString RadarConsole::radarUrl() const {
  return radarTileUrl(_product, _product.shape == RadarShape::site && _site ? _site->id : QString(),
                      _radarBase);
}

// The value changes when a newer scan is due or listed, which sets its tiles apart from those of
// the scan before. A mosaic counts scans by the clock; a site uses the last stamp, or an empty
// text until the list has come.
QHash<QString, QString> RadarConsole::radarUrlOptions() const {
  if (_product.shape == RadarShape::mosaic)
    return {{QStringLiteral("s"), QString::number(_catalog.liveScan(_clock.now()))}};
  return {{QStringLiteral("v"), _scans.empty() ? QString() : _scans.back().stamp}};
}

// Names the product and site but not the scan, so the key stays the same when a newer scan
// arrives.
QString RadarConsole::radarLayerKey() const {
  if (_product.shape == RadarShape::mosaic) return _product.slug;
  return _product.slug + QLatin1Char('/') + (_site ? _site->id : QString());
}

// Lists the frames of the loop, oldest first, or none if no loop can be shown. A site product
// draws them from its scan list and a mosaic works them out from the clock.
std::vector<RadarFrame> RadarConsole::radarFrames() const {
  std::vector<RadarFrame> frames;
  if (_product.shape == RadarShape::site) {
    // A frame carries the address of a single site, so there is no loop with companions, nor with
    // fewer than two scans.
    if (!_site || !_companions.empty() || _scans.size() < 2) return frames;
    const std::size_t first =
        _scans.size() > std::size_t(kLoopFrames) ? _scans.size() - kLoopFrames : 0;
    const QString url = radarTileUrl(_product, _site->id, _radarBase);
    for (std::size_t i = first; i < _scans.size(); ++i)
      frames.push_back(RadarFrame{
          _product.slug + QLatin1Char('/') + _site->id + QLatin1Char('@') + _scans[i].stamp,
          _scans[i].time,
          url,
          {{QStringLiteral("v"), _scans[i].stamp}}});
    return frames;
  }
  // n is the number of scans before the live one. With 12 lags, 10 scans of history and a frame
  // limit of 13, it is the smallest of 12, 9 and 12, so 9, which makes 10 frames with the live
  // one. The numbers are signed because a history of 0 gives -1, which must end in no frames.
  const qint64 n = std::min<qint64>(
      {qint64(_product.lags.size()), qint64(_catalog.historyScans) - 1, qint64(kLoopFrames - 1)});
  if (n <= 0) return frames;
  const qint64 live = _catalog.liveScan(_clock.now());
  const QString url = radarTileUrl(_product, {}, _radarBase);
  for (qint64 scan = live - n; scan <= live; ++scan)
    frames.push_back(RadarFrame{_product.slug + QLatin1Char('@') + QString::number(scan),
                                radarScanTime(scan, _catalog.scanPeriod()),
                                url,
                                {{QStringLiteral("s"), QString::number(scan)}}});
  return frames;
}

// Call this after any change to the product, site, scans or radar switch. The frames go in first
// because the readiness asked for next depends on them. A loop that is disengaged here stays so
// until engageLoop() is called again, even if frames return.
void RadarConsole::syncLoop() {
  _loop->configure(radarFrames());
  // Level II draws sweeps, never frame tiles: a loop open under it would wait for ever.
  if (!_loop->status().ready || !_radarOn || _level2Product) _loopEngaged = false;
  _loop->setOpen(_radarOn && _loopEngaged);
}

void RadarConsole::engageLoop() {
  if (_loopEngaged || _level2Product || !_loop->status().ready) return;
  _loopEngaged = true;
  syncLoop();
  notifyListeners();
}

bool RadarConsole::transportShown() const {
  return _radarOn && !_level2Product && _companions.empty() && _loop->status().ready &&
         !_transportHidden;
}

void RadarConsole::togglePlayback() {
  // Level II has no loop to show: a press would only hide the strip of the next tile product.
  if (_radarOn && _level2Product) return;
  if (_radarOn) {
    _transportHidden = !_transportHidden;
    notifyListeners();
  } else {
    // Turning the radar on from the play button also brings the strip back, or the press would
    // seem to do nothing. toggleRadar() saves and notifies.
    _transportHidden = false;
    toggleRadar();
  }
}

QCoro::Task<void> RadarConsole::_refreshLevel2Sites() {
  QPointer<RadarConsole> self(this);
  auto load = level2Sites().load();
  const bool changed = co_await load;
  // A radar may have begun or stopped sending, which can change the best choice. Level II is
  // tested again because the user may have left it during the wait.
  if (changed && self && !_disposed && _level2Product) followSite();
}

QCoro::Task<void> RadarConsole::_refreshSiteListing() {
  QPointer<RadarConsole> self(this);
  auto load = level2Sites().load();
  const bool changed = co_await load;
  if (changed && self && !_disposed) notifyListeners();
}

// ---- layer switches ----

void RadarConsole::_saveLayers() {
  // Writes the full set of names each time. They must match the names that _restore() looks for,
  // which takes a missing name as off.
  QStringList names;
  const auto add = [&](bool on, const char* name) {
    if (on) names << QLatin1String(name);
  };
  add(_radarOn, "radar");
  add(_bordersOn, "borders");
  // Takes the wish and not the feed's own state, as a pause switches the feed off.
  add(_lightningWanted, "lightning");
  add(_stations->enabled(), "stations");
  add(_buoys->enabled(), "buoys");
  add(_storms->enabled(), "storms");
  add(_outlooks->enabled(), "outlook");
  add(_spotterReports->enabled(), "spotters");
  add(_lsr->enabled(), "lsr");
  add(_spotterPositions->enabled(), "spotterPositions");
  add(_radarSitesOn, "radarSites");
  add(_placesOn, "places");
  for (const char* field : {"temperature", "rainfall", "gust", "pressure"})
    add(_obsFields->isOn(QLatin1String(field)), field);
  add(_obsFields->windEnabled(), "wind");
  ovSpawn(this, MapMemory::saveLayers(names));
}

void RadarConsole::toggleRadar() {
  _radarOn = !_radarOn;
  if (_radarOn) {
    // followSite() does nothing while the radar is off, so the map may have moved far from the
    // site that was last drawn.
    followSite();
    if (_product.shape == RadarShape::site) ovSpawn(this, loadScans(true));
  }
  syncLoop();
  _saveLayers();
  notifyListeners();
}

// Switching the outlines off ends the hover and closes the detail pane but keeps the selected
// alert.
void RadarConsole::toggleBorders() {
  _bordersOn = !_bordersOn;
  if (!_bordersOn) {
    _hovered.reset();
    _detailOpen = false;
  }
  _saveLayers();
  notifyListeners();
}

void RadarConsole::toggleLightning() {
  _lightningWanted = !_lightningWanted;
  // During a pause only the wish changes; _run() applies it on resume.
  if (!_paused) _lightning->setEnabled(_lightningWanted);
  _strike.reset();
  _saveLayers();
  notifyListeners();
}

void RadarConsole::toggleStations() {
  _stations->setEnabled(!_stations->enabled());
  if (_stations->enabled())
    ovSpawn(this, _loadStations());
  else if (_station && !marine(*_station))
    _station.reset();
  // Station barbs use the stations layer's feed while that layer is on, so switching it decides
  // whether the separate wind feed has to run.
  _syncWindStations();
  _saveLayers();
  notifyListeners();
}

void RadarConsole::toggleBuoys() {
  _buoys->setEnabled(!_buoys->enabled());
  if (_buoys->enabled())
    ovSpawn(this, _loadBuoys());
  else if (_station && marine(*_station))
    _station.reset();
  _saveLayers();
  notifyListeners();
}

void RadarConsole::toggleStorms() {
  _storms->setEnabled(!_storms->enabled());
  // The list beside the map follows the layer: cells when it goes on, hazards when it goes off, as
  // no cells would be left to list.
  if (_storms->enabled()) {
    _source = ListSource::cells;
    ovSpawn(this, loadStorms());
  } else {
    _source = ListSource::hazards;
    _stormId.reset();
  }
  _saveLayers();
  notifyListeners();
}

void RadarConsole::toggleOutlook() {
  _outlooks->setEnabled(!_outlooks->enabled());
  if (_outlooks->enabled()) ovSpawn(this, _outlooks->load());
  _saveLayers();
  notifyListeners();
}

void RadarConsole::toggleSpotterReports() {
  _spotterReports->setEnabled(!_spotterReports->enabled());
  if (_spotterReports->enabled())
    ovSpawn(this, _loadSpotterReports());
  else
    _reportRef.reset();
  _saveLayers();
  notifyListeners();
}

void RadarConsole::toggleLsr() {
  _lsr->setEnabled(!_lsr->enabled());
  if (_lsr->enabled()) {
    ovSpawn(this, _loadLsr());
  } else {
    _lsrId.reset();
    _spotterPosition.reset();
  }
  _saveLayers();
  notifyListeners();
}

void RadarConsole::toggleSpotterPositions() {
  _spotterPositions->setEnabled(!_spotterPositions->enabled());
  if (_spotterPositions->enabled())
    ovSpawn(this, _loadSpotterPositions());
  else
    _spotterPosition.reset();
  _saveLayers();
  notifyListeners();
}

void RadarConsole::toggleRadarSites() {
  _radarSitesOn = !_radarSitesOn;
  if (_radarSitesOn) {
    // The sites come with the radar catalogue, so it is asked for again here if the earlier fetch
    // has brought none.
    if (_catalog.sites.empty()) ovSpawn(this, loadCatalog());
    ovSpawn(this, _refreshSiteListing());
  }
  _saveLayers();
  notifyListeners();
}

void RadarConsole::togglePlaces() {
  _placesOn = !_placesOn;
  _saveLayers();
  notifyListeners();
}

void RadarConsole::toggleWind() {
  _obsFields->setWindEnabled(!_obsFields->windEnabled());
  if (_obsFields->windEnabled()) ovSpawn(this, _obsFields->load());
  _syncWindStations();
  _saveLayers();
  notifyListeners();
}

void RadarConsole::_toggleField(const QString& field) {
  const bool on = !_obsFields->isOn(field);
  _obsFields->setOn(field, on);
  if (on) ovSpawn(this, _obsFields->load());
  _saveLayers();
  notifyListeners();
}

void RadarConsole::setOutlook(const QString& productName) {
  // Picking the current product still goes ahead if the layer is off, since a choice also switches
  // it on.
  if (productName == _outlooks->product() && _outlooks->enabled()) return;
  _outlooks->setProduct(productName);
  _outlooks->setEnabled(true);
  ovSpawn(this, MapMemory::saveOutlook(productName));
  ovSpawn(this, _outlooks->load());
  _saveLayers();
  notifyListeners();
}

void RadarConsole::setRainWindow(const QString& window) {
  _obsFields->setRainWindow(window);
  if (!_obsFields->isOn(QStringLiteral("rainfall"))) {
    _obsFields->setOn(QStringLiteral("rainfall"), true);
    ovSpawn(this, _obsFields->load());
    _saveLayers();
  }
  // Saves the window the feed now holds and not the argument, so that the next restore starts from
  // the value in use.
  ovSpawn(this, MapMemory::saveRainWindow(_obsFields->rainWindow()));
  notifyListeners();
}

void RadarConsole::setWindStyle(WindStyle style) {
  _windStyle = style;
  _windChosen();
}

void RadarConsole::setBarbSource(BarbSource barbs) {
  _barbSource = barbs;
  _windChosen();
}

// Shared by both wind settings: choosing either switches the wind on. The station feed is synced
// after that, because barbsFromStations() is false while the wind is off.
void RadarConsole::_windChosen() {
  if (!_obsFields->windEnabled()) {
    _obsFields->setWindEnabled(true);
    ovSpawn(this, _obsFields->load());
    _saveLayers();
  }
  _syncWindStations();
  ovSpawn(this, MapMemory::saveWind(_windStyle, _barbSource));
  notifyListeners();
}

void RadarConsole::setStormLead(int minutes) {
  if (minutes == _storms->leadMinutes()) return;
  _storms->setLead(minutes);
  ovSpawn(this, loadStorms());
}

// Runs the second station feed only while station barbs are shown and the stations layer is off,
// so the same reports are not fetched twice. barbStationFeed() picks between the two by the same
// switch.
void RadarConsole::_syncWindStations() {
  const bool wanted = barbsFromStations() && !_stations->enabled();
  if (wanted == _windStations->enabled()) return;
  _windStations->setEnabled(wanted);
  if (wanted) ovSpawn(this, _loadWindStations());
}

// ---- layer state ----

bool RadarConsole::lightningOn() const { return _lightning->enabled(); }
bool RadarConsole::outlookOn() const { return _outlooks->enabled(); }
bool RadarConsole::spotterReportsOn() const { return _spotterReports->enabled(); }
bool RadarConsole::lsrOn() const { return _lsr->enabled(); }
bool RadarConsole::spotterPositionsOn() const { return _spotterPositions->enabled(); }
bool RadarConsole::temperatureOn() const { return _obsFields->isOn(QStringLiteral("temperature")); }
bool RadarConsole::rainfallOn() const { return _obsFields->isOn(QStringLiteral("rainfall")); }
// The layer counts as on only if the user wants it and the service publishes it. The wish is kept
// in the feed, so the layer shows once it is published.
bool RadarConsole::pressureOn() const {
  return _obsFields->isOn(QStringLiteral("pressure")) && layerShown(QStringLiteral("pressure"));
}
bool RadarConsole::gustOn() const {
  return _obsFields->isOn(QStringLiteral("gust")) && layerShown(QStringLiteral("gust"));
}
bool RadarConsole::layerShown(const QString& layer) const { return _obsFields->published(layer); }
bool RadarConsole::windOn() const {
  return _obsFields->windEnabled() && layerShown(QStringLiteral("wind"));
}
bool RadarConsole::barbsOn() const { return windOn() && _windStyle == WindStyle::barbs; }
bool RadarConsole::barbsFromStations() const {
  return barbsOn() && _barbSource == BarbSource::stations;
}
StationFeed* RadarConsole::barbStationFeed() const {
  return _stations->enabled() ? _stations : _windStations;
}

// ---- pane texts ----

StationFeed* RadarConsole::_stationFeedOfSelection() const {
  // Finds the feed that holds the selected station, because the units belong to the feed. Marine
  // stations are sought among the buoys first. If a later load has dropped the station from every
  // list, its kind decides.
  if (!_station) return _stations;
  const auto holds = [&](const StationFeed* feed) {
    const auto& list = feed->stations();
    return std::any_of(list.begin(), list.end(),
                       [&](const OvStation& s) { return s.stationId == _station->stationId; });
  };
  const bool isMarine = marine(*_station);
  if (isMarine && holds(_buoys)) return _buoys;
  if (holds(_stations)) return _stations;
  if (holds(_windStations)) return _windStations;
  return isMarine ? _buoys : _stations;
}

QString RadarConsole::stationUnit() const { return _stationFeedOfSelection()->temperatureUnit(); }
QString RadarConsole::stationUnitLabel() const {
  return _stationFeedOfSelection()->temperatureLabel();
}
std::optional<QString> RadarConsole::stationSpeedUnit() const {
  return _stationFeedOfSelection()->windSpeedUnit();
}

QString RadarConsole::windSpeedUnit() const {
  return _obsFields->readerSpeedUnit().value_or(QStringLiteral("m/s"));
}

// Rebuilds the barbs only if the stations or their unit differ from the copies kept from the last
// build. Comparing contents also covers a switch between the two feeds. The reference is good
// until a later call rebuilds the list.
const std::vector<BarbPoint>& RadarConsole::stationBarbs() {
  const StationFeed* feed = barbStationFeed();
  if (!_barbsMade || _barbStations != feed->stations() || _barbUnit != feed->windSpeedUnit()) {
    _barbStations = feed->stations();
    _barbUnit = feed->windSpeedUnit();
    _barbs = stationBarbPoints(_barbStations, _barbUnit);
    _barbsMade = true;
  }
  return _barbs;
}

// For station barbs, a view that is too wide, a feed that cannot be reached and stations without a
// wind unit count as down. An empty view does not. In the other cases the gridded wind decides.
bool RadarConsole::windStatusDown() const {
  if (!(windOn() && _windStyle == WindStyle::barbs && _barbSource == BarbSource::stations))
    return _obsFields->windDown();
  const StationFeed* feed = barbStationFeed();
  return feed->zoomedOut() || feed->unreachable() ||
         (!feed->stations().empty() && !feed->windSpeedUnit());
}

QString RadarConsole::windStatus() const {
  if (!(windOn() && _windStyle == WindStyle::barbs)) return _obsFields->windNote();
  if (_barbSource == BarbSource::grid) {
    if (!_obsFields->windGrid())
      return _obsFields->windNote() + QStringLiteral(" Barbs are in knots.");
    return QStringLiteral("Barbs from the wind grid, ") + _obsFields->ageText() +
           QStringLiteral(". Barbs are in knots.");
  }
  const StationFeed* feed = barbStationFeed();
  if (feed->zoomedOut())
    return QStringLiteral(
        "Zoom in for station barbs, or choose Grid. This view is wider than the station "
        "service will answer for.");
  if (feed->unreachable())
    return QStringLiteral("Station reports unavailable. Retrying on the next refresh.");
  if (feed->stations().empty()) return QStringLiteral("No station winds in this view yet.");
  if (!feed->windSpeedUnit())
    return QStringLiteral(
        "The station service did not say what unit its winds are in, so no barbs are drawn.");
  // Counts the barbs that can be made and not the stations listed, so the number may be smaller
  // than the list.
  const std::size_t count = stationBarbPoints(feed->stations(), feed->windSpeedUnit()).size();
  QString text = QStringLiteral("Barbs at ") + groupedCount((long long)count) +
                 QStringLiteral(" reporting stations, thinned so none overlap. Barbs are in knots.");
  if (feed->metarOnly()) text += QStringLiteral(" Airfields only at this zoom.");
  return text;
}

// Empty until the manifest has answered with at least one field, so no layer is placed on bounds
// that have not been read.
std::optional<mapkit::GeoBox> RadarConsole::obsFieldBounds() const {
  if (!_obsFields->manifestAnswered() || _obsFields->manifest().fields.empty()) return std::nullopt;
  const ObsFieldBounds& b = _obsFields->manifest().bounds;
  return mapkit::GeoBox{b[0], b[1], b[2], b[3]};
}

std::optional<mapkit::GeoBox> RadarConsole::obsFieldUnderlayBounds() const {
  if (!_obsFields->manifestAnswered() || _obsFields->manifest().fields.empty() ||
      !_obsFields->manifest().underlay)
    return std::nullopt;
  const ObsFieldBounds& b = _obsFields->manifest().underlay->bounds;
  return mapkit::GeoBox{b[0], b[1], b[2], b[3]};
}

std::vector<SavedLocation> RadarConsole::savedPlaces() const {
  std::vector<SavedLocation> out;
  if (!_places) return out;
  // The entry for the device's own position is left out, so neither the pins nor the count in
  // placesNote() include it.
  for (const SavedLocation& p : _places->places())
    if (p.id != kOvDevicePlaceId) out.push_back(p);
  return out;
}

QString RadarConsole::placesNote() const {
  if (!_placesOn)
    return QStringLiteral("The places you have saved, each drawn as a pin with its name.");
  const std::size_t n = savedPlaces().size();
  if (n == 0) return QStringLiteral("No places saved yet. Add one on the Places screen.");
  return QString::number(n) + QStringLiteral(" saved place") +
         (n == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" on the map.");
}

QString RadarConsole::radarSitesNote() {
  if (_catalog.sites.empty()) return QStringLiteral("Loading the radar network.");
  const int total = int(_catalog.sites.size());
  // Which radars are drawn depends on the zoom. With 200 sites of which 160 are shown, the text
  // starts "160 radars drawn, 40 terminal radars hidden until you zoom in".
  const int shown =
      int(std::count_if(_catalog.sites.begin(), _catalog.sites.end(),
                        [&](const RadarSite& s) { return radarSiteShown(s, _zoom); }));
  QString head = QString::number(shown) + QStringLiteral(" radar") +
                 (shown == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" drawn");
  if (shown < total)
    head += QStringLiteral(", ") + QString::number(total - shown) +
            QStringLiteral(" terminal radars hidden until you zoom in");
  const Level2Sites& directory = level2Sites();
  if (!directory.loaded())
    return head +
           QStringLiteral(". Live feed status could not be read yet; the radars are all still selectable.");
  int feeding = 0, lagging = 0, silent = 0;
  const OvInstant now = _clock.now();
  // Counts all the sites in the catalogue, hidden ones included. Any other state is left out, so
  // the three numbers can add up to less than the total.
  for (const RadarSite& s : _catalog.sites) {
    switch (siteFreshness(s, directory, now).state) {
      case SiteFeedState::feeding:
        ++feeding;
        break;
      case SiteFeedState::lagging:
        ++lagging;
        break;
      case SiteFeedState::silent:
        ++silent;
        break;
      default:
        break;
    }
  }
  return head + QStringLiteral(". ") + QString::number(feeding) +
         QStringLiteral(" feeding Level II in the last 12 min, ") + QString::number(lagging) +
         QStringLiteral(" lagging, ") + QString::number(silent) +
         QStringLiteral(" with nothing on the feed.");
}
