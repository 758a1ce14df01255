#pragma once
// RadarConsole: the one long-lived state object behind the radar map, and the holder of the
// app's current destination. It owns the map's feeds and the alert type filter, relays their
// changes, keeps the alerts of the visible box with their list and drawing orders, holds the
// one selected map object, and runs the refresh, radar and camera timers.

#include <qcoro/qcorotask.h>

#include <QPointF>
#include <QPointer>
#include <QString>
#include <array>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "state/alert_type_filter.h"
#include "core/cancel_token.h"
#include "core/clock.h"
#include "core/notifier.h"
#include "data/api.h"
#include "data/level2/notice.h"
#include "state/lightning_feed.h"
#include "state/obs_field_feed.h"
#include "data/radar_catalog.h"
#include "data/wind_grid.h"
#include "mapkit/camera.h"
#include "models/alert.h"
#include "models/map_station.h"
#include "models/other_spotters.h"
#include "models/storm.h"
#include "state/destination.h"
#include "state/lsr_feed.h"
#include "state/outlook_feed.h"
#include "state/spotter_feeds.h"
#include "state/station_feed.h"
#include "state/storm_feed.h"

class SavedLocations;

// What the map screen's side list shows.
enum class ListSource { hazards, cells, both };
QString label(ListSource source);

// A hit of the map's tap test: an alert polygon or a storm cell outline under the point.
struct AlertPick {
  OvAlert alert;
};
struct CellPick {
  OvStormCell cell;
};
using MapPick = std::variant<AlertPick, CellPick>;

// A camera move the map view is to make once.
struct RadarMove {
  LatLng center;
  double zoom = 0;
  friend bool operator==(const RadarMove&, const RadarMove&) = default;
};

// Even-odd test of a screen point against a ring of screen points.
bool pointInRing(const std::vector<QPointF>& ring, QPointF point);
// Whether an alert ring can be drawn and hit: three points or more, all on the globe.
bool ringUsable(const OvRing& ring);

class RadarConsole : public OvNotifier {
  Q_OBJECT
 public:
  static constexpr std::chrono::seconds kRefreshEvery{30};
  static constexpr std::chrono::seconds kRadarTickEvery{30};
  static constexpr std::chrono::milliseconds kCameraQuiet{400};
  static constexpr double kShowOnMapZoom = 9.0;

  // `apiBase` empty: the configured backend.
  explicit RadarConsole(OvClock& clock = OvClock::system(), const QString& apiBase = {},
                        QObject* parent = nullptr);
  explicit RadarConsole(QObject* parent) : RadarConsole(OvClock::system(), {}, parent) {}

  // Owned, made in this order.
  AlertTypeFilter* const typeFilter;
  OvApi* const api;
  LightningFeed* const lightning;
  StationFeed* const stations;
  StationFeed* const buoys;
  StormFeed* const storms;
  OutlookFeed* const outlooks;
  SpotterReportFeed* const spotterReports;
  LsrFeed* const lsr;
  SpotterPositionFeed* const spotterPositions;
  ObsFieldFeed* const obsFields;
  // A second land station feed that serves only the wind barbs.
  StationFeed* const windStations;

  // Destination and lifecycle.
  OvDestination destination = OvDestination::home;
  bool disposed = false;
  bool started = false;
  bool paused = false;

  // The map camera as last reported, and what the map view is to do with it once.
  double zoom = 4.0;
  std::optional<LatLngBounds> bounds;
  std::optional<LatLng> center;
  std::optional<RadarMove> pendingMove;
  std::optional<OvAlert> pendingFit;
  std::optional<OvFocus> focus;

  bool accountRequested = false;
  bool receiverRequested = false;
  QString layersPane = QStringLiteral("radar");
  bool creditsOpen = false;

  // Layer switches.
  bool radarOn = true;
  bool bordersOn = true;
  bool lightningWanted = false;
  bool radarSitesOn = false;
  bool placesOn = false;
  WindStyle windStyle = WindStyle::flow;
  BarbSource barbSource = BarbSource::stations;

  // Radar source.
  RadarCatalog catalog;
  RadarProduct product;
  std::optional<RadarSite> site;
  std::vector<RadarSite> companions;
  std::optional<RadarSite> silentSite;
  std::vector<QString> chosenSites;
  std::vector<RadarScanTime> scans;
  std::optional<OvInstant> scansAt;
  bool scansLoading = false;
  std::optional<OvInstant> catalogAt;
  bool loopEngaged = false;
  bool transportHidden = false;
  std::optional<Level2Product> level2Product;
  // Written by the composition root: the account holds a token.
  bool level2SignedIn = false;
  std::optional<double> level2Angle;

  // Alert lists.
  bool sortReversed = false;
  bool stale = false;
  bool loaded = false;
  std::optional<long long> nationalCount;
  ListSource source = ListSource::hazards;

  // Selection.
  std::optional<OvAlert> selected;
  bool detailOpen = false;
  std::optional<long long> hovered;
  std::optional<OvFlash> strike;
  std::optional<OvStation> station;
  std::optional<long long> stormId;
  std::optional<QString> reportRef;
  std::optional<long long> lsrId;
  std::optional<OvSpotterPosition> spotterPosition;
  std::vector<MapPick> picks;
  std::optional<QPointF> pickAt;

  SavedLocations* places = nullptr;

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
  void consumePendingMove() { pendingMove.reset(); }
  void consumePendingFit() { pendingFit.reset(); }
  void toggleCredits();

  // Refresh.
  QCoro::Task<void> refresh();
  QCoro::Task<void> _loadStations();
  QCoro::Task<void> _loadBuoys();
  QCoro::Task<void> _loadStorms();
  QCoro::Task<void> _loadSpotterReports();
  QCoro::Task<void> _loadLsr();
  QCoro::Task<void> _loadSpotterPositions();
  QCoro::Task<void> _loadWindStations();
  QCoro::Task<void> _refreshNational();

  // Alert lists.
  const std::vector<OvAlert>& alerts() const { return _alerts; }
  void setAlerts(std::vector<OvAlert> alerts);
  const std::vector<OvAlert>& listed() const { return _listed; }
  const std::vector<OvAlert>& painted() const { return _painted; }
  // All four kinds in rank order, zero included; before the type filter.
  std::array<std::pair<AlertKind, int>, 4> badgeCounts() const;
  bool badgeActive(AlertKind kind) const;
  void applyBadge(AlertKind kind);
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
  std::vector<MapPick> picksAt(const mapkit::Camera& camera, QPointF point) const;

  // Filled by the radar source, Level II and layer work.
  void loadCatalog() {}
  void reanchor() {}
  void followSite() {}
  void _loadScans(bool force) { (void)force; }
  void _syncLoop() {}
  void _saveLayers() {}
  void _syncWindStations() {}
  void _refreshLevel2Sites() {}
  void _refreshSiteListing() {}
  void _stopLevel2() {}

  // Timers, for tests.
  bool refreshTimerRunning() const { return _refreshTimer != nullptr; }
  bool radarTimerRunning() const { return _radarTimer != nullptr; }
  bool cameraTimerRunning() const { return _cameraTimer != nullptr; }

 private:
  QCoro::Task<void> _restore();
  void _run();
  void _radarTick();
  void _onCameraQuiet(mapkit::Camera camera);
  void _derive();
  void _onTypesChanged();
  void _clearPicker();
  void _relay() { notifyListeners(); }
  void _stopTimers();
  void _relayFrom(OvNotifier* feed);

  OvClock& _clock;
  std::vector<OvAlert> _alerts;
  std::vector<OvAlert> _listed;
  std::vector<OvAlert> _painted;
  OvTimer* _refreshTimer = nullptr;
  OvTimer* _radarTimer = nullptr;
  OvTimer* _cameraTimer = nullptr;
  std::optional<OvCancelToken> _alertsToken;
  std::vector<QMetaObject::Connection> _relays;
  QMetaObject::Connection _typesListener;
  QMetaObject::Connection _placesListener;
};
