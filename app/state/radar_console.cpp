#include "state/radar_console.h"

#include <QLoggingCategory>
#include <algorithm>
#include <cmath>

#include "core/spawn.h"
#include "data/map_memory.h"
#include "data/saved_locations.h"

Q_LOGGING_CATEGORY(lcOvRadarConsole, "ov.radar.console")

namespace {

RadarProduct builtInProduct() {
  RadarProduct p;
  p.slug = QStringLiteral("n0q");
  p.label = QStringLiteral("Base reflectivity");
  p.note = QStringLiteral("The 0.5 degree base scan from every NEXRAD site, mosaicked.");
  p.shape = RadarShape::mosaic;
  return p;
}

RadarCatalog builtInCatalog() {
  RadarCatalog c;
  c.products = {builtInProduct()};
  c.scanSeconds = 300;
  c.scanOffset = 0;
  c.historyScans = 0;
  return c;
}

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

QString label(ListSource source) {
  switch (source) {
    case ListSource::hazards:
      return QStringLiteral("Hazards");
    case ListSource::cells:
      return QStringLiteral("Cells");
    case ListSource::both:
      return QStringLiteral("Both");
  }
  return {};
}

bool pointInRing(const std::vector<QPointF>& ring, QPointF point) {
  bool inside = false;
  const std::size_t n = ring.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const QPointF& a = ring[i];
    const QPointF& b = ring[j];
    if ((a.y() > point.y()) != (b.y() > point.y())) {
      const double x = (b.x() - a.x()) * (point.y() - a.y()) / (b.y() - a.y()) + a.x();
      if (point.x() < x) inside = !inside;
    }
  }
  return inside;
}

bool ringUsable(const OvRing& ring) {
  if (ring.size() < 3) return false;
  return std::all_of(ring.begin(), ring.end(), [](const LatLng& p) {
    return std::isfinite(p.latitude) && std::isfinite(p.longitude) && std::abs(p.latitude) <= 90 &&
           std::abs(p.longitude) <= 180;
  });
}

RadarConsole::RadarConsole(OvClock& clock, const QString& apiBase, QObject* parent)
    : OvNotifier(parent),
      typeFilter(new AlertTypeFilter(this)),
      api(new OvApi(apiBase, {}, this)),
      lightning(new LightningFeed(LightningFeed::kDefaultMaxFlashes, LightningFeed::kDefaultTtl,
                                  clock, this)),
      stations(new StationFeed(api, false, this)),
      buoys(new StationFeed(api, true, this)),
      storms(new StormFeed(api, this)),
      outlooks(new OutlookFeed(api, clock, this)),
      spotterReports(new SpotterReportFeed(api, this)),
      lsr(new LsrFeed(api, this)),
      spotterPositions(new SpotterPositionFeed(api, this)),
      obsFields(new ObsFieldFeed(*api, &clock, this)),
      windStations(new StationFeed(api, false, this)),
      catalog(builtInCatalog()),
      product(builtInProduct()),
      _clock(clock) {
  _relayFrom(lightning);
  _typesListener = typeFilter->addListener(this, [this] { _onTypesChanged(); });
  for (OvNotifier* feed : std::initializer_list<OvNotifier*>{
           stations, buoys, storms, outlooks, spotterReports, lsr, spotterPositions, obsFields,
           windStations})
    _relayFrom(feed);
}

void RadarConsole::_relayFrom(OvNotifier* feed) {
  _relays.push_back(feed->addListener(this, [this] { _relay(); }));
}

// ---- lifecycle ----

QCoro::Task<void> RadarConsole::open() {
  QPointer<RadarConsole> self(this);
  co_await _restore();
  if (!self || disposed) co_return;
  if (!pendingMove) {
    co_await resolveOpeningView();
    if (!self) co_return;
  }
  if (!disposed) start();
}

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
  if (style) windStyle = *style;
  if (barbs) barbSource = *barbs;
  co_await typeFilter->restore();
  if (!self || disposed) co_return;

  if (outlook) outlooks->setProduct(*outlook);
  if (rain) obsFields->setRainWindow(*rain);

  if (layers) {
    const auto on = [&](const char* name) { return layers->contains(QLatin1String(name)); };
    radarOn = on("radar");
    bordersOn = on("borders");
    lightningWanted = on("lightning");
    stations->setEnabled(on("stations"));
    buoys->setEnabled(on("buoys"));
    outlooks->setEnabled(on("outlook"));
    if (outlooks->enabled()) ovSpawn(this, outlooks->load());
    storms->setEnabled(on("storms"));
    spotterReports->setEnabled(on("spotters"));
    lsr->setEnabled(on("lsr"));
    spotterPositions->setEnabled(on("spotterPositions"));
    radarSitesOn = on("radarSites");
    placesOn = on("places");
    for (const char* field : {"temperature", "rainfall", "gust", "pressure"})
      obsFields->setOn(QLatin1String(field), on(field));
    obsFields->setWindEnabled(on("wind"));
    if (obsFields->active()) ovSpawn(this, obsFields->load());
    _syncWindStations();
  }
  if (view) pendingMove = RadarMove{view->center, view->zoom};
  notifyListeners();
}

QCoro::Task<std::optional<OvFocus>> RadarConsole::resolveOpeningView() {
  QPointer<RadarConsole> self(this);
  std::optional<OvFocus> answer = co_await api->focus();
  if (!self || disposed) co_return std::nullopt;
  focus = answer;
  notifyListeners();
  co_return answer;
}

void RadarConsole::start() {
  started = true;
  _run();
  loadCatalog();
  ovSpawn(this, obsFields->probe());
}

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
  lightning->setEnabled(lightningWanted);
}

void RadarConsole::_radarTick() {
  if (!radarOn) return;
  if (!level2Product) {
    if (product.shape == RadarShape::site) {
      _loadScans(false);
    } else {
      _syncLoop();
      notifyListeners();
    }
  }
  // With a Level II product the watches' feeds drop their stale sweeps (their own work).
}

void RadarConsole::attachPlaces(SavedLocations* store) {
  if (store == places) return;
  if (places) disconnect(_placesListener);
  places = store;
  if (store)
    _placesListener = store->addListener(this, [this] {
      if (placesOn) notifyListeners();
    });
}

void RadarConsole::_stopTimers() {
  for (OvTimer** timer : {&_refreshTimer, &_radarTimer, &_cameraTimer}) {
    if (!*timer) continue;
    (*timer)->stop();
    (*timer)->deleteLater();
    *timer = nullptr;
  }
  if (_alertsToken) _alertsToken->cancel();
}

void RadarConsole::pause() {
  if (paused) return;
  paused = true;
  _stopTimers();
  lightning->setEnabled(false);
}

void RadarConsole::resume() {
  paused = false;
  if (!started || disposed) return;
  _run();
  if (product.shape == RadarShape::site) _loadScans(true);
  reanchor();
  _syncLoop();
  ovSpawn(this, refresh());
}

void RadarConsole::dispose() {
  if (disposed) return;
  disposed = true;
  _stopTimers();
  disconnect(_typesListener);
  typeFilter->dispose();
  disconnect(_relays.front());
  lightning->dispose();
  _stopLevel2();
  for (std::size_t i = 1; i < _relays.size(); ++i) disconnect(_relays[i]);
  stations->dispose();
  buoys->dispose();
  storms->dispose();
  outlooks->dispose();
  spotterReports->dispose();
  lsr->dispose();
  spotterPositions->dispose();
  obsFields->dispose();
  windStations->dispose();
  if (places) disconnect(_placesListener);
  api->close();
  disconnect(this, SIGNAL(changed()), nullptr, nullptr);
}

// ---- navigation ----

void RadarConsole::go(OvDestination to) {
  destination = to;
  notifyListeners();
}

void RadarConsole::showOnMap(LatLng point) {
  pendingMove = RadarMove{point, kShowOnMapZoom};
  destination = OvDestination::radarMap;
  notifyListeners();
}

void RadarConsole::openAccount() {
  accountRequested = true;
  destination = OvDestination::settings;
  notifyListeners();
}

void RadarConsole::openReceiverSettings() {
  receiverRequested = true;
  destination = OvDestination::settings;
  notifyListeners();
}

void RadarConsole::toggleCredits() {
  creditsOpen = !creditsOpen;
  notifyListeners();
}

// ---- camera ----

void RadarConsole::onCameraChanged(const mapkit::Camera& camera) {
  if (disposed) return;
  const mapkit::GeoBox box = camera.visibleBounds();
  zoom = camera.zoom();
  bounds = LatLngBounds{box.west, box.south, box.east, box.north};
  center = LatLng{(box.south + box.north) / 2, (box.west + box.east) / 2};
  lightning->setBounds(GeoBounds{box.west, box.south, box.east, box.north});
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
  if (_cameraTimer) {
    _cameraTimer->deleteLater();
    _cameraTimer = nullptr;
  }
  if (disposed) return;
  ovSpawn(this, refresh());
  followSite();
  // With radar on and a Level II product, the watches re-render here (their own work).
  ovSpawn(this, MapMemory::saveView(camera.centre(), camera.zoom()));
}

// ---- refresh ----

QCoro::Task<void> RadarConsole::refresh() {
  if (paused || disposed) co_return;
  QPointer<RadarConsole> self(this);
  if (level2Product) _refreshLevel2Sites();
  if (radarSitesOn) _refreshSiteListing();
  ovSpawn(this, outlooks->refresh());
  ovSpawn(this, _refreshNational());
  ovSpawn(this, obsFields->refresh());
  if (!bounds) co_return;

  if (_alertsToken) _alertsToken->cancel();
  const OvCancelToken token;
  _alertsToken = token;
  std::optional<std::vector<OvAlert>> answer = co_await api->alertsInBounds(*bounds, token);
  if (!self || disposed || token.isCancelled()) co_return;

  if (!answer) {
    stale = true;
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
  stale = false;
  loaded = true;
  ovSpawn(this, _loadStations());
  ovSpawn(this, _loadBuoys());
  ovSpawn(this, _loadStorms());
  ovSpawn(this, _loadSpotterReports());
  ovSpawn(this, _loadLsr());
  ovSpawn(this, _loadSpotterPositions());
  ovSpawn(this, _loadWindStations());
  if (selected) {
    const long long id = selected->id;
    const auto found =
        std::find_if(_alerts.begin(), _alerts.end(), [id](const OvAlert& a) { return a.id == id; });
    if (found != _alerts.end()) {
      selected = *found;
    } else {
      selected.reset();
      detailOpen = false;
    }
  }
  notifyListeners();
}

QCoro::Task<void> RadarConsole::_loadStations() {
  if (bounds) co_await stations->load(*bounds, zoom);
}
QCoro::Task<void> RadarConsole::_loadBuoys() {
  if (bounds) co_await buoys->load(*bounds, zoom);
}
QCoro::Task<void> RadarConsole::_loadStorms() {
  if (bounds) co_await storms->load(*bounds);
}
QCoro::Task<void> RadarConsole::_loadSpotterReports() {
  if (bounds) co_await spotterReports->load(*bounds);
}
QCoro::Task<void> RadarConsole::_loadLsr() {
  if (bounds) co_await lsr->load(*bounds);
}
QCoro::Task<void> RadarConsole::_loadSpotterPositions() {
  if (bounds) co_await spotterPositions->load(*bounds);
}
QCoro::Task<void> RadarConsole::_loadWindStations() {
  if (bounds && windStations->enabled()) co_await windStations->load(*bounds, zoom);
}

QCoro::Task<void> RadarConsole::_refreshNational() {
  QPointer<RadarConsole> self(this);
  const std::optional<long long> count = co_await api->activeAlertCount();
  if (!self || disposed) co_return;
  if (count && count != nationalCount) {
    nationalCount = count;
    notifyListeners();
  }
}

// ---- alert lists ----

void RadarConsole::setAlerts(std::vector<OvAlert> alerts) {
  _alerts = std::move(alerts);
  _derive();
}

void RadarConsole::_derive() {
  std::vector<OvAlert> shown;
  shown.reserve(_alerts.size());
  for (const OvAlert& a : _alerts)
    if (typeFilter->matches(a)) shown.push_back(a);

  // Within a kind the later issue first; alerts without an issue time follow the timed ones,
  // in the backend's order (a strict order the sort can rely on).
  _listed = shown;
  std::stable_sort(_listed.begin(), _listed.end(), [](const OvAlert& a, const OvAlert& b) {
    const int ra = kindRank(a), rb = kindRank(b);
    if (ra != rb) return ra < rb;
    if (a.issued.has_value() != b.issued.has_value()) return a.issued.has_value();
    if (!a.issued) return false;
    return *a.issued > *b.issued;
  });
  if (sortReversed) std::reverse(_listed.begin(), _listed.end());

  _painted = std::move(shown);
  std::stable_sort(_painted.begin(), _painted.end(),
                   [](const OvAlert& a, const OvAlert& b) { return a.bboxArea() > b.bboxArea(); });
}

std::array<std::pair<AlertKind, int>, 4> RadarConsole::badgeCounts() const {
  std::array<std::pair<AlertKind, int>, 4> counts{{{AlertKind::warning, 0},
                                                   {AlertKind::watch, 0},
                                                   {AlertKind::advisory, 0},
                                                   {AlertKind::statement, 0}}};
  for (const OvAlert& a : _alerts) ++counts[std::size_t(kindRank(a))].second;
  return counts;
}

bool RadarConsole::badgeActive(AlertKind kind) const { return typeFilter->onlyKind(kind); }

void RadarConsole::applyBadge(AlertKind kind) {
  if (typeFilter->onlyKind(kind))
    typeFilter->reset();
  else
    typeFilter->setKinds({kind});
}

QString RadarConsole::emptyNote() const {
  if (typeFilter->wide())
    return QStringLiteral("No active alerts in this view. Pan or zoom out to find some.");
  if (typeFilter->kinds().empty())
    return QStringLiteral("No alert kind is selected, so nothing can show. Pick one above.");
  const int n = hiddenInView();
  if (n < 1) return QStringLiteral("No alerts of these types in this view. Pan or zoom out to find some.");
  return QStringLiteral("Nothing here matches the alert types you have picked. ") +
         QString::number(n) + QStringLiteral(" other ") +
         (n == 1 ? QStringLiteral("alert is") : QStringLiteral("alerts are")) +
         QStringLiteral(" in this view.");
}

void RadarConsole::toggleSort() {
  sortReversed = !sortReversed;
  _derive();
  notifyListeners();
}

void RadarConsole::selectSource(ListSource to) {
  source = to;
  if (to != ListSource::hazards && !storms->enabled()) {
    storms->setEnabled(true);
    _saveLayers();
    ovSpawn(this, _loadStorms());
  }
  notifyListeners();
}

void RadarConsole::_onTypesChanged() {
  _derive();
  if (selected && !typeFilter->matches(*selected)) {
    clearSelection();
    return;
  }
  notifyListeners();
}

// ---- selection ----

void RadarConsole::_clearPicker() {
  picks.clear();
  pickAt.reset();
}

void RadarConsole::showStation(std::optional<OvStation> value) {
  if (value) {
    strike.reset();
    stormId.reset();
    reportRef.reset();
    lsrId.reset();
    spotterPosition.reset();
    _clearPicker();
  }
  station = std::move(value);
  notifyListeners();
}

void RadarConsole::showSpotterPosition(std::optional<OvSpotterPosition> value) {
  if (value) {
    strike.reset();
    station.reset();
    stormId.reset();
    reportRef.reset();
    lsrId.reset();
    _clearPicker();
  }
  spotterPosition = std::move(value);
  notifyListeners();
}

void RadarConsole::showLsr(std::optional<long long> id) {
  if (id) {
    strike.reset();
    station.reset();
    stormId.reset();
    reportRef.reset();
    spotterPosition.reset();
    _clearPicker();
  }
  lsrId = id;
  notifyListeners();
}

void RadarConsole::showReport(std::optional<QString> ref) {
  if (ref) {
    strike.reset();
    station.reset();
    stormId.reset();
    lsrId.reset();
    spotterPosition.reset();
    _clearPicker();
  }
  reportRef = std::move(ref);
  notifyListeners();
}

void RadarConsole::showStrike(std::optional<OvFlash> flash) {
  if (flash) {
    stormId.reset();
    reportRef.reset();
    lsrId.reset();
    spotterPosition.reset();
  }
  strike = std::move(flash);
  notifyListeners();
}

void RadarConsole::showCell(std::optional<long long> id) {
  if (id) {
    station.reset();
    strike.reset();
    reportRef.reset();
    lsrId.reset();
    spotterPosition.reset();
  }
  stormId = id;
  notifyListeners();
}

void RadarConsole::openAlert(const OvAlert& alert) {
  selected = alert;
  detailOpen = true;
  strike.reset();
  if (alert.hasGeometry()) pendingFit = alert;
  _clearPicker();
  notifyListeners();
}

void RadarConsole::clearSelection() {
  selected.reset();
  detailOpen = false;
  _clearPicker();
  notifyListeners();
}

void RadarConsole::closeDetail() {
  detailOpen = false;
  notifyListeners();
}

void RadarConsole::hoverAlert(std::optional<long long> id) {
  if (id == hovered) return;
  hovered = id;
  notifyListeners();
}

void RadarConsole::showPicker(std::vector<MapPick> found, QPointF at) {
  picks = std::move(found);
  pickAt = at;
  strike.reset();
  notifyListeners();
}

void RadarConsole::dismissPicker() {
  if (picks.empty() && !pickAt) return;
  _clearPicker();
  notifyListeners();
}

void RadarConsole::choosePick(const MapPick& pick) {
  if (const auto* a = std::get_if<AlertPick>(&pick)) {
    openAlert(a->alert);
    return;
  }
  const long long id = std::get<CellPick>(pick).cell.stormId;
  _clearPicker();
  showCell(id);
}

std::vector<MapPick> RadarConsole::picksAt(const mapkit::Camera& camera, QPointF point) const {
  std::vector<MapPick> out;
  std::vector<QPointF> screen;
  const auto project = [&](const std::vector<LatLng>& ring) {
    screen.clear();
    screen.reserve(ring.size());
    for (const LatLng& p : ring) screen.push_back(camera.project(p));
  };
  if (bordersOn) {
    for (auto it = _painted.rbegin(); it != _painted.rend(); ++it) {
      for (const OvRing& ring : it->rings) {
        if (!ringUsable(ring)) continue;
        project(ring);
        if (pointInRing(screen, point)) {
          out.push_back(AlertPick{*it});
          break;
        }
      }
    }
  }
  if (storms->enabled()) {
    for (const OvStormCell& cell : storms->scan().cells) {
      if (cell.outline.size() < 3) continue;
      project(cell.outline);
      if (pointInRing(screen, point)) out.push_back(CellPick{cell});
    }
  }
  return out;
}
