/*
 * Puts the radar console's state on a map view: basemap slices, observed fields, radar, wind,
 * alerts, radar sites, marks and the device's position. Changes in the console, its photos, the
 * follow state or the theme ask for a sync, which queues camera moves for after the frame,
 * assembles the layer stack from its lower layers up and hands it to the view. Layers that are
 * costly to rebuild are cached under a name and a signature, and after the stack is set the cache
 * is pointed at the layers the view really holds. Camera events run the other way, to the console,
 * the follow state and the keyboard stops. Those stops are a fixed pool of invisible widgets laid
 * over radar sites, weighed again whenever the camera, the layers or something covering the map
 * changes.
 */
#include "screens/radar_map/console_map.h"

#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QFuture>
#include <QFutureWatcher>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <typeinfo>
#include <utility>

#include "core/spawn.h"
#include "data/device_location.h"
#include "data/obs_field.h"
#include "data/spotter_photos.h"
#include "data/tile_fetcher.h"
#include "platform/app_lifecycle.h"
#include "screens/radar_map/layers/level2_sweep_layer.h"
#include "screens/radar_map/layers/lightning_layer.h"
#include "screens/radar_map/layers/outlook_layer.h"
#include "screens/radar_map/layers/places_layer.h"
#include "screens/radar_map/layers/radar_site_layer.h"
#include "screens/radar_map/layers/radar_tiles.h"
#include "screens/radar_map/layers/report_layers.h"
#include "screens/radar_map/layers/station_layer.h"
#include "screens/radar_map/layers/storm_layers.h"
#include "screens/radar_map/layers/wind_barb_layer.h"
#include "screens/radar_map/layers/wind_layer.h"
#include "screens/radar_map/widgets/radar_site_dialog.h"
#include "state/level2_watch.h"
#include "state/map_follow.h"
#include "state/radar_console.h"
#include "theme/colors.h"
#include "theme/record_colors.h"
#include "theme/significance.h"
#include "widgets/focus_ring.h"
#include "widgets/keyboard_reach.h"
#include "widgets/navigator.h"

namespace {

// Takes the colour by value, so the shared theme colour passed in keeps its own alpha. The alpha
// runs from 0 (clear) to 1 (opaque).
QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(float(alpha));
  return c;
}

const QString kGroundKey = QStringLiteral("basemap/ground");
const QString kRoadKey = QStringLiteral("basemap/roads");
const QString kLabelKey = QStringLiteral("basemap/labels");

}  // namespace

// A radar site's keyboard stop over its mark: the ring round the mark, Space opens the site's
// picker, and the keys that move the map move it as they do on the view.
class _SiteStop : public OvKeyStopOver {
 public:
  _SiteStop(std::function<void()> open, mapkit::MapView* view)
      : OvKeyStopOver(std::move(open), view), _view(view) {
    setRingRadius(ConsoleMap::kSiteStopSide / 2.0);
    // Hidden until _weighStops has given it a site and a place; a stop without a site must not
    // take Tab.
    hide();
  }

 protected:
  // Key_Equal and Key_Underscore are there because on common layouts plus and minus share their
  // keys with them, with or without Shift. The listed keys are sent to the view and go no further
  // here; the rest, Space among them, fall to the base class.
  void keyPressEvent(QKeyEvent* e) override {
    switch (e->key()) {
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_Plus:
      case Qt::Key_Equal:
      case Qt::Key_Minus:
      case Qt::Key_Underscore:
        if (_view) QApplication::sendEvent(_view, e);
        return;
      default:
        OvKeyStopOver::keyPressEvent(e);
    }
  }

 private:
  // Guarded, since a key may still be delivered while the view is going away.
  QPointer<mapkit::MapView> _view;
};

// Draws in coordinates whose origin is the middle of the box, so the pointer can turn about the
// position by a plain rotate. The y axis points down, which makes a positive heading turn
// clockwise: 0 points up and 90 points right.
void _PositionPainter::paint(QPainter& painter, const QSizeF& box) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(box.width() / 2, box.height() / 2);
  painter.setPen(Qt::NoPen);
  if (_mark.headingDeg) {
    painter.save();
    painter.rotate(*_mark.headingDeg);
    // The tip is 15 from the centre and the base sits at 4. The base corners, at (6.5, -4), are
    // about 7.6 out, just inside the disc of radius 8 drawn next, so what remains visible is a tip
    // growing out of the disc.
    QPainterPath pointer;
    pointer.moveTo(0, -15);
    pointer.lineTo(6.5, -4);
    pointer.lineTo(-6.5, -4);
    pointer.closeSubpath();
    painter.fillPath(pointer, OvColors::accent300());
    painter.restore();
  }
  // Three discs, largest first, each covering the middle of the one before: a background rim from
  // 8 to 7, a light ring from 7 to 5 and the accent core within 5.
  painter.setBrush(OvColors::bg());
  painter.drawEllipse(QPointF(0, 0), 8, 8);
  painter.setBrush(OvColors::accent100());
  painter.drawEllipse(QPointF(0, 0), 7, 7);
  painter.setBrush(OvColors::accent500());
  painter.drawEllipse(QPointF(0, 0), 5, 5);
  painter.restore();
}

// Fits the camera to the box round the alert's usable rings. Points at (35, -98) and (36, -97),
// latitude first, give west -98, south 35, east -97, north 36. An alert without a usable ring, or
// a null controller, leaves the camera where it is.
void zoomToAlert(mapkit::MapController* controller, const OvAlert& alert,
                 const mapkit::Insets& insets) {
  if (!controller) return;
  // Starting from opposite infinities lets the first point set both ends of each range, with no
  // special case for it.
  double west = std::numeric_limits<double>::infinity(), east = -west;
  double south = west, north = -west;
  bool any = false;
  for (const OvRing& ring : alert.rings) {
    if (!ringUsable(ring)) continue;
    for (const LatLng& p : ring) {
      west = std::min(west, p.longitude);
      east = std::max(east, p.longitude);
      south = std::min(south, p.latitude);
      north = std::max(north, p.latitude);
      any = true;
    }
  }
  // Without a point the box would still be infinite, so it must not reach fitBounds.
  if (!any) return;
  controller->fitBounds(mapkit::GeoBox{west, south, east, north}, insets);
}

// Wires the view up and runs the first sync. The controller is used at once without a check, so it
// must not be null here, though setController may later bring a null one. The console, the follow
// state and the device may be missing.
ConsoleMap::ConsoleMap(RadarConsole* console, mapkit::MapController* controller, MapFollow* follow,
                       LatLng initialCenter, double initialZoom, mapkit::Insets focusInsets,
                       mapkit::Insets alertInsets, bool hover, QWidget* parent)
    : QWidget(parent),
      _console(console),
      _controller(controller),
      _follow(follow),
      _lightningClock(&OvClock::system()),
      _focusInsets(focusInsets),
      _alertInsets(alertInsets),
      _hover(hover),
      _view(new mapkit::MapView(controller, this)),
      _fetcher(OvHttpTileFetcher::shared()),
      _providers(Basemap::providers()),
      _syncOnce(this, [this] { sync(); }),
      _polygonLayer(std::make_shared<mapkit::PolygonLayer>(std::vector<mapkit::Polygon>{},
                                                           QStringLiteral("alerts"))),
      _accuracy(std::make_shared<mapkit::CircleLayer>(std::vector<mapkit::Circle>{},
                                                      QStringLiteral("position/accuracy"))),
      _position(std::make_shared<mapkit::MarkerLayer>(std::vector<mapkit::Marker>{},
                                                      QStringLiteral("position/mark"))) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_view);

  // Done before _subscribe connects to the camera, so this starting position is not taken for a
  // move that ends the opening fit or the following.
  _controller->moveTo(initialCenter, initialZoom);
  _view->setZoomRange(kMinZoom, kMaxZoom);
  _view->setInteractions(mapkit::Interaction::Drag | mapkit::Interaction::Fling |
                         mapkit::Interaction::PinchZoom | mapkit::Interaction::DoubleClickZoom |
                         mapkit::Interaction::WheelZoom | mapkit::Interaction::Keyboard);
  // A Tab stop whose arrow and zoom keys move the map, ringed; a click takes no focus, as before.
  _view->setFocusPolicy(Qt::TabFocus);
  _view->setAccessibleName(QStringLiteral("Radar map"));
  ovRingOverKeyboardFocus(_view);
  // The view's own focus and resize events come through eventFilter, so a change of its size
  // weighs the keyboard stops again.
  _view->installEventFilter(this);
  _view->setBackground(OvColors::well());
  _view->setHoverEnabled(_hover);
  _polygonLayer->setSimplifyTolerance(0.3);
  _polygonLayer->setBand(mapkit::Band::Above);
  _accuracy->setBand(mapkit::Band::Above);
  _position->setBand(mapkit::Band::Above);

  connect(_view, &mapkit::MapView::tapped, this,
          [this](QPointF screen, mapkit::LatLng) { _onTap(screen); });
  connect(_view, &mapkit::MapView::hovered, this,
          [this](QPointF screen, mapkit::LatLng) { _onHover(screen); });
  connect(_view, &mapkit::MapView::hoverLeft, this, [this] {
    if (_hover && _console) _console->hoverAlert(std::nullopt);
  });

  // Console and photo changes ask for a sync instead of running it, so the layer stack is not
  // rebuilt in the middle of a notification.
  if (_console) _console->addListener(this, [this] { _scheduleSync(); });
  if (OvSpotterPhotos* p = photos()) p->addListener(this, [this] { _scheduleSync(); });
  _subscribe();
  _listenToFollow();
  _loadThemes();
  // Run directly, so the view has its layers by the time the constructor returns; later changes to
  // the console go through _scheduleSync.
  sync();
}

// QObject would drop these connections too, but in the base destructor, after this class's members
// are gone. Cutting them first keeps a late camera, follow or device change from reaching
// destroyed members.
ConsoleMap::~ConsoleMap() {
  disconnect(_cameraSubscription);
  disconnect(_followListener);
  disconnect(_deviceListener);
}

OvDeviceLocation* ConsoleMap::_device() const { return _follow ? _follow->device() : nullptr; }

// The device is reached through the follow state, so a new one means new subscriptions for both.
// The sync asked for here redraws the position from the new device, or removes the mark and the
// circle when there is none.
void ConsoleMap::setFollow(MapFollow* follow) {
  if (follow == _follow) return;
  _follow = follow;
  _listenToFollow();
  _scheduleSync();
}

// The lifecycle is handed to the wind layer when that is built, so the change takes effect in the
// sync asked for here.
void ConsoleMap::setLifecycle(OvAppLifecycle* lifecycle) {
  if (lifecycle == _lifecycle) return;
  _lifecycle = lifecycle;
  _scheduleSync();
}

OvAppLifecycle* ConsoleMap::lifecycle() const { return _lifecycle; }

// Keeps the address, not a copy: the clock must outlive its use by the map and by the lightning
// layers made from it.
void ConsoleMap::setLightningClock(OvClock& clock) {
  _lightningClock = &clock;
  _scheduleSync();
}

// The photos are looked up among the console's direct children, so maps that show the same console
// share one store instead of loading the pictures twice. One is made at the first call that finds
// none; a null console gives null.
OvSpotterPhotos* ConsoleMap::photosOf(RadarConsole* console) {
  if (!console) return nullptr;
  auto* photos = console->findChild<OvSpotterPhotos*>(QString(), Qt::FindDirectChildrenOnly);
  return photos ? photos : new OvSpotterPhotos(console);
}

OvSpotterPhotos* ConsoleMap::photos() const { return photosOf(_console); }

// The view gets the new controller before _subscribe moves the camera connection to it. Without
// that second step the console would go on hearing the old controller's camera.
void ConsoleMap::setController(mapkit::MapController* controller) {
  if (controller == _controller) return;
  _controller = controller;
  _view->setController(controller);
  _subscribe();
}

void ConsoleMap::_subscribe() {
  // Dropped before the null check, so setting a null controller also ends the old subscription.
  disconnect(_cameraSubscription);
  if (!_controller) return;
  // Every camera change, and the first frame (a Ready event), goes to the console.
  _cameraSubscription = connect(_controller, &mapkit::MapController::cameraChanged, this,
                                [this](const mapkit::CameraEvent& event) {
                                  // The opening fit is settled first, then the key stops and the
                                  // following, and the console comes last. The console gets no
                                  // camera without a size, as no screen position could be worked
                                  // out from one.
                                  _keepOpeningFit(event);
                                  _onMapEvent(event);
                                  if (_console && event.camera.hasSize())
                                    _console->onCameraChanged(event.camera);
                                });
}

// Both connections are cut before anything new is made: the device belongs to the follow state, so
// a listener on the old device would otherwise go on drawing its position.
void ConsoleMap::_listenToFollow() {
  disconnect(_followListener);
  disconnect(_deviceListener);
  if (!_follow) return;
  // The camera is moved at once, while the layers wait for the sync.
  _followListener = _follow->addListener(this, [this] {
    _onFollow();
    _scheduleSync();
  });
  // A device change updates the mark and the accuracy circle alone; the layer stack stays as it
  // is.
  if (OvDeviceLocation* device = _device())
    _deviceListener = device->addListener(this, [this] { _syncDevice(); });
}

// Moves the camera to the device's point while following is on. Forgetting the last point when it
// is off makes the next engagement count as a first one, which may zoom in again.
void ConsoleMap::_onFollow() {
  if (!_follow || !_follow->following()) {
    _lastFollowed.reset();
    return;
  }
  OvDeviceLocation* device = _device();
  const std::optional<LatLng> point = device ? device->point() : std::nullopt;
  if (!point) return;
  // The follow state may notify for other reasons than a new fix; moving to the same point again
  // would be wasted work.
  if (_lastFollowed && *_lastFollowed == *point) return;
  // Before the first frame there is no camera to move; the next fix moves it.
  if (!_controller || !_controller->isReady()) return;
  // The first move after following starts zooms in to at least 9, and later ones keep the zoom as
  // the user left it. From zoom 6 the first fix goes to 9; from 11 it stays at 11.
  const bool first = !_lastFollowed;
  _lastFollowed = point;
  // The map now has a deliberate position, so an opening focus that comes later must not pull it
  // away.
  _placed = true;
  const double zoom = _controller->camera().zoom();
  // The tag tells _onMapEvent that this move is the following itself; without it the first follow
  // move would switch following off.
  _controller->moveTo(*point, first ? std::max(zoom, 9.0) : zoom, QString::fromLatin1(kFollowTag));
}

// Weighs the key stops for the new camera, then decides whether the user moved the map away from
// the device, which ends the following.
void ConsoleMap::_onMapEvent(const mapkit::CameraEvent& event) {
  // Set before the stops are weighed, so that this very pass may choose the sites afresh once the
  // camera has come to rest.
  if (event.phase == mapkit::CameraPhase::End) _renewSites = true;
  weighKeyStops();
  if (!_follow || !_follow->following()) return;
  // A new size keeps the centre; a follow move is ours.
  if (event.source == mapkit::CameraSource::Resize || event.source == mapkit::CameraSource::Ready)
    return;
  if (event.tag == QLatin1String(kFollowTag)) return;
  const double dLat = std::abs(event.camera.centre().latitude - event.before.centre().latitude);
  const double dLng = std::abs(event.camera.centre().longitude - event.before.centre().longitude);
  // A change under 1e-9 degrees, about a tenth of a millimetre on the ground, is rounding noise.
  // Zooming about the centre therefore keeps the following. The negated form also counts a NaN
  // difference as a move.
  if (!(dLat < 1e-9) || !(dLng < 1e-9)) _follow->disengage();
}

void ConsoleMap::_scheduleSync() { _syncOnce.request(); }

// ---- camera changes after the frame ----

void ConsoleMap::_afterFrame(std::function<void()> change) {
  // After the frame being built; dropped when the view has gone or its screen was dropped.
  ovAfterFrame(this, [guard = OvShownGuard(this), change = std::move(change)] {
    if (guard) change();
  });
}

// Holds the opening focus in place while the window finds its size. The box is set by
// _applyOpeningFocus and lives until a camera event comes from a source other than a fit, the
// first frame or a resize.
void ConsoleMap::_keepOpeningFit(const mapkit::CameraEvent& event) {
  if (!_openingBox) return;
  switch (event.source) {
    case mapkit::CameraSource::Fit:
    case mapkit::CameraSource::Ready:
      return;
    case mapkit::CameraSource::Resize: {
      // The window may still be settling its size when the opening view is fitted: until
      // anything else moves the map, the focus is fitted again to the size it has now.
      const auto box = *_openingBox;
      // The box is looked at again when this runs: a move made between the resize and the end of
      // the frame clears it, and then the user's view must stand.
      _afterFrame([this, box] {
        if (_controller && _openingBox)
          _controller->fitBounds(mapkit::GeoBox{box[0], box[1], box[2], box[3]}, _focusInsets,
                                 kFocusMaxZoom);
      });
      return;
    }
    default:
      _openingBox.reset();
  }
}

// Fits the console's focus once per map. Each sync tries it, so a focus that arrives after the map
// was built still counts, unless something has already placed the camera.
void ConsoleMap::_applyOpeningFocus() {
  if (_placed || !_console || !_console->focus() || _console->focus()->isEmpty()) return;
  // Set when the fit is queued, not when it is done, so another sync before the frame ends does
  // not queue it again.
  _placed = true;
  // The four numbers go into the box as west, south, east, north. They are copied, since the
  // console may have another focus by the time the fit runs.
  const auto box = _console->focus()->bbox;
  _openingBox = box;
  _afterFrame([this, box] {
    if (_controller)
      _controller->fitBounds(mapkit::GeoBox{box[0], box[1], box[2], box[3]}, _focusInsets,
                             kFocusMaxZoom);
  });
}

// Takes a one-time camera request from the console. The move is copied before it is consumed,
// because the change runs after the frame, when the console no longer needs to hold it.
void ConsoleMap::_applyPendingMove() {
  if (!_console || !_console->pendingMove()) return;
  const RadarMove move = *_console->pendingMove();
  _console->consumePendingMove();
  // A requested move outranks an opening focus that has not come yet.
  _placed = true;
  _afterFrame([this, move] {
    if (_controller) _controller->moveTo(move.center, move.zoom);
  });
}

void ConsoleMap::_applyPendingFit() {
  if (!_console || !_console->pendingFit()) return;
  const OvAlert alert = *_console->pendingFit();
  _console->consumePendingFit();
  _placed = true;
  // The insets are read when the fit runs, not when it is queued, so a setInsets call in between
  // is respected.
  _afterFrame([this, alert] { zoomToAlert(_controller, alert, _alertInsets); });
}

// ---- layers ----

void ConsoleMap::_loadThemes() {
  // Cheap to call from each sync: it does its work only when the brightness differs from the one
  // last loaded. The three slots are then emptied, so basemapReady stays false until the themes of
  // the new brightness are in.
  const OvBrightness brightness = OvColors::current().brightness;
  if (_themesFor == brightness) return;
  _themesFor = brightness;
  _groundTheme = _roadTheme = _labelTheme = nullptr;
  // The theme futures are shared by every map: read them, never take their results.
  const auto take = [this, brightness](QFuture<BasemapTheme> future, BasemapTheme* slot) {
    if (future.isFinished()) {
      // A future that finished without a result, as a cancelled one does, leaves the slot empty,
      // and asking it for result 0 would be invalid.
      if (future.resultCount() > 0) *slot = future.resultAt(0);
      return;
    }
    // A child of the map, so it goes with the map if the theme comes too late; the slot pointer
    // leads into the map and could not be used after that.
    auto* watcher = new QFutureWatcher<BasemapTheme>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, brightness, slot] {
      watcher->deleteLater();
      // A theme that arrives after the look has changed is dropped. If dark was asked for and the
      // user went to light before it loaded, the dark theme must not land in a slot that now
      // belongs to light.
      if (_themesFor != brightness || watcher->future().resultCount() < 1) return;
      *slot = watcher->future().resultAt(0);
      _scheduleSync();
    });
    // Set after the connect, so a future that finishes in between is still reported.
    watcher->setFuture(future);
  };
  take(Basemap::groundThemeFuture(brightness), &_groundTheme);
  take(Basemap::roadThemeFuture(brightness), &_roadTheme);
  take(Basemap::labelThemeFuture(brightness), &_labelTheme);
}

bool ConsoleMap::basemapReady() const { return _groundTheme && _roadTheme && _labelTheme; }

// Brings the view in line with the console. It may run as often as wanted: pending moves are
// consumed, cached layers are handed in again and the basemap slices are kept. Without a console
// it does nothing and the view keeps what it has.
void ConsoleMap::sync() {
  if (!_console) return;
  _applyOpeningFocus();
  _applyPendingMove();
  _applyPendingFit();
  _loadThemes();

  // Makes a basemap slice on first use and keeps it for the life of the map. The theme may still
  // be empty then; once it has loaded, or the brightness changes, the next sync puts it into the
  // same layer instead of making a new one.
  const auto slice = [this](std::shared_ptr<mapkit::VectorTileLayer>& layer, const QString& key,
                            const BasemapTheme& theme, mapkit::Band band) {
    if (!layer) {
      mapkit::VectorTileLayerOptions options = _providers.layerOptions();
      options.maxZoom = kMaxZoom;
      layer = std::make_shared<mapkit::VectorTileLayer>(key, options, theme, _fetcher);
      layer->setBand(band);
    } else if (layer->theme() != theme) {
      layer->setTheme(theme);
    }
    return layer;
  };

  RadarConsole& c = *_console;
  // Part of several signatures below, so switching between light and dark rebuilds those layers
  // even when their data are the same.
  const size_t look = size_t(OvColors::current().brightness);
  std::vector<mapkit::LayerPtr> stack;
  stack.push_back(slice(_ground, kGroundKey, _groundTheme, mapkit::Band::Below));
  _obsFieldLayers(stack);
  // The signature is the address and length of the areas, which is quick to compute and changes
  // when the feed holds another array.
  if (c.outlooks()->enabled())
    _reuse(stack, QStringLiteral("outlook"),
           qHashMulti(0, c.outlooks()->areas().data(), c.outlooks()->areas().size()), [&] {
             return std::vector<mapkit::LayerPtr>{std::make_shared<OutlookLayer>(*c.outlooks())};
           });
  if (c.radarOn()) {
    _radarLayers(stack);
    // The road slice joins the stack together with the radar, after it, so that roads can be read
    // over the echoes.
    stack.push_back(slice(_roads, kRoadKey, _roadTheme, mapkit::Band::Weather));
  }
  _windLayers(stack);
  stack.push_back(slice(_labels, kLabelKey, _labelTheme, mapkit::Band::Weather));
  if (c.storms()->enabled()) {
    const OvStormScan& scan = c.storms()->scan();
    // The chosen storm is in the signature because the layers are built around it; -1 stands for
    // no choice.
    _reuse(stack, QStringLiteral("storms"),
           qHashMulti(0, scan.cells.data(), scan.cells.size(), scan.cones.data(),
                      scan.couplets.data(), c.stormId().value_or(-1), look),
           [&] { return StormLayers(*c.storms(), c.stormId()).layers(); });
  }
  if (c.bordersOn()) {
    _polygons();
    stack.push_back(_polygonLayer);
  }
  if (_console->radarSitesOn()) {
    // Made once and then synced, since the keyboard stops read its marks between syncs. A tap
    // opens the site with byKey false, so the focus is not brought back to a stop afterwards.
    if (!_sites)
      _sites = std::make_shared<RadarSiteLayer>(
          _console, [this](const RadarSite& site) { _openSite(site, false); });
    _sites->sync();
    stack.push_back(_sites);
  }
  _markLayers(stack);
  _syncDevice();
  stack.push_back(_accuracy);
  stack.push_back(_position);
  _view->setBackground(OvColors::well());
  _view->setLayers(std::move(stack));
  // These steps follow setLayers for a reason: _keepLive reads the layers the view ended up with,
  // the stops are weighed against the marks just synced, and a site waiting for the focus can get
  // it only once its stop has been placed.
  _keepLive();
  weighKeyStops();
  _refocusSite();
}

// Adds the tiles of the observed fields that are switched on, in the order of the table below.
void ConsoleMap::_obsFieldLayers(std::vector<mapkit::LayerPtr>& stack) const {
  const RadarConsole& c = *_console;
  const ObsFieldFeed& feed = *c.obsFields();
  const ObsFieldManifest& manifest = feed.manifest();
  // The tiles are addressed by the manifest's cycle; until a manifest has come there is nothing to
  // ask for.
  if (manifest.cycle.isEmpty()) return;
  const QHash<QString, QString> cycle{{QStringLiteral("t"), manifest.cycle}};
  // The name finds the field's entry in the manifest and the tile key finds its tiles. They differ
  // for rainfall, whose tiles depend on the chosen window, so changing the window also gives its
  // layer another key.
  const struct {
    QString name;
    bool on;
    QString tileKey;
  } fields[] = {
      {QStringLiteral("temperature"), c.temperatureOn(), QStringLiteral("temperature")},
      {QStringLiteral("rainfall"), c.rainfallOn(), feed.rainWindow()},
      {QStringLiteral("gust"), c.gustOn(), QStringLiteral("gust")},
      {QStringLiteral("pressure"), c.pressureOn(), QStringLiteral("pressure")},
  };
  for (const auto& field : fields) {
    if (!field.on) continue;
    const std::optional<ObsFieldEntry> entry = feed.entryOf(field.name);
    // A field the manifest does not list is still drawn, at half opacity.
    const double opacity = entry ? entry->opacity : 0.5;
    const QString key = QStringLiteral("obsfield/") + field.tileKey;
    // The underlay goes in before the detailed field, with bounds and zoom limits of its own. Its
    // key ends in /world, as in obsfield/gust/world beside obsfield/gust, so the view keeps the
    // two layers apart.
    if (manifest.underlay)
      stack.push_back(ObsFieldTiles(obsFieldUnderlayTileUrl(field.tileKey), cycle, opacity,
                                    c.obsFieldUnderlayBounds(), manifest.underlay->maxNativeZoom,
                                    manifest.underlay->minZoom, key + QStringLiteral("/world")));
    stack.push_back(ObsFieldTiles(obsFieldTileUrl(field.tileKey), cycle, opacity,
                                  c.obsFieldBounds(), manifest.maxNativeZoom, manifest.minZoom,
                                  key));
  }
}

// Picks one of three sources: Level II images, an open loop, or live tiles. Each case returns, so
// two radar pictures are not laid over each other.
void ConsoleMap::_radarLayers(std::vector<mapkit::LayerPtr>& stack) const {
  const RadarConsole& c = *_console;
  if (c.level2Product()) {
    // One site draws its own image; two draw their composite.
    const auto add = [&](const SweepTextureHolder* holder, const QString& key) {
      // A site whose image has not been made yet adds nothing, and the early return below keeps
      // the tiles from standing in for it.
      if (!holder || !holder->texture()) return;
      auto layer = std::make_shared<Level2SweepLayer>(holder->texture(), key);
      layer->setBand(mapkit::Band::Weather);
      stack.push_back(std::move(layer));
    };
    // With one watch the key carries the site's name, so changing the site changes the layer; with
    // two or more the composite has a fixed key. With no watch nothing is drawn.
    if (c.level2Watches().size() == 1)
      add(c.level2Watches().front()->texture.data(),
          QStringLiteral("level2/") + c.level2Watches().front()->icao);
    else if (c.level2Watches().size() >= 2)
      add(c.level2Mosaic(), QStringLiteral("level2/mosaic"));
    return;
  }
  if (c.loop()->isOpen()) {
    for (mapkit::LayerPtr& layer : radarLoopLayers(*c.loop())) stack.push_back(std::move(layer));
    return;
  }
  // Companion sites go in ahead of the console's own radar, and each key joins product and site,
  // so that a change of either makes another layer.
  for (const RadarSite& companion : c.companions())
    stack.push_back(LiveRadarTiles(radarTileUrl(c.product(), companion.id, c.radarBase()),
                                   {{QStringLiteral("v"), QString()}},
                                   c.product().slug + QLatin1Char('/') + companion.id));
  stack.push_back(LiveRadarTiles(c.radarUrl(), c.radarUrlOptions(), c.radarLayerKey()));
}

// Hands in the layers kept under the name if the signature is unchanged, or else builds and keeps
// new ones. The build function is not called on a match, so whatever it reads that changes the
// drawing must be part of the signature. An entry stays when its layer is switched off and serves
// again if the data are the same when it comes back.
void ConsoleMap::_reuse(std::vector<mapkit::LayerPtr>& stack, const QString& name,
                        size_t signature,
                        const std::function<std::vector<mapkit::LayerPtr>()>& build) {
  auto it = _built.find(name);
  if (it == _built.end() || it->second.first != signature)
    it = _built.insert_or_assign(name, std::make_pair(signature, build())).first;
  for (const mapkit::LayerPtr& layer : it->second.second) stack.push_back(layer);
}

void ConsoleMap::_keepLive() {
  // For a key it already holds, the map keeps its own layer, which takes the data of the one
  // handed in: remember that one, so an unchanged rebuild hands in the layer that is drawn.
  const std::vector<mapkit::LayerPtr>& live = _view->layers();
  for (auto& entry : _built) {
    for (mapkit::LayerPtr& layer : entry.second.second) {
      // Without a key a layer cannot be matched, and one that has a host is already the one being
      // drawn.
      if (layer->key().isEmpty() || layer->host()) continue;
      // The type is compared as well as the key, so a cached entry is not swapped for a layer of
      // another class that happens to share its key.
      const auto it = std::find_if(live.begin(), live.end(), [&](const mapkit::LayerPtr& l) {
        return l->key() == layer->key() && typeid(*l) == typeid(*layer);
      });
      if (it != live.end()) layer = *it;
    }
  }
}

// Adds barbs or the moving flow, not both. Barbs come from the stations or from the wind grid, as
// the console's barb source says.
void ConsoleMap::_windLayers(std::vector<mapkit::LayerPtr>& stack) {
  RadarConsole& c = *_console;
  if (!c.windOn()) return;
  const WindGridPtr& grid = c.obsFields()->windGrid();
  if (c.windStyle() == WindStyle::barbs) {
    if (c.barbSource() == BarbSource::stations) {
      const std::vector<BarbPoint>& points = c.stationBarbs();
      // Station barbs are cached by the address and length of their points, while the grid's barbs
      // and the flow are made anew in each sync and matched to the view's own layers by key.
      _reuse(stack, QStringLiteral("wind/stations"), qHashMulti(0, points.data(), points.size()),
             [&] { return std::vector<mapkit::LayerPtr>{std::make_shared<WindBarbLayer>(points)}; });
    } else if (grid) {
      stack.push_back(std::make_shared<WindBarbLayer>(grid));
    }
    // Barbs from a grid that has not come draw nothing, not the flow.
    return;
  }
  // The grid may still be null here, unlike for the barbs above; the layer is handed in either
  // way.
  stack.push_back(std::make_shared<WindLayer>(grid, _lifecycle.data()));
}

// Adds the marks that can be tapped: spotters, their reports, storm reports, stations and buoys,
// then lightning and the saved places. The current choice goes into the signatures, so opening or
// closing a card redraws the mark it belongs to.
void ConsoleMap::_markLayers(std::vector<mapkit::LayerPtr>& stack) {
  RadarConsole& c = *_console;
  // The tap callbacks hold this guarded pointer instead of the reference, because the cache and
  // the view keep the layers and may call them after the console has gone.
  QPointer<RadarConsole> console = _console;
  const size_t look = size_t(OvColors::current().brightness);
  if (c.spotterPositions()->enabled()) {
    const auto drawn = c.spotterPositions()->drawn();
    OvSpotterPhotos* photos = this->photos();
    const std::optional<OvSpotterPosition>& sel = c.spotterPosition();
    // The count of loaded photos is included so that the layer is rebuilt when a picture arrives,
    // and the chosen spotter's last-seen time so that a fresh position shows although the handle
    // is the same.
    _reuse(stack, QStringLiteral("spotter-positions"),
           qHashMulti(0, drawn.data(), drawn.size(), sel ? sel->handle : QString(),
                      sel ? sel->lastSeen.time_since_epoch().count() : 0,
                      photos ? photos->loadedCount() : 0, look,
                      sel ? sel->position.latitude : 0.0),
           [&] {
             return std::vector<mapkit::LayerPtr>{std::make_shared<SpotterPositionLayer>(
                 *c.spotterPositions(),
                 [console](const OvSpotterPosition& p) {
                   if (console) console->showSpotterPosition(p);
                 },
                 sel, photos)};
           });
  }
  if (c.spotterReports()->enabled()) {
    const auto drawn = c.spotterReports()->drawn();
    _reuse(stack, QStringLiteral("spotter-reports"),
           qHashMulti(0, drawn.data(), drawn.size(), c.reportRef().value_or(QString()), look),
           [&] {
             return SpotterReportLayers(*c.spotterReports(),
                                        [console](const OvSpotterReport& r) {
                                          if (console) console->showReport(r.ref);
                                        },
                                        c.reportRef())
                 .layers();
           });
  }
  if (c.lsr()->enabled()) {
    const auto drawn = c.lsr()->drawn();
    _reuse(stack, QStringLiteral("lsr"),
           qHashMulti(0, drawn.data(), drawn.size(), c.lsrId().value_or(-1), look), [&] {
             return LsrLayers(
                        *c.lsr(),
                        [console](const OvLsrReport& r) {
                          if (console) console->showLsr(r.id);
                        },
                        c.lsrId())
                 .layers();
           });
  }
  const std::optional<QString> stationId =
      c.station() ? std::optional<QString>(c.station()->stationId) : std::nullopt;
  const auto onStation = [console](const StationGroup& g) {
    // A mark may stand for a group of stations; a tap on it opens the group's first one.
    if (console) console->showStation(g.first);
  };
  // Stations and buoys are two feeds of one class, drawn by one kind of layer. The separate keys
  // keep them from replacing each other in the cache and in the view.
  for (StationFeed* feed : {c.stations(), c.buoys()}) {
    if (!feed->enabled()) continue;
    const QString key = feed->buoys() ? QStringLiteral("buoys") : QStringLiteral("stations");
    _reuse(stack, key,
           qHashMulti(0, feed->stations().data(), feed->stations().size(),
                      feed->temperatureUnit(), stationId.value_or(QString()), look),
           [&] {
             return std::vector<mapkit::LayerPtr>{
                 std::make_shared<StationLayer>(*feed, onStation, stationId, key)};
           });
  }
  // Made in each sync with the current clock, which is how a clock set by setLightningClock
  // reaches the drawing.
  if (c.lightning()->enabled())
    stack.push_back(std::make_shared<LightningLayer>(c.lightning(), *_lightningClock));
  if (c.placesOn()) {
    // The places come as a copy, so their address says nothing about a change. The signature is
    // built from each name and position instead, every hash seeding the next, so reordering the
    // places changes it too.
    const std::vector<SavedLocation> places = c.savedPlaces();
    size_t sig = qHashMulti(0, places.size(), look);
    for (const SavedLocation& p : places)
      sig = qHashMulti(sig, p.name, p.position.latitude, p.position.longitude);
    _reuse(stack, QStringLiteral("places"), sig, [&] {
      return std::vector<mapkit::LayerPtr>{std::make_shared<PlacesLayer>(places)};
    });
  }
}

// Turns the painted alerts into polygons and puts them in the one alert layer, which is kept
// between syncs.
void ConsoleMap::_polygons() {
  const RadarConsole& c = *_console;
  // Empty when no alert is chosen; an empty optional equals no id, so the comparisons below need
  // no extra check.
  const std::optional<long long> selectedId =
      c.selected() ? std::optional<long long>(c.selected()->id) : std::nullopt;
  std::vector<mapkit::Polygon> polygons;
  polygons.reserve(c.painted().size() + 1);
  const auto add = [&](const OvAlert& alert) {
    const bool highlighted = alert.id == selectedId || alert.id == c.hovered();
    const bool warning = alert.significance == QLatin1String("W");
    const QColor base = ovAlertColor(alert);
    const QColor ink = OvSignificance::inkFor(base);
    for (const OvRing& ring : alert.rings) {
      if (!ringUsable(ring)) continue;
      mapkit::Polygon p;
      p.outer = ring;
      // Highlighted means chosen or hovered. A warning at rest gets a fill of 0.2 and a border of
      // 2, other alerts 0.08 and 1.5; highlighting raises either to 0.34 and 3, with a fully
      // opaque border.
      p.fill = withAlpha(base, highlighted ? 0.34 : warning ? 0.2 : 0.08);
      p.border.color = withAlpha(ink, highlighted ? 1.0 : 0.85);
      p.border.width = highlighted ? 3 : warning ? 2 : 1.5;
      p.border.style = mapkit::LineStyle::Solid;
      polygons.push_back(std::move(p));
    }
  };
  // The chosen alert is left out of the loop and added last, so it lies over its neighbours and is
  // not drawn twice. It is also drawn when it is not among the painted ones.
  for (const OvAlert& alert : c.painted())
    if (alert.id != selectedId) add(alert);
  if (c.selected()) add(*c.selected());
  _polygonLayer->setPolygons(std::move(polygons));
}

// Draws the position from the device's latest values. It runs within a sync and also alone on a
// device change, so it touches the two position layers and nothing else. Without a device or a
// point, both are emptied.
void ConsoleMap::_syncDevice() {
  OvDeviceLocation* device = _device();
  const std::optional<LatLng> point = device ? device->point() : std::nullopt;
  const std::optional<double> accuracy = device ? device->accuracyM() : std::nullopt;
  const std::optional<double> heading = device ? device->headingDeg() : std::nullopt;

  std::vector<mapkit::Circle> circles;
  // A missing or zero accuracy draws no circle, though the mark still shows.
  if (point && accuracy && *accuracy > 0) {
    mapkit::Circle circle;
    circle.centre = *point;
    // Capped, so a very rough fix does not tint the whole map. The radius is in metres, so the
    // circle grows and shrinks with the zoom.
    circle.radius = std::min(*accuracy, kMaxAccuracyM);
    circle.unit = mapkit::Circle::Unit::Metres;
    circle.fill = withAlpha(OvColors::accent400(), 0.12);
    circle.border.color = withAlpha(OvColors::accent400(), 0.45);
    circle.border.width = 1;
    circles.push_back(circle);
  }
  // The layer is set only when the circle came, went, moved or changed its radius; the sizes are
  // compared first, so indexing the old circle is valid.
  if (circles.size() != _accuracy->circles().size() ||
      (!circles.empty() && (circles[0].centre != _accuracy->circles()[0].centre ||
                            circles[0].radius != _accuracy->circles()[0].radius)))
    _accuracy->setCircles(std::move(circles));

  // The mark is painted again only when the position or the heading changed.
  if (point == _drawnPoint && heading == _drawnHeading && _markDrawn == point.has_value()) return;
  _drawnPoint = point;
  _drawnHeading = heading;
  _markDrawn = point.has_value();
  std::vector<mapkit::Marker> marks;
  if (point) {
    mapkit::Marker mark;
    mark.point = *point;
    mark.size = QSizeF(_PositionPainter::kSize, _PositionPainter::kSize);
    // Copied into the paint function, which the marker layer calls later, when this local has
    // gone.
    const _PositionPainter painter(DevicePositionMark{heading});
    mark.paint = [painter](QPainter& p, const QSizeF& box) { painter.paint(p, box); };
    mark.label = QStringLiteral("Your location");
    marks.push_back(std::move(mark));
  }
  _position->setMarkers(std::move(marks));
}

// Stores the margins for the next fit and does not move the camera, so a panel that opens leaves
// the user's view alone.
void ConsoleMap::setInsets(mapkit::Insets focusInsets, mapkit::Insets alertInsets) {
  _focusInsets = focusInsets;
  _alertInsets = alertInsets;
}

// Turning hover off must clear the hovered alert here: _hover is already false by then, so the
// handler for the pointer leaving the view would no longer do it, and the alert would stay
// highlighted.
void ConsoleMap::setHover(bool hover) {
  if (hover == _hover) return;
  _hover = hover;
  _view->setHoverEnabled(hover);
  if (!hover && _console) _console->hoverAlert(std::nullopt);
}

// ---- pointer ----

void ConsoleMap::_onTap(QPointF point) {
  if (!_console || !_controller) return;
  RadarConsole& c = *_console;
  const mapkit::Camera& camera = _controller->camera();
  // Flashes first, then the station barbs; a hit ends the tap there.
  if (c.lightning()->enabled()) {
    if (std::optional<OvFlash> flash = flashAt(*c.lightning(), camera, point)) {
      c.showStrike(*flash);
      return;
    }
  }
  if (c.barbsFromStations()) {
    const std::vector<BarbPoint>& points = c.stationBarbs();
    if (std::optional<OvStation> station =
            barbStationAt(points, c.barbStationFeed()->stations(), camera, point)) {
      c.showStation(*station);
      return;
    }
  }
  const std::vector<MapPick> picks = c.picksAt(camera, point);
  if (picks.size() == 1) {
    c.choosePick(picks.front());
  } else if (picks.empty()) {
    // An empty value closes the card in question. The kinds are cleared one by one, as the console
    // holds a choice for each.
    c.showStrike(std::nullopt);
    c.showStation(std::nullopt);
    c.showCell(std::nullopt);
    c.showReport(std::nullopt);
    c.showLsr(std::nullopt);
    c.showSpotterPosition(std::nullopt);
    c.clearSelection();
  } else {
    c.showPicker(picks, point);
  }
}

// Highlights the first alert among the picks under the pointer and passes over the other kinds.
// With no alert there the highlight is cleared.
void ConsoleMap::_onHover(QPointF point) {
  if (!_hover || !_console || !_controller || !_controller->isReady()) return;
  const std::vector<MapPick> picks = _console->picksAt(_controller->camera(), point);
  for (const MapPick& pick : picks) {
    if (const auto* a = std::get_if<AlertPick>(&pick)) {
      _console->hoverAlert(a->alert.id);
      return;
    }
  }
  _console->hoverAlert(std::nullopt);
}

// ---- keyboard stops ----

void ConsoleMap::_openSite(const RadarSite& site, bool byKey) {
  if (!_console) return;
  if (byKey)
    ovSpawn(this, _openSiteByKey(site));
  else
    ovSpawn(this, openRadarSiteDialog(this, _console, site));
}

// The site is taken by value because the coroutine sleeps while the dialog is open, and the list
// it came from may be chosen afresh meanwhile.
QCoro::Task<void> ConsoleMap::_openSiteByKey(RadarSite site) {
  QPointer<ConsoleMap> self(this);
  auto shown = openRadarSiteDialog(this, _console, site);
  co_await shown;
  // The map may have been destroyed while the dialog was open, and then no member can be touched.
  if (!self) co_return;
  // Drawn, cancelled or closed: back on the site once the layer shows what was chosen.
  _focusSiteAfterSync = site.id;
  _scheduleSync();
}

// The last step of a sync that follows a dialog opened by key. The id is cleared as it is read, so
// later syncs do not pull the focus back again.
void ConsoleMap::_refocusSite() {
  if (!_focusSiteAfterSync) return;
  const QString id = *std::exchange(_focusSiteAfterSync, std::nullopt);
  // Releases the held set, so the weighing below chooses the sites afresh from the layer as it now
  // is.
  _sitesHeld = false;
  weighKeyStops();
  for (size_t i = 0; i < _stopSites.size() && i < _siteStops.size(); ++i)
    if (_stopSites[i].id == id && _siteStops[i]->isVisibleTo(this)) {
      ovHandFocusBack(_siteStops[i]);
      return;
    }
  // The site may have lost its mark, its place among the stops or its free view; the focus then
  // lands on the map instead of getting lost.
  ovHandFocusBack(_view);
}

// Stop i belongs to site i. The pool is usually longer than the list of sites, so the walk ends at
// the shorter of the two.
std::vector<QWidget*> ConsoleMap::siteStops() const {
  std::vector<QWidget*> out;
  for (size_t i = 0; i < _stopSites.size() && i < _siteStops.size(); ++i)
    if (_siteStops[i]->isVisibleTo(_view)) out.push_back(_siteStops[i]);
  return out;
}

// Tells whether a box in the view's coordinates can be seen, by asking the window what lies at its
// centre and four corners. The box is first drawn in by one pixel, so a panel that just touches
// its edge does not count. A point outside the window finds no widget and counts as covered.
bool ConsoleMap::_uncovered(const QRect& box) const {
  QWidget* top = window();
  // A map that is its own window has no sibling that could lie over it.
  if (!top || top == this) return true;
  const QRect in = box.adjusted(1, 1, -1, -1);
  for (const QPoint p : {in.center(), in.topLeft(), in.topRight(), in.bottomLeft(), in.bottomRight()}) {
    // The stops and the view's ring let the pointer through: what takes it there is the view,
    // or what covers it.
    const QWidget* at = top->childAt(_view->mapTo(top, p));
    if (at != _view && !_view->isAncestorOf(at)) return false;
  }
  return true;
}

void ConsoleMap::weighKeyStops() {
  // Hiding stops and handing the focus on send events that lead back here through eventFilter. The
  // flag turns such nested calls away, so the pass in progress is not disturbed.
  if (_weighing) return;
  _weighing = true;
  const bool focusLeft = _weighStops();
  _weighing = false;
  if (!focusLeft) return;
  // The focused site left the view (or was covered, or the layer went off): the nearest stop
  // that shows takes the focus with its ring, and the sites are taken afresh.
  _sitesHeld = false;
  _weighing = true;
  ovGiveKeyboardFocus(_nearestShownStop());
  _weighing = false;
  // The stop that had the focus was left visible by the first pass; now that the focus has moved
  // on, this second one can hide it and choose the sites anew.
  weighKeyStops();
}

// Prefers the map while its middle shows. Otherwise it starts from the widget covering the middle
// and climbs through its parents to the first that holds a stop. The climb ends at the window or
// at a widget that contains the map, since that is no longer the cover.
QWidget* ConsoleMap::_nearestShownStop() const {
  const QPoint mid = _view->rect().center();
  if (_uncovered(QRect(mid - QPoint(2, 2), QSize(5, 5)))) return _view;
  QWidget* top = window();
  for (QWidget* cover = top ? top->childAt(_view->mapTo(top, mid)) : nullptr; cover;
       cover = cover->parentWidget()) {
    if (cover == top || cover->isAncestorOf(_view)) break;
    if (QWidget* first = ovFirstStopWithin(cover)) return first;
  }
  return _view;
}

// Chooses the sites for the pool and places and shows the stops. Returns true when the focused
// stop's site no longer shows; the caller must then move the focus, as that is not done here.
bool ConsoleMap::_weighStops() {
  // The view is a stop while its middle shows.
  const QPoint mid = _view->rect().center();
  ovSetOutOfTabCycle(_view, !_uncovered(QRect(mid - QPoint(2, 2), QSize(5, 5))));

  const bool on = _sites && _console && _console->radarSitesOn() && _controller &&
                  _controller->isReady() && _controller->camera().hasSize();
  // With no sites, the loop at the end hides the stops, or reports the one that still has the
  // focus.
  if (!on) _stopSites.clear();
  // The pool is made on first need and then kept, so panning changes what the stops stand for but
  // creates no widgets.
  if (on && _siteStops.empty()) {
    QList<QWidget*> made;
    for (int i = 0; i < kMaxSiteStops; ++i) {
      auto* stop = new _SiteStop(
          [this, i] {
            // The site is looked up when the key is pressed, since stop i may stand for another
            // site by then; the check covers a list that has become shorter.
            if (size_t(i) < _stopSites.size()) _openSite(_stopSites[size_t(i)], true);
          },
          _view);
      stop->installEventFilter(this);
      _siteStops.push_back(stop);
      made << stop;
    }
    ovTabOrderAfter(_view, made);
  }
  // A site counts while the layer has a mark of some size for it; a mark of size zero is not
  // drawn, so a stop there would ring empty ground.
  const auto marked = [this](const QString& id) -> const RadarSiteMark* {
    if (!_sites) return nullptr;
    for (const RadarSiteMark& m : _sites->marks())
      if (m.site.id == id && m.size() > 0) return &m;
    return nullptr;
  };
  const QRect area = _view->rect();
  // A square centred on the site's projected point. Were the side 40, a site projected to (100.4,
  // 60.6) would round to (100, 61) and get a box starting at (80, 41).
  const auto boxOf = [&](const RadarSite& site) {
    const QPointF at = _controller->camera().project(LatLng{site.lat, site.lon});
    const int side = kSiteStopSide;
    return QRect(int(std::lround(at.x())) - side / 2, int(std::lround(at.y())) - side / 2, side,
                 side);
  };
  // The focused site, while the focus is among the sites.
  std::optional<size_t> focused;
  for (size_t i = 0; i < _siteStops.size() && i < _stopSites.size(); ++i)
    if (_siteStops[i]->hasFocus()) focused = i;
  // Read and cleared in one step, so one rest of the camera renews the sites once. While a focused
  // map is still moving the set holds, and only the boxes follow their sites.
  const bool renew = std::exchange(_renewSites, false);
  if (on && (!_sitesHeld || (renew && focused))) {
    // Taken afresh while the focus is elsewhere, or once the camera came to rest: the nearest
    // the centre first; the focused site keeps its place in the order while it shows.
    std::vector<std::pair<double, const RadarSite*>> near;
    const QPointF centre = QRectF(area).center();
    for (const RadarSiteMark& m : _sites->marks()) {
      if (m.size() <= 0) continue;
      if (!area.contains(boxOf(m.site))) continue;
      // The squared distance sorts the same as the distance itself and saves the root. The stable
      // sort below keeps equally distant sites in the layer's order, so they do not swap between
      // passes.
      const QPointF d = _controller->camera().project(LatLng{m.site.lat, m.site.lon}) - centre;
      near.emplace_back(d.x() * d.x() + d.y() * d.y(), &m.site);
    }
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RadarSite> taken;
    std::optional<RadarSite> kept;
    if (focused) kept = _stopSites[*focused];
    bool keptShows = false;
    for (const auto& [distance, site] : near) {
      if (!_uncovered(boxOf(*site))) continue;
      if (kept && site->id == kept->id) {
        keptShows = true;
        continue;
      }
      // One place is held back for the focused site: were the limit 8, up to 7 others would be
      // taken beside it.
      if (int(taken.size()) < kMaxSiteStops - (kept ? 1 : 0)) taken.push_back(*site);
    }
    // A focused site that no longer shows stays where it is: the focus leaves it below.
    if (!kept || keptShows) {
      if (kept) taken.insert(taken.begin() + std::min(*focused, taken.size()), *kept);
      _stopSites = std::move(taken);
    }
  }
  bool focusLeft = false;
  for (size_t i = 0; i < _siteStops.size(); ++i) {
    _SiteStop* stop = _siteStops[i];
    bool inView = false;
    bool shows = false;
    if (i < _stopSites.size()) {
      const RadarSite& site = _stopSites[i];
      const QRect box = boxOf(site);
      // The whole box must lie within the view, so a stop's ring is not cut off at the map's edge.
      // Stops beyond the list of sites skip this part and stay hidden.
      inView = marked(site.id) && area.contains(box);
      shows = inView && _uncovered(box);
      stop->setGeometry(box);
      // Told to assistive technology only when it changes: the map weighs its stops at every
      // frame of a pan.
      const QString name = site.id + QStringLiteral(" radar site, ") + site.name;
      if (stop->accessibleName() != name) stop->setAccessibleName(name);
    }
    // The focused stop keeps the focus while its site shows (a layer opened over it takes the
    // focus itself); once it left the view or went under a cover, the focus goes to the nearest
    // stop that shows before the stop hides.
    if (stop->hasFocus() && !shows)
      focusLeft = true;
    else if (!stop->hasFocus())
      stop->setVisible(shows);
  }
  return focusLeft;
}

// Installs this object as event filter on the widgets that may cover the map. The old filters come
// off first, since after a move to another parent they would report widgets that no longer matter;
// entries already destroyed read as null and are skipped.
void ConsoleMap::_watchCovers() {
  for (const QPointer<QWidget>& w : std::as_const(_coverWatch))
    if (w) w->removeEventFilter(this);
  _coverWatch.clear();
  // What stands over the map moves or shows as a sheet rises or a card opens: the map's
  // siblings, and the window's own children (a search's dropdown).
  QList<QWidget*> watched;
  if (QWidget* parent = parentWidget()) {
    // The parent itself is watched as well, because it reports children added later.
    watched << parent;
    for (QObject* o : parent->children())
      if (o != this && o->isWidgetType()) watched << static_cast<QWidget*>(o);
  }
  // Skipped when the window is the map or its parent, which has been dealt with above. A child of
  // the window that contains the map cannot cover it and is left out.
  if (QWidget* top = window(); top && top != this && top != parentWidget()) {
    watched << top;
    for (QObject* o : top->children())
      if (o->isWidgetType() && !static_cast<QWidget*>(o)->isAncestorOf(this))
        watched << static_cast<QWidget*>(o);
  }
  for (QWidget* w : watched) {
    w->installEventFilter(this);
    _coverWatch << w;
  }
}

// A new parent or a new showing may put other widgets round the map, so the watch list is rebuilt
// before the stops are weighed against it.
bool ConsoleMap::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
      _watchCovers();
      weighKeyStops();
      break;
    default:
      break;
  }
  return QWidget::event(e);
}

// Listens without consuming: it returns false, so the watched widgets still get their events.
bool ConsoleMap::eventFilter(QObject* watched, QEvent* e) {
  const auto isStop = [this](const QObject* o) {
    return std::find(_siteStops.begin(), _siteStops.end(), o) != _siteStops.end();
  };
  switch (e->type()) {
    case QEvent::FocusIn:
      // The set and its order hold while the focus is among the sites.
      if (isStop(watched)) _sitesHeld = true;
      break;
    case QEvent::FocusOut:
      // Qt has already named the new focus widget when this event arrives, so going from one site
      // to the next keeps the set held, and leaving the sites releases it.
      if (isStop(watched) && !isStop(QApplication::focusWidget())) {
        _sitesHeld = false;
        weighKeyStops();
      }
      break;
    case QEvent::ChildAdded:
      if (watched == parentWidget() || watched == window())
        if (QObject* child = static_cast<QChildEvent*>(e)->child(); child && child->isWidgetType()) {
          child->installEventFilter(this);
          // Entries of destroyed widgets are cleared out before adding, so the list does not grow
          // as short-lived popups come and go.
          _coverWatch.removeAll(nullptr);
          _coverWatch << static_cast<QWidget*>(child);
        }
      break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
      // The stops are left out because weighing moves, shows and hides them itself. Whatever else
      // is watched, the view included, may have changed which sites can be seen.
      if (!isStop(watched) && watched != this) weighKeyStops();
      break;
    default:
      break;
  }
  return false;
}
