/*
 * Gathers the state of a radar map into one notifier object that views read through const
 * accessors and change through methods. Writes come in two kinds: inline setters that assign one
 * field, and methods defined out of line for steps that take more than that. Changes in the feeds
 * reach the console's own listeners through _relay(). One-shot orders to the map view wait in
 * pendingMove() and pendingFit() until the view consumes them, and tap hits travel as MapPick
 * values. Loading and Level II work are QCoro tasks on this same object, so fields can change
 * between two steps of one task.
 */
#pragma once
// RadarConsole: the one long-lived state object behind the radar map, and the holder of the
// app's current destination. It owns the map's feeds and the alert type filter, relays their
// changes, keeps the alerts of the visible box with their list and drawing orders, holds the
// one selected map object, and runs the refresh, radar and camera timers.

#include <qcoro/qcorotask.h>

#include <QPointF>
#include <QHash>
#include <QPointer>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "state/alert_type_filter.h"
#include "core/cancel_token.h"
#include "core/clock.h"
#include "core/enum_label.h"
#include "core/notifier.h"
#include "data/api.h"
#include "data/level2/notice.h"
#include "data/level2/sweep_raster.h"
#include "data/level2/sweep_store.h"
#include "state/lightning_feed.h"
#include "state/obs_field_feed.h"
#include "data/radar_catalog.h"
#include "data/wind_barbs.h"
#include "data/wind_grid.h"
#include "mapkit/camera.h"
#include "models/alert.h"
#include "models/map_station.h"
#include "models/other_spotters.h"
#include "models/storm.h"
#include "state/destination.h"
#include "state/lsr_feed.h"
#include "state/outlook_feed.h"
#include "state/radar_loop.h"
#include "state/spotter_feeds.h"
#include "state/station_feed.h"
#include "state/storm_feed.h"

// Forward declarations are enough here because these types appear only as pointers, smart
// pointers, references or the types of declared functions. A caller of savedPlaces() or siteFeed()
// needs the full SavedLocation or SiteFeed, since those come back by value.
class Level2DecodeHostPool;
class Level2Feed;
class Level2Fetcher;
class Level2Sites;
class SweepTextureHolder;
struct Level2Watch;
class SavedLocations;
struct SavedLocation;
struct SiteFeed;

// What a site choice changed.
enum class SiteChange { none, companions, primary };

// What the map screen's side list shows.
enum class ListSource { hazards, cells, both };
// The rows stand in the order of the enumerators: hazards 0, cells 1, both 2. A new source needs
// its row at the matching position and a larger array size, because a size that is too large would
// quietly leave an empty last row.
inline constexpr std::array<OvEnumEntry<ListSource>, 3> kListSources{{
    {ListSource::hazards, "hazards", "Hazards"},
    {ListSource::cells, "cells", "Cells"},
    {ListSource::both, "both", "Both"},
}};
// Chosen by the type of its argument alone; the value passed is ignored. It returns a reference to
// the one inline table, so nothing is copied.
constexpr const auto& ovEnumTable(ListSource) { return kListSources; }
static_assert(ovEnumTableInOrder(kListSources));

// A hit of the map's tap test: an alert polygon or a storm cell outline under the point.
struct AlertPick {
  // A whole alert, not a pointer into alerts(), so a pick still waiting in the picker outlives a
  // replacement of the alert lists.
  OvAlert alert;
};
// A type of its own, so that code visiting a MapPick tells a cell from an alert by the variant's
// alternative and needs no extra tag.
struct CellPick {
  OvStormCell cell;
};
using MapPick = std::variant<AlertPick, CellPick>;

// A camera move the map view is to make once.
struct RadarMove {
  LatLng center;
  double zoom = 0;
  // Compares center and zoom exactly, with no tolerance: the same center at zoom 7 and at zoom 9
  // makes two different moves.
  friend bool operator==(const RadarMove&, const RadarMove&) = default;
};

// The pseudo-product by which Level II picks its sites: never drawn as tiles.
const RadarProduct& level2ChoiceProduct();

// Even-odd test of a screen point against a ring of screen points.
bool pointInRing(const std::vector<QPointF>& ring, QPointF point);
// Whether an alert ring can be drawn and hit: three points or more, all on the globe.
bool ringUsable(const OvRing& ring);

// The inline setters below only assign; none of them calls notifyListeners(). Code that uses them
// has to see to it that the listeners hear of the change, or views keep showing the old value.
class RadarConsole : public OvNotifier {
  Q_OBJECT
 public:
  static constexpr std::chrono::seconds kRefreshEvery{30};
  static constexpr std::chrono::seconds kRadarTickEvery{30};
  // In milliseconds, unlike the two intervals above. Seconds convert to milliseconds by themselves
  // (30 s becomes 30000 ms), but this value needs an explicit cast to become seconds, and that
  // cast would cut 400 ms down to 0 s.
  static constexpr std::chrono::milliseconds kCameraQuiet{400};
  static constexpr double kShowOnMapZoom = 9.0;
  // Drawn sites with a tile product, and with Level II.
  static constexpr int kTileSiteLimit = 3;
  static constexpr int kLevel2SiteLimit = 2;
  static constexpr std::chrono::seconds kScansFresh{60};
  static constexpr int kLoopFrames = 12;
  // A single-site product chosen from farther out moves the map to its site at this zoom.
  static constexpr double kSiteZoom = 7.0;

  // `apiBase` empty: the configured backend.
  explicit RadarConsole(OvClock& clock = OvClock::system(), const QString& apiBase = {},
                        QObject* parent = nullptr);
  // Lets a parent be given alone, with the system clock and an empty API base filled in. A call
  // with no arguments takes the constructor above, whose parameters all have defaults, so the two
  // don't clash.
  explicit RadarConsole(QObject* parent) : RadarConsole(OvClock::system(), {}, parent) {}
  // Must be defined where Level2Fetcher, Level2DecodeHostPool and Level2Sites are complete types.
  // The console holds them in unique_ptr, and a destructor written inline here couldn't delete
  // types that are only declared.
  ~RadarConsole() override;

  // The clock the console reads; its cards print their ages against it.
  OvClock& clock() const { return _clock; }

  // Owned, made in this order.
  AlertTypeFilter* typeFilter() const { return _typeFilter; }
  OvApi* api() const { return _api; }
  LightningFeed* lightning() const { return _lightning; }
  RadarLoop* loop() const { return _loop; }
  StationFeed* stations() const { return _stations; }
  StationFeed* buoys() const { return _buoys; }
  StormFeed* storms() const { return _storms; }
  OutlookFeed* outlooks() const { return _outlooks; }
  SpotterReportFeed* spotterReports() const { return _spotterReports; }
  LsrFeed* lsr() const { return _lsr; }
  SpotterPositionFeed* spotterPositions() const { return _spotterPositions; }
  ObsFieldFeed* obsFields() const { return _obsFields; }
  // A second land station feed that serves only the wind barbs.
  StationFeed* windStations() const { return _windStations; }

  // Destination and lifecycle.
  OvDestination destination() const { return _destination; }
  // Separate from destruction: dispose() can have run while the object still exists. A task that
  // resumes after a wait can use this flag to tell.
  bool disposed() const { return _disposed; }
  bool started() const { return _started; }
  bool paused() const { return _paused; }

  // The map camera as last reported, and what the map view is to do with it once.
  double zoom() const { return _zoom; }
  void setZoom(double value) { _zoom = value; }
  // Has no public setter, unlike zoom and center, so the box changes only from inside the console.
  const std::optional<LatLngBounds>& bounds() const { return _bounds; }
  const std::optional<LatLng>& center() const { return _center; }
  void setCenter(std::optional<LatLng> value) { _center = std::move(value); }
  const std::optional<RadarMove>& pendingMove() const { return _pendingMove; }
  const std::optional<OvAlert>& pendingFit() const { return _pendingFit; }
  const std::optional<OvFocus>& focus() const { return _focus; }
  void setFocus(std::optional<OvFocus> value) { _focus = std::move(value); }

  bool accountRequested() const { return _accountRequested; }
  void setAccountRequested(bool value) { _accountRequested = value; }
  bool receiverRequested() const { return _receiverRequested; }
  void setReceiverRequested(bool value) { _receiverRequested = value; }
  const QString& layersPane() const { return _layersPane; }
  void setLayersPane(QString value) { _layersPane = std::move(value); }
  bool creditsOpen() const { return _creditsOpen; }

  // Layer switches.
  bool radarOn() const { return _radarOn; }
  void setRadarOn(bool value) { _radarOn = value; }
  bool bordersOn() const { return _bordersOn; }
  void setBordersOn(bool value) { _bordersOn = value; }
  bool lightningWanted() const { return _lightningWanted; }
  bool radarSitesOn() const { return _radarSitesOn; }
  void setRadarSitesOn(bool value) { _radarSitesOn = value; }
  bool placesOn() const { return _placesOn; }
  WindStyle windStyle() const { return _windStyle; }
  BarbSource barbSource() const { return _barbSource; }

  // Radar source.
  const RadarCatalog& catalog() const { return _catalog; }
  void setCatalog(RadarCatalog value) { _catalog = std::move(value); }
  const RadarProduct& product() const { return _product; }
  // In place, without what choosing a product does (setProduct).
  void replaceProduct(RadarProduct value) { _product = std::move(value); }
  const std::optional<RadarSite>& site() const { return _site; }
  void setSite(std::optional<RadarSite> value) { _site = std::move(value); }
  const std::vector<RadarSite>& companions() const { return _companions; }
  void setCompanions(std::vector<RadarSite> value) { _companions = std::move(value); }
  const std::optional<RadarSite>& silentSite() const { return _silentSite; }
  void setSilentSite(std::optional<RadarSite> value) { _silentSite = std::move(value); }
  // These are ids, while site() and companions() hold whole RadarSite values. setChosenSites()
  // changes the ids alone and leaves the site and companions as they were.
  const std::vector<QString>& chosenSites() const { return _chosenSites; }
  void setChosenSites(std::vector<QString> value) { _chosenSites = std::move(value); }
  const std::vector<RadarScanTime>& scans() const { return _scans; }
  void setScans(std::vector<RadarScanTime> value) { _scans = std::move(value); }
  bool scansLoading() const { return _scansLoading; }
  const std::optional<OvInstant>& catalogAt() const { return _catalogAt; }
  bool loopEngaged() const { return _loopEngaged; }
  bool transportHidden() const { return _transportHidden; }
  const std::optional<Level2Product>& level2Product() const { return _level2Product; }
  // In place, without what choosing a Level II product does (setLevel2Product).
  void replaceLevel2Product(std::optional<Level2Product> value) {
    _level2Product = std::move(value);
  }
  // The radar catalogue and tile server (empty: the configured one) and the Level II edge.
  const QString& radarBase() const { return _radarBase; }
  // Stores the address and nothing more: a catalogue already held stays in place until something
  // loads it again.
  void setRadarBase(const QString& base) { _radarBase = base; }
  void setLevel2Base(const QString& base) { _level2Base = base; }
  // Written by the composition root: the account holds a token.
  bool level2SignedIn() const { return _level2SignedIn; }
  void setLevel2SignedIn(bool signedIn) { _level2SignedIn = signedIn; }
  // Built from the flag at each call, so it follows setLevel2SignedIn() at once. A copy kept by
  // the caller doesn't.
  Level2Availability level2Access() const { return {_level2SignedIn}; }
  // The Level II broker (empty: the configured one).
  void setLevel2Broker(const QString& broker) { _level2Broker = broker; }
  // One watch per drawn Level II site, and the two sites' composite.
  const std::vector<std::shared_ptr<Level2Watch>>& level2Watches() const { return _level2Watches; }
  SweepTextureHolder* level2Mosaic() const { return _level2Mosaic; }
  bool composing() const { return _composing; }
  // Exposes the owning pointer itself, which may be null, so test it before use. Ownership stays
  // with the console.
  const std::unique_ptr<Level2DecodeHostPool>& decodePool() const { return _decodePool; }

  // Alert lists.
  bool sortReversed() const { return _sortReversed; }
  bool stale() const { return _stale; }
  void setStale(bool value) { _stale = value; }
  bool loaded() const { return _loaded; }
  // No value means the count isn't known, which is different from a count of zero.
  const std::optional<long long>& nationalCount() const { return _nationalCount; }
  void setNationalCount(std::optional<long long> value) { _nationalCount = std::move(value); }
  ListSource source() const { return _source; }
  void setSource(ListSource value) { _source = value; }

  // Selection.
  const std::optional<OvAlert>& selected() const { return _selected; }
  // Writes this one field. The strike, station, storm, report and spotter fields keep their
  // values, so code that uses the plain selection setters must itself keep to one selected object
  // at a time.
  void setSelected(std::optional<OvAlert> value) { _selected = std::move(value); }
  bool detailOpen() const { return _detailOpen; }
  void setDetailOpen(bool value) { _detailOpen = value; }
  const std::optional<long long>& hovered() const { return _hovered; }
  void setHovered(std::optional<long long> value) { _hovered = std::move(value); }
  const std::optional<OvFlash>& strike() const { return _strike; }
  void setStrike(std::optional<OvFlash> value) { _strike = std::move(value); }
  const std::optional<OvStation>& station() const { return _station; }
  void setStation(std::optional<OvStation> value) { _station = std::move(value); }
  // Storms, reports and LSR entries are selected by id or reference, while alerts, strikes,
  // stations and spotter positions are held as copies. A copy keeps showing what was selected; an
  // id has to be looked up again and may by then match nothing.
  const std::optional<long long>& stormId() const { return _stormId; }
  void setStormId(std::optional<long long> value) { _stormId = std::move(value); }
  const std::optional<QString>& reportRef() const { return _reportRef; }
  const std::optional<long long>& lsrId() const { return _lsrId; }
  void setLsrId(std::optional<long long> value) { _lsrId = std::move(value); }
  const std::optional<OvSpotterPosition>& spotterPosition() const { return _spotterPosition; }
  void setSpotterPosition(std::optional<OvSpotterPosition> value) {
    _spotterPosition = std::move(value);
  }
  const std::vector<MapPick>& picks() const { return _picks; }
  const std::optional<QPointF>& pickAt() const { return _pickAt; }

  // Null until a store has been attached, so callers must check it.
  SavedLocations* places() const { return _places; }

  // Lifecycle.
  QCoro::Task<void> open();
  void start();
  QCoro::Task<std::optional<OvFocus>> resolveOpeningView();
  void attachPlaces(SavedLocations* store);
  void pause();
  void resume();
  void dispose();

  // Navigation.
  void go(OvDestination to);
  void showOnMap(LatLng point);
  void openAccount();
  void openReceiverSettings();

  // Map view hooks.
  void onCameraChanged(const mapkit::Camera& camera);
  // Until this is called the move stays pending and a later read would make it again.
  // pendingMove() returns a reference to the same optional, so read or copy the move before
  // consuming it.
  void consumePendingMove() { _pendingMove.reset(); }
  void consumePendingFit() { _pendingFit.reset(); }
  void toggleCredits();

  // Refresh.
  QCoro::Task<void> refresh();
  // A QCoro task starts at the call, runs to its first suspension and carries on even when the
  // returned Task is dropped. Code after a call that isn't awaited can't count on the storms being
  // there.
  QCoro::Task<void> loadStorms();

  // Alert lists.
  const std::vector<OvAlert>& alerts() const { return _alerts; }
  void setAlerts(std::vector<OvAlert> alerts);
  // A reference to the console's own vector, as with alerts() and painted(). Copy it if it has to
  // last beyond the next change to the lists.
  const std::vector<OvAlert>& listed() const { return _listed; }
  const std::vector<OvAlert>& painted() const { return _painted; }
  // All four kinds in rank order, zero included; before the type filter.
  std::array<std::pair<AlertKind, int>, 4> badgeCounts() const;
  bool badgeActive(AlertKind kind) const;
  void applyBadge(AlertKind kind);
  // With 12 alerts in view and 9 listed the result is 3. Both sizes become int before the
  // subtraction, because unsigned sizes would wrap to a huge number if the second were ever the
  // larger.
  int hiddenInView() const { return int(_alerts.size()) - int(_listed.size()); }
  QString emptyNote() const;
  void toggleSort();
  void selectSource(ListSource to);

  // Selection.
  void showStation(std::optional<OvStation> value);
  void showSpotterPosition(std::optional<OvSpotterPosition> value);
  void showLsr(std::optional<long long> id);
  void showReport(std::optional<QString> ref);
  void showStrike(std::optional<OvFlash> flash);
  void showCell(std::optional<long long> id);
  void openAlert(const OvAlert& alert);
  void clearSelection();
  void closeDetail();
  void hoverAlert(std::optional<long long> id);
  void showPicker(std::vector<MapPick> found, QPointF at);
  void dismissPicker();
  void choosePick(const MapPick& pick);
  // Const, so it only answers what lies under the point. Opening a picker or choosing a hit is a
  // separate step, through showPicker() or choosePick(), and the camera is passed in, not read
  // from the stored zoom and center.
  std::vector<MapPick> picksAt(const mapkit::Camera& camera, QPointF point) const;

  // Radar source (catalogue, product, sites).
  QCoro::Task<void> loadCatalog();
  QCoro::Task<void> reanchor();
  void setProduct(const RadarProduct& p);
  QCoro::Task<void> setLevel2Product(Level2Product p);
  // The arguments are taken by value because this is a coroutine. They are copied into its frame,
  // whereas a reference could point at a destroyed object after the first suspension. setProduct()
  // is a plain function and can take a reference.
  QCoro::Task<void> chooseRadarSite(RadarSite site, std::optional<Level2Product> level2 = {},
                                    std::optional<RadarProduct> tile = {});
  std::vector<RadarProduct> productsFor(const RadarSite& site) const;
  QString productCode() const;
  QString sitesCode() const;
  std::vector<RadarSite> drawnSites() const;
  // Looks at the companions alone: one site without companions gives false, and a single companion
  // gives true.
  bool combining() const { return !_companions.empty(); }
  bool isChosen(const QString& id) const;
  bool isDrawn(const QString& id) const;
  bool canToggleSite(const QString& id) const;
  void toggleSite(const QString& id);
  bool siteSelected(const RadarSite& s) const;
  SiteFeed siteFeed(const RadarSite& s);
  void followSite();
  // Made the first time anything reads it.
  Level2Sites& level2Sites();

  // Tile addresses of the live radar.
  QString radarUrl() const;
  QHash<QString, QString> radarUrlOptions() const;
  QString radarLayerKey() const;

  // Loop.
  std::vector<RadarFrame> radarFrames() const;
  void engageLoop();
  bool transportShown() const;
  void togglePlayback();

  // Layer switches.
  void toggleRadar();
  void toggleBorders();
  void toggleLightning();
  void toggleStations();
  void toggleBuoys();
  void toggleStorms();
  void toggleOutlook();
  void toggleSpotterReports();
  void toggleLsr();
  void toggleSpotterPositions();
  void toggleRadarSites();
  void togglePlaces();
  void toggleWind();
  // The four field switches share one method and differ only in their key. The key is plain text,
  // so a misspelling still compiles.
  void toggleTemperature() { _toggleField(QStringLiteral("temperature")); }
  void toggleRainfall() { _toggleField(QStringLiteral("rainfall")); }
  void toggleGust() { _toggleField(QStringLiteral("gust")); }
  void togglePressure() { _toggleField(QStringLiteral("pressure")); }
  void setOutlook(const QString& productName);
  void setRainWindow(const QString& window);
  void setWindStyle(WindStyle style);
  void setBarbSource(BarbSource source);
  void setStormLead(int minutes);

  // Layer state.
  bool lightningOn() const;
  // The console keeps no switch of its own for outlooks, spotter reports, LSR, spotter positions
  // or the observation fields, unlike _radarOn or _placesOn. Adding such a flag here would make a
  // second copy of state to keep in step.
  bool outlookOn() const;
  bool spotterReportsOn() const;
  bool lsrOn() const;
  bool spotterPositionsOn() const;
  bool temperatureOn() const;
  bool rainfallOn() const;
  bool pressureOn() const;
  bool gustOn() const;
  bool layerShown(const QString& layer) const;
  bool windOn() const;
  bool barbsOn() const;
  bool barbsFromStations() const;
  StationFeed* barbStationFeed() const;

  // Texts and data of the panes and layers.
  QString stationUnit() const;
  QString stationUnitLabel() const;
  std::optional<QString> stationSpeedUnit() const;
  QString windSpeedUnit() const;
  // Not const, because the points are cached in the console and may have to be made again. The
  // reference is to that cache, so a later call can change what it shows.
  const std::vector<BarbPoint>& stationBarbs();
  bool windStatusDown() const;
  QString windStatus() const;
  std::optional<mapkit::GeoBox> obsFieldBounds() const;
  std::optional<mapkit::GeoBox> obsFieldUnderlayBounds() const;
  std::vector<SavedLocation> savedPlaces() const;
  QString placesNote() const;
  QString radarSitesNote();

  // Steps named by the radar source and layer work.
  SiteChange chooseSite();
  QCoro::Task<void> loadScans(bool force = false);
  void syncLoop();
  // Level II watches and rendering.
  Level2Feed* level2() const;
  // Hands the feed pointer on without a check, so level2CutsOf() has to deal with a null feed
  // itself.
  std::vector<RadarCut> level2Cuts() const { return level2CutsOf(level2()); }
  std::vector<int> level2Tilts() const;
  QCoro::Task<void> setLevel2Tilt(int tilt);
  // Asked for each watch, since two radars can scan different sets of elevations and one tilt
  // number needn't mean the same angle at both.
  int level2TiltFor(const Level2Watch& watch) const;
  std::vector<RadarCut> level2CutsOf(const Level2Feed* feed) const;
  QCoro::Task<void> composeLevel2();
  // 48 * 1024 * 1024 written out, typed qint64 so that arithmetic with it is done in 64 bits.
  static constexpr qint64 kLevel2CacheBudget = 50331648;
  static constexpr double kSameAngle = 0.1;

  // Timers, for tests.
  bool refreshTimerRunning() const { return _refreshTimer != nullptr; }
  bool radarTimerRunning() const { return _radarTimer != nullptr; }
  bool cameraTimerRunning() const { return _cameraTimer != nullptr; }

 private:
  double _zoom = 4.0;
  // Empty until a center is known, while _zoom starts at 4.0, so a zoom without a center is a
  // normal early state.
  std::optional<LatLng> _center;
  std::optional<RadarMove> _pendingMove;
  std::optional<OvFocus> _focus;
  bool _accountRequested = false;
  bool _receiverRequested = false;
  QString _layersPane = QStringLiteral("radar");
  bool _radarOn = true;
  bool _bordersOn = true;
  bool _radarSitesOn = false;
  RadarCatalog _catalog;
  RadarProduct _product;
  std::optional<RadarSite> _site;
  std::vector<RadarSite> _companions;
  std::optional<RadarSite> _silentSite;
  std::vector<QString> _chosenSites;
  std::vector<RadarScanTime> _scans;
  std::optional<Level2Product> _level2Product;
  bool _stale = false;
  std::optional<long long> _nationalCount;
  ListSource _source = ListSource::hazards;
  std::optional<OvAlert> _selected;
  bool _detailOpen = false;
  std::optional<long long> _hovered;
  std::optional<OvFlash> _strike;
  std::optional<OvStation> _station;
  std::optional<long long> _stormId;
  std::optional<long long> _lsrId;
  std::optional<OvSpotterPosition> _spotterPosition;

  QCoro::Task<void> _loadStations();
  QCoro::Task<void> _loadBuoys();
  QCoro::Task<void> _loadSpotterReports();
  QCoro::Task<void> _loadLsr();
  QCoro::Task<void> _loadSpotterPositions();
  QCoro::Task<void> _loadWindStations();
  QCoro::Task<void> _refreshNational();
  StationFeed* _stationFeedOfSelection() const;
  void _applySiteChange(SiteChange change);
  void _saveLayers();
  void _syncWindStations();
  QCoro::Task<void> _refreshLevel2Sites();
  QCoro::Task<void> _refreshSiteListing();
  QCoro::Task<void> _startLevel2();
  void _stopLevel2();
  // Takes the shared_ptr by value so that the coroutine's frame holds a share of the watch. The
  // watch then stays alive across suspensions even if it is removed from _level2Watches meanwhile.
  QCoro::Task<void> _watchLevel2(std::shared_ptr<Level2Watch> watch, Level2Product product);
  std::shared_ptr<Level2Watch> _buildLevel2Watch(const QString& icao);
  Level2Feed* _buildLevel2Feed();
  void _shareLevel2CacheBudget();
  SweepKeys _level2Wanted(const Level2Product& p, const Level2Feed& feed, int cut) const;
  static std::optional<int> _siblingTilt(const Level2Feed& feed, int cut, const std::string& m);
  void _holdLevel2Tilt();
  // Cuts and tilts are both plain int, so the compiler won't notice one passed where the other is
  // meant.
  QCoro::Task<void> _moveToCut(int cut);
  void _onLevel2Changed(const std::shared_ptr<Level2Watch>& watch);
  // By value for the same reason as _watchLevel2(). _onLevel2Changed() isn't a coroutine, so a
  // reference is enough there.
  QCoro::Task<void> _renderLevel2(std::shared_ptr<Level2Watch> watch);
  void _rerenderLevel2OnSettle();
  void _disposeLevel2Watch(Level2Watch& watch);
  void _dropDecodePool();

  QCoro::Task<void> _restore();
  void _run();
  void _radarTick();
  // Takes its own copy of the camera, so a delayed call doesn't depend on the reference that
  // onCameraChanged() was given.
  void _onCameraQuiet(mapkit::Camera camera);
  void _derive();
  void _onTypesChanged();
  void _clearPicker();
  // Passes on only that something changed. Listeners aren't told which feed it was and have to
  // read the state they show again.
  void _relay() { notifyListeners(); }
  void _stopTimers();
  void _relayFrom(OvNotifier* feed);
  void _toggleField(const QString& field);
  void _windChosen();

  // Owned, made in this order, after the public fields above.
  AlertTypeFilter* const _typeFilter;
  OvApi* const _api;
  LightningFeed* const _lightning;
  RadarLoop* const _loop;
  StationFeed* const _stations;
  StationFeed* const _buoys;
  StormFeed* const _storms;
  OutlookFeed* const _outlooks;
  SpotterReportFeed* const _spotterReports;
  LsrFeed* const _lsr;
  SpotterPositionFeed* const _spotterPositions;
  ObsFieldFeed* const _obsFields;
  StationFeed* const _windStations;
  OvDestination _destination = OvDestination::home;
  bool _disposed = false;
  bool _started = false;
  bool _paused = false;
  std::optional<LatLngBounds> _bounds;
  std::optional<OvAlert> _pendingFit;
  bool _creditsOpen = false;
  bool _lightningWanted = false;
  bool _placesOn = false;
  WindStyle _windStyle = WindStyle::flow;
  BarbSource _barbSource = BarbSource::stations;
  std::optional<OvInstant> _scansAt;
  bool _scansLoading = false;
  std::optional<OvInstant> _catalogAt;
  bool _loopEngaged = false;
  bool _transportHidden = false;
  QString _radarBase;
  QString _level2Base;
  bool _level2SignedIn = false;
  QString _level2Broker;
  std::optional<double> _level2Angle;
  std::vector<std::shared_ptr<Level2Watch>> _level2Watches;
  // The holder stays the same object throughout; only its content can change. Code may therefore
  // keep the pointer for as long as the console lives.
  SweepTextureHolder* const _level2Mosaic;
  RasterBytes _mosaicPixels;
  std::optional<SweepBox> _mosaicFrame;
  bool _composing = false;
  // A flag, not a count: however many requests come in during one run, it can record only that
  // another pass is wanted.
  bool _composeAgain = false;
  std::unique_ptr<Level2Fetcher> _fetcher;
  // Members are destroyed in reverse order of declaration, so _level2Sites goes first, then this
  // pool, then _fetcher, and the console's shares in the watches after them. Moving these lines
  // changes that order.
  std::unique_ptr<Level2DecodeHostPool> _decodePool;
  bool _sortReversed = false;
  bool _loaded = false;
  std::optional<QString> _reportRef;
  std::vector<MapPick> _picks;
  std::optional<QPointF> _pickAt;
  SavedLocations* _places = nullptr;
  // Declared after the feeds and therefore bound after them. The initialisers of members above
  // must use the constructor's clock argument, because this reference isn't yet valid when they
  // run.
  OvClock& _clock;
  std::vector<OvAlert> _alerts;
  // Holds full copies of alerts, as _painted does, so a change to _alerts doesn't show in either
  // until they are made again.
  std::vector<OvAlert> _listed;
  std::vector<OvAlert> _painted;
  OvTimer* _refreshTimer = nullptr;
  OvTimer* _radarTimer = nullptr;
  OvTimer* _cameraTimer = nullptr;
  std::optional<OvCancelToken> _alertsToken;
  // Destroying a QMetaObject::Connection doesn't break the connection. Each handle has to go
  // through QObject::disconnect before the vector is cleared, or the relays keep firing with no
  // handle left to stop them.
  std::vector<QMetaObject::Connection> _relays;
  QMetaObject::Connection _typesListener;
  // Kept apart from _relays so that the link to a places store can be cut on its own while the
  // feeds stay connected.
  QMetaObject::Connection _placesListener;
  // Null until level2Sites() is first called. Code inside the class should go through that method
  // or check the pointer.
  std::unique_ptr<Level2Sites> _level2Sites;
  // Station barb points with the list and unit they were made from.
  std::vector<BarbPoint> _barbs;
  // A copy of the station list, so it can still be compared with the feed's list after that one
  // has changed.
  std::vector<OvStation> _barbStations;
  std::optional<QString> _barbUnit;
  // Tells a cache that was never filled from one made from no stations and no unit. In both cases
  // the list is empty and the unit has no value, so those fields alone can't show the difference.
  bool _barbsMade = false;
};
