#pragma once
// ConsoleMap: the radar map's map view. It stacks the layers the radar console has switched
// on over the basemap, reports camera changes, taps and hovers back to the console, and
// carries out the camera moves the console queues (a move, an alert fit, the opening focus)
// once the view has drawn, and only while it is still shown.

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/geodesy.h"
#include "data/radar_catalog.h"
#include "mapkit/geo.h"
#include "mapkit/map_controller.h"
#include "mapkit/map_view.h"
#include "mapkit/marker_layer.h"
#include "mapkit/shape_layers.h"
#include "mapkit/vector_tile_layer.h"
#include "models/alert.h"
#include "theme/basemap.h"
#include "theme/palette.h"
#include "widgets/navigator.h"

class MapFollow;
class OvAppLifecycle;
class OvDeviceLocation;
class OvSpotterPhotos;
class OvHttpTileFetcher;
class RadarConsole;
class RadarSiteLayer;
class _SiteStop;

// The mark of this machine's position: a pointer in the direction of travel, when moving.
struct DevicePositionMark {
  std::optional<double> headingDeg;
};

// Paints a DevicePositionMark into a 30 x 30 box.
class _PositionPainter {
 public:
  static constexpr double kSize = 30;
  explicit _PositionPainter(DevicePositionMark mark) : _mark(mark) {}
  void paint(QPainter& painter, const QSizeF& box) const;
  bool shouldRepaint(const _PositionPainter& old) const {
    return old._mark.headingDeg != _mark.headingDeg;
  }

 private:
  DevicePositionMark _mark;
};

// Fits the camera to every point of the alert's outer rings; nothing without points.
void zoomToAlert(mapkit::MapController* controller, const OvAlert& alert,
                 const mapkit::Insets& insets);

class ConsoleMap : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kMinZoom = 2;
  static constexpr double kMaxZoom = 19;
  static constexpr double kFocusMaxZoom = 10;
  static constexpr double kMaxAccuracyM = 1500;

  ConsoleMap(RadarConsole* console, mapkit::MapController* controller, MapFollow* follow,
             LatLng initialCenter, double initialZoom, mapkit::Insets focusInsets,
             mapkit::Insets alertInsets, bool hover, QWidget* parent = nullptr);
  ~ConsoleMap() override;

  mapkit::MapView* view() const { return _view; }
  bool placed() const { return _placed; }

  // Parameter changes.
  void setFollow(MapFollow* follow);
  // The app's lifecycle, which the wind flow follows (none: always resumed).
  void setLifecycle(OvAppLifecycle* lifecycle);
  OvAppLifecycle* lifecycle() const;
  // The spotter photos of this view's console (one per console, made on first use).
  OvSpotterPhotos* photos() const;
  static OvSpotterPhotos* photosOf(RadarConsole* console);
  // The clock the lightning layer fades on.
  void setLightningClock(OvClock& clock);
  void setController(mapkit::MapController* controller);
  // The layout the view stands in decides its fit insets and whether it highlights on hover.
  void setInsets(mapkit::Insets focusInsets, mapkit::Insets alertInsets);
  void setHover(bool hover);
  bool hover() const { return _hover; }
  mapkit::Insets focusInsets() const { return _focusInsets; }
  mapkit::Insets alertInsets() const { return _alertInsets; }

  // Rebuilds the layer stack now (normally once per turn after a notification).
  void sync();
  // The tap rule, at a point of the map in screen pixels.
  void _onTap(QPointF point);
  void _onHover(QPointF point);
  // Follow-my-location: every follow notification moves to a new fix; a user move ends it.
  static constexpr const char* kFollowTag = "follow";
  void _onFollow();
  void _onMapEvent(const mapkit::CameraEvent& event);

  // The layers this view fills, for tests.
  const std::shared_ptr<mapkit::PolygonLayer>& polygonLayer() const { return _polygonLayer; }
  const std::shared_ptr<mapkit::CircleLayer>& accuracyLayer() const { return _accuracy; }
  const std::shared_ptr<mapkit::MarkerLayer>& positionLayer() const { return _position; }
  // The radar sites' marks, once the layer was first switched on.
  const std::shared_ptr<RadarSiteLayer>& siteLayer() const { return _sites; }
  // The basemap slices, once their theme has loaded.
  bool basemapReady() const;

  // While the radar sites are drawn, the sites whose marks show in the view uncovered are
  // keyboard stops right after the view, the nearest the view's centre first.
  static constexpr int kMaxSiteStops = 12;
  static constexpr int kSiteStopSide = 28;
  // The site stops shown now, in their Tab order.
  std::vector<QWidget*> siteStops() const;
  // Weighs the view's and the sites' stops again (after a camera move, a new layer or a cover
  // over the map moving).
  void weighKeyStops();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void _scheduleSync();
  void _applyOpeningFocus();
  void _keepOpeningFit(const mapkit::CameraEvent& event);
  void _applyPendingMove();
  void _applyPendingFit();
  void _afterFrame(std::function<void()> change);
  void _loadThemes();
  void _obsFieldLayers(std::vector<mapkit::LayerPtr>& stack) const;
  void _radarLayers(std::vector<mapkit::LayerPtr>& stack) const;
  void _windLayers(std::vector<mapkit::LayerPtr>& stack);
  void _markLayers(std::vector<mapkit::LayerPtr>& stack);
  // The layers built for `name` when `signature` is the one they were built for, else
  // freshly built: marks are drawn again only when what they show changed.
  void _reuse(std::vector<mapkit::LayerPtr>& stack, const QString& name, size_t signature,
              const std::function<std::vector<mapkit::LayerPtr>()>& build);
  // Swaps the layers remembered by _reuse for those the map holds under their keys.
  void _keepLive();
  void _polygons();
  void _syncDevice();
  void _listenToFollow();
  void _subscribe();
  OvDeviceLocation* _device() const;
  void _openSite(const RadarSite& site, bool byKey);
  QCoro::Task<void> _openSiteByKey(RadarSite site);
  void _refocusSite();
  bool _uncovered(const QRect& box) const;
  // Places and shows the stops; true when the focused site's stop no longer shows.
  bool _weighStops();
  // The stop nearest the map that shows: the view while its middle shows, else the first stop
  // of what covers it (a raised sheet).
  QWidget* _nearestShownStop() const;
  void _watchCovers();

  QPointer<RadarConsole> _console;
  QPointer<mapkit::MapController> _controller;
  QPointer<MapFollow> _follow;
  QPointer<OvAppLifecycle> _lifecycle;
  OvClock* _lightningClock;
  std::map<QString, std::pair<size_t, std::vector<mapkit::LayerPtr>>> _built;
  mapkit::Insets _focusInsets;
  mapkit::Insets _alertInsets;
  bool _hover;
  mapkit::MapView* _view;
  std::shared_ptr<OvHttpTileFetcher> _fetcher;
  BasemapSource _providers;

  bool _placed = false;
  // The opening focus, fitted again on a new size until anything else moves the map.
  std::optional<std::array<double, 4>> _openingBox;
  std::optional<LatLng> _lastFollowed;
  QMetaObject::Connection _cameraSubscription;
  QMetaObject::Connection _followListener;
  QMetaObject::Connection _deviceListener;

  // A tap waits out the double-click time: a double-click zooms and runs no tap rule.
  // One layer sync per turn, however many notifications came in it.
  OvAfterFrameOnce _syncOnce;

  std::optional<OvBrightness> _themesFor;
  BasemapTheme _groundTheme;
  BasemapTheme _roadTheme;
  BasemapTheme _labelTheme;
  std::shared_ptr<mapkit::VectorTileLayer> _ground;
  std::shared_ptr<mapkit::VectorTileLayer> _roads;
  std::shared_ptr<mapkit::VectorTileLayer> _labels;
  std::shared_ptr<mapkit::PolygonLayer> _polygonLayer;
  std::shared_ptr<mapkit::CircleLayer> _accuracy;
  std::shared_ptr<mapkit::MarkerLayer> _position;
  std::shared_ptr<RadarSiteLayer> _sites;
  // The site stops: the sites they stand for, held while the focus is among them.
  std::vector<_SiteStop*> _siteStops;
  std::vector<RadarSite> _stopSites;
  bool _sitesHeld = false;
  // The camera came to rest since the stops were last taken: the set is taken afresh, the
  // focused site kept in its place.
  bool _renewSites = false;
  bool _weighing = false;
  // The site whose picker a key opened: its stop takes the focus once the layer redrew.
  std::optional<QString> _focusSiteAfterSync;
  QList<QPointer<QWidget>> _coverWatch;
  std::optional<double> _drawnHeading;
  std::optional<LatLng> _drawnPoint;
  bool _markDrawn = false;
};
