// The radar map's view over the recorded backend: the layer stack it fills, the tap rule,
// hover, the queued camera changes and the position mark; with grabs of Iowa's alerts.
#include "screens/radar_map/console_map.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/endpoints.h"
#include "core/prefs.h"
#include "data/device_location.h"
#include "data/serial_gps.h"
#include "fixture_folder.h"
#include "fixture_server.h"
#include "screens/radar_map/layers/outlook_layer.h"
#include "screens/radar_map/layers/station_layer.h"
#include "screens/radar_map/widgets/radar_transport.h"
#include "state/map_follow.h"
#include "state/radar_console.h"
#include "support/fake_clock.h"
#include "support/port_settings.h"
#include "support/pty_serial_ports.h"
#include "support/recorded_world.h"
#include "support/run_task.h"
#include "theme/colors.h"
#include "theme/record_colors.h"
#include "theme/significance.h"
#include "widgets/screen.h"
#include "widgets/time_texts.h"

using namespace std::chrono_literals;

namespace {

// Builds an alert with one ring of four corners, `half` degrees each way from the middle, without
// repeating the first corner at the end. `square(1, "A", 40, -98, 2)` covers latitude 38 to 42 and
// longitude -100 to -96. Fields not set here keep their defaults, so tests tell alerts apart by
// id.
OvAlert square(long long id, const char* significance, double lat, double lon, double half) {
  OvAlert a;
  a.id = id;
  a.significance = QString::fromLatin1(significance);
  a.rings = {{{lat - half, lon - half},
              {lat - half, lon + half},
              {lat + half, lon + half},
              {lat + half, lon - half}}};
  return a;
}

// Delivers the event directly to the widget, so its handler has run by the time this returns;
// anything the handler defers still needs the event loop. A release reports no buttons held, as Qt
// does once the button is up.
void sendMouse(QWidget* w, QEvent::Type type, QPointF pos) {
  QMouseEvent event(type, pos, w->mapToGlobal(pos), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(w, &event);
}

// The recorded world on loopback, as the API and basemap addresses while it lives.
class ConsoleMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The preferences and the endpoint addresses are process-wide, so they are put in place before
    // the console is built. The server has to be listening before the endpoints can point at it.
    OvPrefs::setInstance(&prefs);
    ASSERT_TRUE(server.listen());
    ASSERT_GT(ovLoadRecordedWorld(server), 0);
    ovPointEndpointsAt(server);
    console = std::make_unique<RadarConsole>(clock);
    follow = std::make_unique<MapFollow>(&device);
  }
  void TearDown() override {
    // The map goes first because it was given raw pointers to the console, the controller and the
    // follow object. The globals are cleared last, before the fixture's own `prefs` and `server`
    // are destroyed.
    map.reset();
    console->dispose();
    OvEndpoints::setCurrent(OvEndpoints());
    OvPrefs::setInstance(nullptr);
  }
  // A shown map over `centre`, laid out at 1280 x 860 and drawn once.
  void makeMap(LatLng centre = {39.5, -98.35}, double zoom = 4.2) {
    map = std::make_unique<ConsoleMap>(console.get(), &controller, follow.get(), centre, zoom,
                                       mapkit::Insets{48, 48, 48, 96},
                                       mapkit::Insets{60, 60, 436, 60}, true);
    map->resize(1280, 860);
    map->show();
    // The camera is usable once the controller is ready, which is what lets the tests project
    // points straight after this call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isReady(); }, 5000));
  }
  // Runs the queued syncs and camera changes.
  void settle() {
    // Work done in one pass may queue more, such as a sync that queues a camera change, so several
    // passes are run. This does not wait for network replies or for timers that are not yet due;
    // those need `qWaitFor`, or an advance of the fake clock.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  QImage grab() {
    // The image has the view's size in logical pixels and a pixel ratio of 1, so a point from
    // `camera().project()` can be used directly as a pixel coordinate. Painting the view alone
    // keeps sibling widgets out of the picture.
    QImage image(map->view()->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    map->view()->paintMap(painter);
    return image;
  }
  bool tilesSettled() const {
    // Layers of other kinds are skipped by the cast. If the stack holds no tile layer at all, the
    // answer rests on `basemapReady()`.
    for (const auto& layer : map->view()->layers())
      if (auto* tiles = dynamic_cast<mapkit::VectorTileLayer*>(layer.get()))
        if (!tiles->isSettled()) return false;
    return map->basemapReady();
  }

  // Declaration order matters: members are destroyed in reverse, so the map goes before the
  // controller, console and follow object it points to, and `device` goes before the receiver,
  // settings and clock it was built on.
  OvMemoryPrefs prefs;
  OvFakeClock clock;
  FixtureServer server;
  QTemporaryDir dir;
  OvPtySerialPorts ports;
  OvSerialGps receiver{ports, clock};
  PortSettings settings;
  OvDeviceLocation device{receiver, settings, clock};
  std::unique_ptr<RadarConsole> console;
  std::unique_ptr<MapFollow> follow;
  mapkit::MapController controller;
  std::unique_ptr<ConsoleMap> map;
};

TEST_F(ConsoleMapTest, TheStackFollowsTheSwitches) {
  makeMap();
  console->setAlerts({square(1, "W", 40, -98, 1)});
  console->notifyListeners();
  settle();
  const auto keys = [&] {
    QStringList out;
    for (const auto& layer : map->view()->layers()) out << layer->key();
    return out;
  };
  // Keys are listed from the bottom of the stack upwards, so this fixes the drawing order as well
  // as the contents.
  EXPECT_EQ(keys(), (QStringList{"basemap/ground", "n0q", "basemap/roads", "basemap/labels",
                                 "alerts", "position/accuracy", "position/mark"}));
  EXPECT_EQ(map->polygonLayer()->polygons().size(), 1u);
  // The address is kept to compare after the switches change: a rebuilt layer could have the same
  // key but would be another object.
  const auto* ground = map->view()->layer("basemap/ground");

  console->setRadarOn(false);
  console->setBordersOn(false);
  console->notifyListeners();
  settle();
  // The "alerts" layer is gone too, although the test did not clear its alert; the two switches
  // between them remove it as well as the radar and the roads.
  EXPECT_EQ(keys(), (QStringList{"basemap/ground", "basemap/labels", "position/accuracy",
                                 "position/mark"}))
      << "no radar or roads; labels";
  EXPECT_EQ(map->view()->layer("basemap/ground"), ground) << "kept by key";
}

// Rebuilds that change nothing (another feed's notification) hand in the layers the map
// holds: the cells, reports, stations and outlook stay drawn through any number of them.
TEST_F(ConsoleMapTest, MarksStayDrawnThroughRebuildsThatChangeNothing) {
  makeMap({41.8, -93.6}, 6.3);
  // Without the radar layer, no radar tiles take part in the pixel comparisons below.
  console->setRadarOn(false);
  console->toggleStorms();
  console->toggleLsr();
  console->toggleStations();
  console->toggleOutlook();
  // The view's refresh is timed on the fake clock, so waiting in real time would not start it. The
  // wait that follows covers the replies from the loopback server.
  clock.advance(400ms);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle();
        return !console->storms()->scan().cells.empty() &&
               !console->stations()->stations().empty() && !console->lsr()->drawn().empty() &&
               !console->outlooks()->areas().empty();
      },
      10000));
  // Everything has to be at rest before the reference picture is taken, as a tile arriving later
  // would change the pixels with no fault in the marks.
  settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tilesSettled(); }, 5000));
  settle();
  // Looks at what each layer contains, not just whether it is present, since a layer can survive a
  // rebuild and come out empty. A missing layer casts to null and drops out of the list, so a
  // failure shows which name was lost.
  const auto holding = [&] {
    QStringList out;
    const auto* cells = dynamic_cast<mapkit::PolygonLayer*>(map->view()->layer("storms/cells"));
    const auto* reports = dynamic_cast<mapkit::MarkerLayer*>(map->view()->layer("lsr/markers"));
    const auto* stations = dynamic_cast<StationLayer*>(map->view()->layer("stations"));
    const auto* outlook = dynamic_cast<OutlookLayer*>(map->view()->layer("outlook"));
    if (cells && !cells->polygons().empty()) out << "cells";
    if (reports && !reports->markers().empty()) out << "reports";
    if (stations && !stations->groups().empty()) out << "stations";
    if (outlook && !outlook->areas().empty()) out << "outlook";
    return out;
  };
  const QStringList all{"cells", "reports", "stations", "outlook"};
  ASSERT_EQ(holding(), all);
  const QImage marked = grab();
  // Raw addresses are recorded because keys alone could not tell a kept layer from a new one under
  // the same key.
  std::vector<const mapkit::Layer*> layers;
  for (const auto& layer : map->view()->layers()) layers.push_back(layer.get());
  for (int i = 0; i < 3; ++i) {
    // Nothing has changed in the console, so this forces a rebuild whose result should be the same
    // objects, the same contents and the same pixels.
    console->notifyListeners();
    settle();
    std::vector<const mapkit::Layer*> now;
    for (const auto& layer : map->view()->layers()) now.push_back(layer.get());
    EXPECT_EQ(now, layers) << "the same layers, kept";
    EXPECT_EQ(holding(), all) << "rebuild " << i;
    EXPECT_EQ(grab(), marked) << "rebuild " << i;
  }
}

TEST_F(ConsoleMapTest, FieldsLieUnderTheRadarWhichIsLiveTilesCompanionsOrTheLoop) {
  makeMap();
  // Settles before reading, so each call sees the stack after the pending rebuild. Basemap and
  // position layers are left out, as their place is tested elsewhere.
  const auto keys = [&] {
    settle();
    QStringList out;
    for (const auto& layer : map->view()->layers())
      if (!layer->key().startsWith("basemap/") && !layer->key().startsWith("position/"))
        out << layer->key();
    return out;
  };
  // Gust is switched on first, yet temperature is expected at the bottom: the order of the fields
  // does not follow the order of the switches.
  console->toggleGust();
  console->toggleTemperature();
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->obsFields()->manifestAnswered(); }, 5000));
  EXPECT_EQ(keys(), (QStringList{"obsfield/temperature/world", "obsfield/temperature",
                                 "obsfield/gust/world", "obsfield/gust", "n0q", "alerts"}))
      << "temperature lowest, each underlay below its field";
  console->toggleGust();
  console->toggleTemperature();

  RadarProduct site;
  site.slug = "n0b";
  site.shape = RadarShape::site;
  site.network = "NEXRAD";
  console->replaceProduct(site);
  console->setSite(RadarSite{"KTLX", "Twin Lakes", 35.33, -97.28, "NEXRAD", "OK"});
  // The companion's key is expected first, which puts it below the primary site, so where the two
  // overlap the primary is the one seen.
  console->setCompanions({RadarSite{"KFDR", "Frederick", 34.36, -98.98, "NEXRAD", "OK"}});
  console->notifyListeners();
  EXPECT_EQ(keys(), (QStringList{"n0b/KFDR", "n0b/KTLX", "alerts"})) << "the primary on top";

  console->setCompanions({});
  std::vector<RadarScanTime> scans = console->scans();
  // The stamps are five minutes apart, zero-padded to two digits: `i = 1` gives 202405011205 and
  // `i = 4` gives 202405011220. The layer keys carry these stamps, not the instants, which here
  // are just one minute apart.
  for (int i = 0; i < 5; ++i)
    scans.push_back(
        RadarScanTime{QStringLiteral("2024050112%1").arg(i * 5, 2, 10, QLatin1Char('0')),
                      OvInstant(std::chrono::minutes(i))});
  console->setScans(scans);
  console->syncLoop();
  console->engageLoop();
  ASSERT_TRUE(console->loop()->isOpen());
  // The loop mounts its frames on the fake clock; one second is enough for all five, which with
  // "alerts" make the six keys expected below.
  clock.advance(1s);
  const QStringList loop = keys();
  ASSERT_EQ(loop.size(), 6);
  EXPECT_EQ(loop.front(), "radar-loop/n0b/KTLX@202405011200");
  // Every frame stays in the stack and the shown one is picked by opacity: the newest is at 0.88
  // and the oldest at 0. Changing frame therefore needs no layer to be added or removed.
  EXPECT_EQ(map->view()->layer("radar-loop/n0b/KTLX@202405011220")->opacity(), 0.88);
  EXPECT_EQ(map->view()->layer("radar-loop/n0b/KTLX@202405011200")->opacity(), 0.0);
}

TEST_F(ConsoleMapTest, PolygonsDrawSelectedLastAndHighlighted) {
  makeMap();
  OvAlert big = square(1, "A", 40, -98, 2);
  OvAlert small = square(2, "W", 40, -98, 0.5);
  OvAlert bad = square(3, "W", 40, -98, 0.5);
  bad.rings.push_back({{40, -98}, {41, -98}});  // two points: never drawn
  console->setAlerts({small, big, bad});
  // `painted()` puts the larger area first, so index 0 is the 4° square and not the 1° squares.
  // Left alone it would lie at the bottom, which makes its move to the end visible once it is
  // selected.
  console->openAlert(console->painted()[0]);  // the big one, drawn first by area
  settle();
  const auto& polygons = map->polygonLayer()->polygons();
  // Three polygons for three alerts: the malformed second ring of `bad` adds none, and its good
  // first ring is still drawn.
  ASSERT_EQ(polygons.size(), 3u);
  const QColor ink = OvSignificance::inkFor(ovAlertColor(big));
  // `rgb()` leaves out the alpha, so this compares the colour alone; opacity is checked apart from
  // it.
  EXPECT_EQ(polygons.back().border.color.rgb(), ink.rgb()) << "selected on top";
  EXPECT_EQ(polygons.back().border.width, 3);
  EXPECT_NEAR(polygons.back().fill.alphaF(), 0.34, 0.01);
  // An unselected polygon is thinner and fainter: 2 px against 3, and a fill of 0.2 against 0.34.
  EXPECT_EQ(polygons[0].border.width, 2);
  EXPECT_NEAR(polygons[0].fill.alphaF(), 0.2, 0.01);
  EXPECT_NEAR(polygons[0].border.color.alphaF(), 0.85, 0.01);
}

TEST_F(ConsoleMapTest, TheTapRule) {
  makeMap({40, -98}, 6);
  console->setAlerts({square(1, "A", 40, -98, 2), square(2, "W", 40, -98, 0.5)});
  // The points cover the three cases. 40 lies in both squares; 41.5 is inside the big one, which
  // reaches 42, but past the small one, which ends at 40.5; 45, -90 is outside both.
  const QPointF both = controller.camera().project(LatLng{40, -98});
  const QPointF one = controller.camera().project(LatLng{41.5, -98});
  const QPointF none = controller.camera().project(LatLng{45, -90});

  // The handler is called directly, so there is no double-click delay and the results can be read
  // at once. With two alerts under the point, neither is opened and both are offered.
  map->_onTap(both);
  EXPECT_EQ(console->picks().size(), 2u);
  EXPECT_EQ(console->pickAt(), both) << "picker at the tap";

  // A single hit opens its alert straight away and also closes the picker left by the previous
  // tap.
  map->_onTap(one);
  ASSERT_TRUE(console->selected());
  EXPECT_EQ(console->selected()->id, 1);
  EXPECT_TRUE(console->picks().empty());

  // A station and a storm are set before the empty tap, so that one tap has to clear more than the
  // alert.
  OvStation station;
  console->showStation(station);
  console->setStormId(4);
  map->_onTap(none);
  EXPECT_FALSE(console->selected() || console->station() || console->stormId() ||
               console->detailOpen())
      << "all cleared";
}

TEST_F(ConsoleMapTest, ADoubleClickZoomRunsNoTapRule) {
  makeMap({40, -98}, 6);
  console->setAlerts({square(2, "W", 40, -98, 0.5)});
  const QPointF at = controller.camera().project(LatLng{40, -98});
  const double zoomBefore = controller.camera().zoom();
  QWidget* view = map->view();
  // This is the sequence Qt sends for a double click: the second press arrives as
  // `MouseButtonDblClick`, not as another press.
  sendMouse(view, QEvent::MouseButtonPress, at);
  sendMouse(view, QEvent::MouseButtonRelease, at);
  sendMouse(view, QEvent::MouseButtonDblClick, at);
  sendMouse(view, QEvent::MouseButtonRelease, at);
  // Until the zoom has come to rest: a click while it runs would stop it short, and a slow
  // machine sees that often.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::abs(controller.camera().zoom() - (zoomBefore + 1)) < 1e-9; }));
  // Waits past the time at which a postponed single tap would have run, so an empty selection
  // means it was cancelled and not merely late.
  QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
  EXPECT_FALSE(console->selected());

  // A single click opens the alert once the double-click time has passed.
  const QPointF again = controller.camera().project(LatLng{40, -98});
  // The point was projected afresh because the zoom changed the camera; the earlier pixel need not
  // lie on the same place.
  sendMouse(view, QEvent::MouseButtonPress, again);
  sendMouse(view, QEvent::MouseButtonRelease, again);
  EXPECT_TRUE(QTest::qWaitFor([&] { return console->selected().has_value(); }));
}

TEST_F(ConsoleMapTest, HoverReportsTheTopAlertOnce) {
  makeMap({40, -98}, 6);
  console->setAlerts({square(1, "A", 40, -98, 2), square(2, "W", 40, -98, 0.5)});
  int notified = 0;
  // Connected after the alerts are set, so the count covers the hover calls alone.
  QObject::connect(console.get(), &OvNotifier::changed, [&] { ++notified; });
  const QPointF at = controller.camera().project(LatLng{40, -98});
  map->_onHover(at);
  // One pixel further on the same alert is still on top, so this call must not notify again.
  // Otherwise each mouse move would set off a rebuild.
  map->_onHover(at + QPointF(1, 0));
  EXPECT_EQ(console->hovered(), 2);
  EXPECT_EQ(notified, 1);
  // The view's corner is outside both squares, so the hover is cleared.
  map->_onHover(QPointF(2, 2));
  EXPECT_FALSE(console->hovered());
}

TEST_F(ConsoleMapTest, QueuedCameraChanges) {
  makeMap();
  // Both in one frame: the move runs, then the fit, which decides.
  console->showOnMap(LatLng{35, -97});
  // The fit's target is far enough from the move's to tell which one decided: latitude 41.5
  // against 35. The alert is 0.4° wide, hence the close zoom expected below.
  console->openAlert(square(1, "W", 41.5, -93.5, 0.2));
  settle();
  EXPECT_FALSE(console->pendingMove() || console->pendingFit()) << "taken at the rebuild";
  EXPECT_TRUE(map->placed());
  const LatLng centre = controller.camera().centre();
  EXPECT_GT(centre.latitude, 40);
  EXPECT_GT(controller.camera().zoom(), 9);

  // Placed: the opening focus is ignored.
  console->setFocus(OvFocus{QStringLiteral("alerts"), {-125, 24, -66, 50}});
  // Fitting this box, 59° wide, would pull the zoom far below 9, so a zoom still above 9 shows
  // that the focus was not applied.
  console->notifyListeners();
  settle();
  EXPECT_GT(controller.camera().zoom(), 9);
}

TEST_F(ConsoleMapTest, TheOpeningFocusFitsOnceAndNotForADroppedScreen) {
  // The focus is set before the map exists and the map starts elsewhere, at 10, 10 and zoom 2, so
  // the fit has to move it. The box runs west, south, east, north, and its middle longitude is
  // (-125 - 66) / 2 = -95.5.
  console->setFocus(OvFocus{QStringLiteral("alerts"), {-125, 24, -66, 50}});
  makeMap({10, 10}, 2);
  settle();
  const mapkit::Camera fitted = controller.camera();
  EXPECT_LE(fitted.zoom(), 10);
  EXPECT_GT(fitted.zoom(), 3);
  EXPECT_NEAR(fitted.centre().longitude, -95.5, 3);

  // A window still settling its size: the focus is fitted again to the new size, until a
  // gesture moves the map.
  map->resize(1280, 300);
  settle();
  const double small = controller.camera().zoom();
  EXPECT_LT(small, fitted.zoom());
  // Back at the old height the old zoom returns, so each fit is worked out from the focus and the
  // size, with no drift from the fit before.
  map->resize(1280, 860);
  settle();
  EXPECT_NEAR(controller.camera().zoom(), fitted.zoom(), 1e-6);
  // Stands in for the gesture. From here the zoom stays one above the fitted value, even at the
  // height that gave a smaller fit before.
  controller.zoomBy(1);
  settle();
  map->resize(1280, 300);
  settle();
  EXPECT_NEAR(controller.camera().zoom(), fitted.zoom() + 1, 1e-6) << "moved: no new fit";
  map->resize(1280, 860);
  settle();

  // A change scheduled for a view whose screen the root let go of is dropped.
  auto* screen = new OvScreen;
  map->setParent(screen);
  // As a child of the screen the map now belongs to it, so the smart pointer must let go or the
  // map would be deleted twice.
  ConsoleMap* held = map.release();
  console->showOnMap(LatLng{35, -97});
  // The sync takes the move and queues it; the screen is dropped before the event loop runs. Had
  // the move gone through, the centre would be 35, -97.
  held->sync();
  screen->drop();
  settle();
  EXPECT_EQ(controller.camera().centre(), fitted.centre());
}

TEST_F(ConsoleMapTest, ThePositionMarkAndItsAccuracy) {
  makeMap({41.11, -95.2}, 10);
  // Without a position both layers are in the stack but empty.
  EXPECT_TRUE(map->accuracyLayer()->circles().empty());
  EXPECT_TRUE(map->positionLayer()->markers().empty());

  OvPtyGps gps(dir.filePath("ttyGPS0"));
  QCoro::waitFor(receiver.use(gps.port()));
  // HDOP 500: 2,500 m; moving east at 10 knots.
  ASSERT_TRUE(gps.write(nmea("GPGGA,120000,4106.600,N,09512.000,W,1,08,500.0,300.0,M,,,,")));
  // The sentences give degrees and minutes run together: 4106.600 is 41° 6.6', or 41.11, and
  // 09512.000 W is -95.2, the point the map was opened over. The heading comes from this second
  // sentence.
  ASSERT_TRUE(gps.write(nmea("GPRMC,120000,A,4106.600,N,09512.000,W,10.0,90.0,010524,,")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return device.headingDeg().has_value(); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !map->accuracyLayer()->circles().empty(); }, 5000));
  // The circle is expected at 1500 for an accuracy of 2,500 m, so the drawn radius is held to a
  // limit. Its unit is metres, so it scales with the map and not with the screen.
  EXPECT_EQ(map->accuracyLayer()->circles()[0].radius, 1500);
  EXPECT_EQ(map->accuracyLayer()->circles()[0].unit, mapkit::Circle::Unit::Metres);
  ASSERT_EQ(map->positionLayer()->markers().size(), 1u);
  EXPECT_EQ(map->positionLayer()->markers()[0].label, "Your location");

  // Accuracy 0: the mark alone.
  ASSERT_TRUE(gps.write(nmea("GPGGA,120001,4106.600,N,09512.000,W,1,08,0.0,300.0,M,,,,")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return map->accuracyLayer()->circles().empty(); }, 5000));
  EXPECT_EQ(map->positionLayer()->markers().size(), 1u);
}

TEST(PositionPainter, TheHeadingPointsTheTriangle) {
  // The image starts fully transparent, so the alpha of a pixel tells whether the painter touched
  // it.
  const auto paint = [](std::optional<double> heading) {
    QImage image(30, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    _PositionPainter(DevicePositionMark{heading}).paint(p, QSizeF(30, 30));
    return image;
  };
  const QImage east = paint(90);
  const QImage none = paint(std::nullopt);
  // The middle is 15, 15. Pixel 26, 15 lies 11 px to the right, where a heading of 90 points, and
  // 15, 3 lies 12 px above, where a heading of 0 would.
  EXPECT_GT(qAlpha(east.pixel(26, 15)), 200) << "the pointer reaches east";
  EXPECT_EQ(qAlpha(east.pixel(15, 3)), 0) << "not north";
  EXPECT_EQ(qAlpha(none.pixel(26, 15)), 0) << "no heading: the discs alone";
  EXPECT_GT(qAlpha(none.pixel(15, 15)), 200);
  EXPECT_TRUE(_PositionPainter(DevicePositionMark{90}).shouldRepaint(
      _PositionPainter(DevicePositionMark{80})));
  EXPECT_FALSE(_PositionPainter(DevicePositionMark{90}).shouldRepaint(
      _PositionPainter(DevicePositionMark{90})));
}

// The Iowa warnings of 21 May 2024 over the recorded basemap, then with one hovered.
TEST_F(ConsoleMapTest, GrabsIowa) {
  makeMap({41.8, -93.6}, 6.3);
  // The first camera report refreshes the alerts of the view 400 ms later.
  clock.advance(400ms);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !console->painted().empty(); }, 5000));
  settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return map->basemapReady(); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return tilesSettled(); }, 5000));
  settle();
  QImage plain = grab();
  ASSERT_TRUE(plain.save(QStringLiteral(ORVANTA_BINARY_DIR "/map-iowa.png")));

  // Hover a warning at the middle of its outline, where it is the top polygon: its border
  // turns 3 px and opaque.
  std::optional<OvAlert> found;
  LatLng inside;
  // Goes from the last painted alert, the topmost, downwards. The mean of the corners can fall
  // outside a bent outline or under another polygon, so an alert is accepted when the front pick
  // at that point is the alert itself.
  for (auto it = console->painted().rbegin(); it != console->painted().rend() && !found; ++it) {
    const OvRing& ring = it->rings.front();
    double latSum = 0, lonSum = 0;
    for (const LatLng& p : ring) latSum += p.latitude, lonSum += p.longitude;
    inside = {latSum / double(ring.size()), lonSum / double(ring.size())};
    const auto picks = console->picksAt(controller.camera(), controller.camera().project(inside));
    if (!picks.empty() && std::get<AlertPick>(picks.front()).alert.id == it->id) found = *it;
  }
  ASSERT_TRUE(found);
  const OvAlert target = *found;
  map->_onHover(controller.camera().project(inside));
  ASSERT_EQ(console->hovered(), target.id);
  settle();
  QImage hovered = grab();
  ASSERT_TRUE(hovered.save(QStringLiteral(ORVANTA_BINARY_DIR "/map-iowa-hover.png")));

  // Along the row through the middle, walk west from inside the polygon to its border and
  // measure the opaque ink run there.
  const QColor ink = OvSignificance::inkFor(ovAlertColor(target));
  // Adds up the differences of the three channels: 10 off in each gives 30 and matches, 14 off in
  // each gives 42 and does not. This leaves some room for blending at the edges while keeping the
  // fainter border apart.
  const auto close = [&](QRgb c) {
    return std::abs(qRed(c) - ink.red()) + std::abs(qGreen(c) - ink.green()) +
               std::abs(qBlue(c) - ink.blue()) <
           40;
  };
  // Both loops stop at the left edge of the image. The point is projected with the current camera,
  // so the camera must stay put between the two grabs for their runs to be comparable.
  const auto run = [&](const QImage& image) {
    const QPointF mid = controller.camera().project(inside);
    const int y = int(mid.y());
    int x = int(mid.x());
    while (x > 0 && !close(image.pixel(x, y))) --x;
    int width = 0;
    while (x > 0 && close(image.pixel(x, y))) --x, ++width;
    return width;
  };
  const int hoveredRun = run(hovered);
  // A 3 px border crossed along a row can measure 4 px where it slants. The plain border, 2 px and
  // partly transparent, has to give a shorter run.
  EXPECT_GE(hoveredRun, 3);
  EXPECT_LE(hoveredRun, 4);
  EXPECT_LT(run(plain), hoveredRun);
}

}  // namespace

// The loop open on the recorded world's mosaic, with its transport under the map.
TEST_F(ConsoleMapTest, GrabsTheOpenLoop) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  map = std::make_unique<ConsoleMap>(console.get(), &controller, follow.get(),
                                     LatLng{37.0, -96.5}, 5.2, mapkit::Insets{48, 48, 48, 96},
                                     mapkit::Insets{60, 60, 436, 60}, true);
  auto* transport = new RadarTransport(console.get(), false);
  column->addWidget(map.get(), 1);
  column->addWidget(transport);
  window.resize(1280, 860);
  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isReady(); }, 5000));
  EXPECT_EQ(transport->clockText(), "Now");

  // Twelve frames five minutes apart span 11 × 5 = 55 minutes, which gives the text below, and the
  // newest has index 11.
  ovRunTask(console->loadCatalog());
  ASSERT_EQ(console->radarFrames().size(), 12u);
  EXPECT_TRUE(console->transportShown());
  settle();
  EXPECT_EQ(transport->spanText(), "LAST 55 MIN") << "closed: the span";
  EXPECT_EQ(transport->slider()->value(), 11) << "closed: at the newest";
  // The first click both opens the loop and starts it; later clicks on the same button pause it.
  transport->playButton()->click();
  ASSERT_TRUE(console->loop()->isOpen());
  EXPECT_TRUE(console->loop()->playing());
  EXPECT_EQ(transport->playButton()->accessibleName(), "Pause the radar loop");
  transport->refresh();
  EXPECT_TRUE(transport->spanText().startsWith("LOADING ")) << transport->spanText().toStdString();
  EXPECT_TRUE(transport->spanText().endsWith("/12…"));
  // Mounting is paced by the fake clock, one step for each of the 12 frames. Loading them takes
  // real time from the server, hence the wait after it.
  clock.advance(RadarLoop::kMountEvery * 12);
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->loop()->status().loaded == 12; }, 20000));
  transport->playButton()->click();
  EXPECT_FALSE(console->loop()->playing());
  // The loop is paused first, so playback cannot move on from the frame chosen here before it is
  // checked.
  transport->slider()->setValue(3);
  EXPECT_EQ(console->loop()->index(), 3);
  transport->refresh();
  EXPECT_EQ(transport->clockText(), clockZ(console->loop()->frames()[3].time));
  EXPECT_EQ(transport->spanText(), "LAST 55 MIN");
  ASSERT_TRUE(QTest::qWaitFor([&] { return map->basemapReady() && tilesSettled(); }, 5000));
  settle();

  // Radar colours over the plains: the shown frame's mosaic is drawn, the others are not.
  QImage image = grab();
  // Samples one pixel in 16 and counts strong, bright colours. 200 samples stand for roughly 3,200
  // pixels, more than a few coloured marks would give.
  int echoes = 0;
  for (int y = 0; y < image.height(); y += 4)
    for (int x = 0; x < image.width(); x += 4) {
      const QColor c = image.pixelColor(x, y);
      if (c.saturation() > 150 && c.value() > 120) ++echoes;
    }
  EXPECT_GT(echoes, 200);
  ASSERT_TRUE(window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/loop-open.png")));
  // The layout made the map a child of `window`, so it is deleted here, which detaches it, before
  // `window` is destroyed and deletes its remaining children.
  map.reset();
}

// The recorded land is cut at ±180°; a cut drawn as an edge across the world once painted the
// seas at those latitudes as land.
TEST_F(ConsoleMapTest, TheWholeWorldKeepsItsSeasAtTheDateLineLatitudes) {
  makeMap({50, -100}, 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return map->basemapReady(); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return tilesSettled(); }, 5000));
  settle();
  const QImage image = grab();
  image.save(QStringLiteral(ORVANTA_BINARY_DIR "/map-world.png"));
  const auto at = [&](LatLng p) {
    return QColor(image.pixel(controller.camera().project(p).toPoint())).rgb();
  };
  // The reference colour is read from the picture itself, at a place away from the cut latitudes,
  // so the test does not depend on the palette.
  const QRgb sea = at({20, -140});  // mid-Pacific
  EXPECT_EQ(at({67, -2}), sea) << "Norwegian Sea, between the cut latitudes";
  EXPECT_EQ(at({-16.5, -150}), sea) << "South Pacific, at Fiji's cut";
  // Land has to differ from the sea, or the two matches above would also hold on a map painted in
  // one colour.
  ASSERT_NE(at({62, 100}), sea) << "Siberia";
  EXPECT_NE(at({66, -174}), sea) << "Chukotka, east of the cut";
}
