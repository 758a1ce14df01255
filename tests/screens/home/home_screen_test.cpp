// The home screen offscreen over the recorded world (weather, alerts, basemap and radar
// tiles from the fixture backend, flashes from the test broker) with the real consoles and
// the fake clock: both layouts and their geometry, the empty states, the place menu and
// sheet, the radar panel's tiles and chips; grabs saved as PNG in the build folder.
#include "screens/home/home_screen.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include "core/prefs.h"
#include "core/spawn.h"
#include "data/device_location.h"
#include "data/radar_catalog.h"
#include "data/serial_gps.h"
#include "data/settings.h"
#include "data/tile_fetcher.h"
#include "fixture_server.h"
#include "mapkit/map_view.h"
#include "mapkit/raster_tile_layer.h"
#include "mapkit/vector_tile_layer.h"
#include "screens/home/alert_banner.h"
#include "screens/home/conditions_block.h"
#include "screens/home/home_lightning_panel.h"
#include "screens/home/home_radar_panel.h"
#include "screens/home/metrics_grid.h"
#include "screens/home/place_picker.h"
#include "screens/radar_map/layers/radar_tiles.h"
#include "state/alerts_console.h"
#include "state/conditions_console.h"
#include "state/home_console.h"
#include "state/lightning_console.h"
#include "state/radar_console.h"
#include "support/alerts_support.h"
#include "support/fake_clock.h"
#include "support/lightning_broker.h"
#include "support/program_screen.h"
#include "support/pty_serial_ports.h"
#include "support/recorded_world.h"
#include "support/run_task.h"
#include "support/saved_places.h"
#include "support/test_broker.h"
#include "support/test_publisher.h"
#include "theme/significance.h"
#include "theme/theme.h"
#include "widgets/add_location_dialog.h"
#include "widgets/drawer.h"
#include "widgets/nav_scaffold.h"
#include "widgets/navigator.h"
#include "widgets/place_ring.h"
#include "widgets/rail.h"

using namespace std::chrono_literals;

namespace {

void settle() {
  for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

QRect in(const QWidget* w, const QWidget* ancestor) {
  return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size());
}

void click(QWidget* w, QPoint at = {-1, -1}) {
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w, Qt::LeftButton, {}, at.x() < 0 ? w->rect().center() : at);
  settle();
}

SavedLocation moore() {
  SavedLocation p;
  p.id = 4542367;
  p.name = QStringLiteral("Moore");
  p.displayName = QStringLiteral("Moore, Oklahoma");
  p.position = LatLng{35.34, -97.49};
  p.state = QStringLiteral("OK");
  return p;
}

// The recorded world's weather as it answers at Norman, held back `delay`.
FixtureResponse heldBackWeather(std::chrono::milliseconds delay) {
  QFile file(QStringLiteral(ORVANTA_SOURCE_DIR "/tools/fixture-backend/data/live/weather.json"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  FixtureResponse r = FixtureResponse::json(
      QByteArray::fromStdString(nlohmann::json::parse(file.readAll().toStdString())["answer"].dump()));
  r.delay = delay;
  return r;
}

class HomeScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ovApplyTheme(ovTheme(OvPalette::dark));  // the grabs show what the program shows
    ASSERT_TRUE(server.listen());
    ASSERT_GT(ovLoadRecordedWorld(server), 0);
    ovPointEndpointsAt(server);
    ASSERT_TRUE(broker.start()) << broker.errors().toStdString();
    endpoint.emplace(broker);
  }
  void TearDown() override {
    nav.reset();
    if (home) home->dispose();
    if (conditions) conditions->dispose();
    if (lightning) lightning->dispose();
    if (alerts) alerts->dispose();
    radar.dispose();
    endpoint.reset();
    OvEndpoints::setCurrent(OvEndpoints());
  }

  void plant(const std::vector<SavedLocation>& places) {
    ASSERT_TRUE(ovPlantPlaces(prefs, places));
    QCoro::waitFor(store.load());
  }
  // The consoles as the root makes them, the alerts fetched once unless told.
  void make(bool fetchAlerts = true, OvDeviceLocation* device = nullptr) {
    alerts = std::make_unique<AlertsConsole>(
        device, &store,
        [this] {
          std::vector<OvAlertPlace> out;
          for (const SavedLocation& l : store.places())
            out.push_back({l.id, l.position, l.chipLabel(), l.displayName});
          return out;
        },
        [this] { return store.loaded(); }, [this] { return store.load(); }, clock);
    lightning = std::make_unique<LightningConsole>(&store, clock);
    conditions = std::make_unique<ConditionsConsole>(
        &store,
        [this] {
          std::vector<OvConditionsPlace> out;
          for (const SavedLocation& l : store.places()) out.push_back({l.id, l.position});
          return out;
        },
        clock);
    home = std::make_unique<HomeConsole>(alerts.get(), lightning.get(), &store, clock);
    if (fetchAlerts) ovRunTask(alerts->refresh());
  }
  HomeScreen* show(int width, int height = 860) {
    if (!home) make();
    screen = new HomeScreen(
        home.get(), conditions.get(), lightning.get(), &radar,
        [this](const OvAlert& a) { opened.push_back(a.id); }, 2);
    nav = std::make_unique<OvNavigator>(screen, clock);
    nav->resize(width, height);
    nav->show();
    settle();
    return screen;
  }
  void resize(int width, int height = 860) {
    nav->resize(width, height);
    settle();
  }
  // The alert banner of the layout the width gives.
  AlertBanner* bannerAt(int width) {
    resize(width);
    return width >= 900 ? screen->desktop()->banner() : screen->phone()->banner();
  }
  void waitWeather() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->weather().has_value(); }, 10000));
    settle();
  }
  void waitSubscribed() {
    LightningFeed& feed = lightning->feed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed.connected(); }, 20000));
    clock.advance(LightningFeed::kDebounce);
    ASSERT_TRUE(waitLightningSubscribed(feed));
  }
  // A few flashes 5 to 12 miles north of the place (Norman unless told).
  void deliverFlashes(LatLng place = ovNormanPlace().position) {
    waitSubscribed();
    QList<QByteArray> flashes;
    for (int i = 0; i < 6; ++i)
      flashes << flashAt(clock.now() - std::chrono::seconds(200 - 30 * i),
                         place.latitude + (5 + i) / 69.0, place.longitude + 0.01 * i);
    const int before = lightning->feed().flashCount();
    OvTestPublisher publisher(broker);
    publisher.publish(topicUnder(lightning->feed().topics().constFirst()), flashBatch(flashes));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return lightning->feed().flashCount() >= before + flashes.size(); }, 10000));
    clock.advance(1s);
    settle();
  }
  // Until the map of `panel` has its basemap and radar tiles.
  void waitTiles(HomeRadarPanel* panel) {
    (void)QTest::qWaitFor([&] { return panel->layerKeys().contains(QStringLiteral("basemap")); },
                          5000);
    (void)QTest::qWaitFor([&] { return server.requests().size() > 0 && tilesAsked() > 0; }, 5000);
    QTest::qWait(300);  // the tiles' fade
    settle();
  }
  qsizetype tilesAsked(const QString& prefix = QStringLiteral("/n0q/")) const {
    qsizetype n = 0;
    for (const FixtureRequest& r : server.requests()) n += r.path.startsWith(prefix);
    return n;
  }
  void grab(const QString& name) {
    settle();
    nav->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/%1.png").arg(name));
  }

  FixtureServer server;
  OvTestBroker broker;
  std::optional<OvBrokerEndpoint> endpoint;
  // The recorded world's times follow the wall clock.
  OvFakeClock clock{OvClock::system().now()};
  QTemporaryDir dir;
  OvIniPrefs prefs{dir.filePath("prefs.ini")};
  SavedLocations store{nullptr, &prefs};
  RadarConsole radar{clock};
  std::unique_ptr<AlertsConsole> alerts;
  std::unique_ptr<LightningConsole> lightning;
  std::unique_ptr<ConditionsConsole> conditions;
  std::unique_ptr<HomeConsole> home;
  std::unique_ptr<OvNavigator> nav;
  HomeScreen* screen = nullptr;  // the navigator's
  std::vector<long long> opened;
};

}  // namespace

// At Red Oak, Iowa, where the world's alerts are.
TEST_F(HomeScreenTest, WideLayoutWithWeatherAlertsRadarAndLightning) {
  plant({ovRedOakPlace(), moore()});
  // A one-radar product on the radar map: the panel still draws, and names, the mosaic.
  RadarProduct site;
  site.slug = QStringLiteral("n0b");
  site.shape = RadarShape::site;
  radar.replaceProduct(site);
  show(1280);
  EXPECT_TRUE(home->running());
  EXPECT_TRUE(conditions->isRunning());
  EXPECT_TRUE(lightning->running());
  waitWeather();
  deliverFlashes(ovRedOakPlace().position);
  ASSERT_TRUE(screen->wide());
  HomeDesktopLayout* d = screen->desktop();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(screen->scaffold()->rail()->isVisible());
  EXPECT_FALSE(d->empty()->isVisible());
  EXPECT_EQ(d->header()->height(), 54);
  EXPECT_EQ(d->leftColumn()->width(), 440);
  EXPECT_EQ(in(d->conditionsBlock(), d->leftColumn()).top(), 0);
  EXPECT_EQ(d->conditionsBlock()->height(),
            d->conditionsBlock()->heightForWidth(d->conditionsBlock()->width()));
  EXPECT_EQ(d->placeButton()->name().toStdString(), "Red Oak");
  EXPECT_EQ(d->placeButton()->tag().toStdString(), "HOME");
  // No station reports within fifty miles of Red Oak: no conditions, and no claim of one; the
  // forecast still shows.
  EXPECT_EQ(d->conditionsBlock()->temperatureText().toStdString(), "No Data");
  EXPECT_EQ(d->conditionsBlock()->detailText().toStdString(), "Nothing reporting within fifty miles");
  EXPECT_FALSE(d->conditionsBlock()->stationText());
  EXPECT_NE(d->conditionsBlock()->skyText().toStdString(), "No forecast for this point");
  EXPECT_EQ(d->freshness().toStdString(), "Updated just now");
  // The right column: banner, the radar panel filling the rest, the lightning card.
  const QRect right = in(d->rightColumn(), d);
  const QRect banner = in(d->banner(), d);
  const QRect radarBox = in(d->radarPanel(), d);
  const QRect card = in(d->lightningPanel(), d);
  EXPECT_EQ(right.right(), d->width() - 1);
  EXPECT_EQ(banner.top(), right.top());
  EXPECT_EQ(radarBox.top(), banner.bottom() + 1);
  EXPECT_EQ(card.top(), radarBox.bottom() + 1);
  EXPECT_EQ(card.bottom(), right.bottom());
  EXPECT_GT(radarBox.height(), 300);
  EXPECT_EQ(radarBox.left(), right.left() + 1);
  // Three equal alert cards of the recorded four.
  ASSERT_GE(home->placeAlerts().size(), 3u);
  const std::vector<_Card*> cards = d->banner()->cards();
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0]->width(), cards[2]->width());
  EXPECT_EQ(cards[0]->height(), cards[2]->height());
  EXPECT_TRUE(cards[0]->first());
  // The lightning card counts the flashes.
  EXPECT_EQ(d->lightningPanel()->status().toStdString(), "Inside your radius");
  EXPECT_EQ(d->lightningPanel()->cells()[0].value.toStdString(), "5.0 mi");

  // Tiles: the basemap and the mosaic at the current scan.
  HomeRadarPanel* panel = d->radarPanel();
  waitTiles(panel);
  EXPECT_EQ(panel->labelText().toStdString(), "RADAR · N0Q");
  EXPECT_EQ(panel->layerKeys(), (QStringList{"basemap", "n0q", "ring", "place"}));
  const QString scan = QString::number(radarScan(clock.now()));
  bool radarAsked = false, basemapAsked = false;
  const QRegularExpression radarPath(QStringLiteral(R"(^/n0q/\d+/\d+/\d+\.png$)"));
  const QRegularExpression basemapPath(QStringLiteral(R"(^/orvanta-basemap/\d+/\d+/\d+\.mvt$)"));
  for (const FixtureRequest& r : server.requests()) {
    radarAsked = radarAsked || (radarPath.match(r.path).hasMatch() && r.queryValue("s") == scan);
    basemapAsked = basemapAsked || basemapPath.match(r.path).hasMatch();
  }
  EXPECT_TRUE(radarAsked);
  EXPECT_TRUE(basemapAsked);
  const double zoom = panel->map()->camera().zoom();
  EXPECT_NEAR(
      zoom,
      _zoomFor(std::min(panel->width(), panel->height()), ovRedOakPlace().position.latitude, 8),
      1e-9);
  grab(QStringLiteral("home-wide-1280x860"));

  // A sync that changes nothing keeps every layer and asks for no tile.
  const qsizetype asked = server.requests().size();
  const int bands = panel->map()->bandRenderCount();
  const auto layers = panel->map()->layers();
  screen->sync();
  settle();
  EXPECT_EQ(panel->map()->layers(), layers);
  EXPECT_EQ(panel->map()->bandRenderCount(), bands);
  EXPECT_EQ(server.requests().size(), asked);

  // A tap on an alert card opens that alert.
  click(cards[1]);
  EXPECT_EQ(opened, std::vector<long long>{home->placeAlerts()[1].id});
}

TEST_F(HomeScreenTest, EchoSwitchesTheRadarLayerAndTheScanMovesOnWithTheClock) {
  plant({ovNormanPlace()});
  show(1280);
  waitWeather();
  HomeRadarPanel* panel = screen->desktop()->radarPanel();
  ASSERT_NE(panel->echoChip(), nullptr);
  EXPECT_TRUE(static_cast<_Chip*>(panel->echoChip())->on());
  // The fake clock crosses a scan boundary: the next 30 s tick asks for the new scan.
  const qint64 scan = *panel->scan();
  const auto toNext = radarScanTime(scan + 1, 300s) - clock.now();
  clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(toNext) +
                HomeRadarPanel::kTick);
  const qint64 ticked = *panel->scan();
  EXPECT_EQ(ticked, scan + 1) << "within 30 s of the new scan";
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const FixtureRequest& r : server.requests())
          if (r.path.startsWith("/n0q/") && r.queryValue("s") == QString::number(ticked))
            return true;
        return false;
      },
      5000));

  // Echo off: the radar console's flag flips and the panel drops its radar.
  click(panel->echoChip());
  EXPECT_FALSE(radar.radarOn());
  EXPECT_FALSE(panel->radarShown());
  EXPECT_FALSE(panel->layerKeys().contains("n0q"));
  // Tiles asked before the switch still arrive: count once the radar's fetcher has none left.
  ASSERT_TRUE(QTest::qWaitFor([] { return radarTileClient()->inFlight() == 0; }, 10000));
  const qsizetype before = tilesAsked();
  clock.advance(HomeRadarPanel::kTick * 11);  // across another scan
  settle();
  EXPECT_EQ(tilesAsked(), before) << "no radar tiles while radar is off";
  grab(QStringLiteral("home-wide-radar-off"));
  // The narrow card shows radar whatever the radar map's layer, and has no Echo chip.
  resize(420);
  HomePhoneLayout* p = screen->phone();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->radarPanel()->echoChip(), nullptr);
  EXPECT_TRUE(p->radarPanel()->radarShown());
  EXPECT_TRUE(p->radarPanel()->layerKeys().contains("n0q"));
  click(panel = p->radarPanel(), {-1, -1});  // the map takes no tap
  EXPECT_EQ(radar.destination(), OvDestination::home);
  // "Open the full radar": the radar map, its camera queued at the place at zoom 9.
  click(p->openRadarRow());
  EXPECT_EQ(radar.destination(), OvDestination::radarMap);
  ASSERT_TRUE(radar.pendingMove().has_value());
  EXPECT_EQ(radar.pendingMove()->center, ovNormanPlace().position);
  EXPECT_EQ(radar.pendingMove()->zoom, 9);
}

// The panel's map shows what a panel built for the same state from the start shows: with
// Echo switched off (no radar left behind), on again, and after the 30 s tick that moves the
// radar to a new scan.
TEST_F(HomeScreenTest, TheRadarPanelDrawsWhatItHoldsThroughEchoAndTheTick) {
  std::vector<std::unique_ptr<HomeRadarPanel>> panels;
  const std::function<void()> none = [] {};
  const auto panel = [&](bool radar) {
    auto p = std::make_unique<HomeRadarPanel>(clock);
    p->resize(520, 360);
    p->set(ovNormanPlace(), 8, radar, none, none);
    p->show();
    panels.push_back(std::move(p));
    return panels.back().get();
  };
  // Once every tile has come and faded in, and the map drew it.
  const auto picture = [&](HomeRadarPanel* p) {
    (void)p->map()->grab();
    const bool drawn = QTest::qWaitFor(
        [&] {
          if (!p->layerKeys().contains(QStringLiteral("basemap"))) return false;
          for (const mapkit::LayerPtr& l : p->map()->layers()) {
            if (auto* r = dynamic_cast<mapkit::RasterTileLayer*>(l.get());
                r && (!r->isSettled() || r->loadingCount() > 0 || r->wantsFrames()))
              return false;
            if (auto* v = dynamic_cast<mapkit::VectorTileLayer*>(l.get()); v && !v->isSettled())
              return false;
          }
          return true;
        },
        10000);
    EXPECT_TRUE(drawn);
    return p->map()->grab().toImage();
  };
  HomeRadarPanel* live = panel(true);
  const QImage first = picture(live);
  EXPECT_EQ(live->labelText().toStdString(), "RADAR · N0Q");

  live->set(ovNormanPlace(), 8, false, none, none);
  const QImage off = picture(live);
  EXPECT_NE(off, first);
  EXPECT_EQ(off, picture(panel(false))) << "Echo off leaves no radar behind";
  live->set(ovNormanPlace(), 8, true, none, none);
  const QImage on = picture(panel(true));
  EXPECT_EQ(picture(live), on) << "Echo on again";
  EXPECT_EQ(first, on) << "tiles that faded in end as tiles shown at once";

  const qint64 scan = *live->scan();
  clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(
                    radarScanTime(scan + 1, 300s) - clock.now()) +
                HomeRadarPanel::kTick);
  ASSERT_EQ(*live->scan(), scan + 1);
  EXPECT_EQ(picture(live), picture(panel(true))) << "after the tick to a new scan";
}

TEST_F(HomeScreenTest, NarrowLayoutAndThePlaceSheet) {
  plant({ovNormanPlace(), moore()});
  show(899);
  EXPECT_FALSE(screen->wide());
  resize(900);
  EXPECT_TRUE(screen->wide());
  resize(420);
  waitWeather();
  deliverFlashes();
  HomePhoneLayout* p = screen->phone();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->title().toStdString(), "Norman");
  EXPECT_EQ(p->subtitle().toStdString(), "Norman, Oklahoma · updated just now");
  EXPECT_EQ(p->radarPanel()->height(), 230);
  EXPECT_EQ(p->radarPanel()->labelText().toStdString(), "RADAR · N0Q");
  EXPECT_EQ(p->banner()->cards().size(), home->placeAlerts().size()) << "all of them, stacked";
  EXPECT_EQ(p->lightningPanel()->cells().size(), 3u);
  waitTiles(p->radarPanel());
  grab(QStringLiteral("home-narrow-420x860"));

  // The sheet: a tap on the title; another place closes it and shows that place.
  const qsizetype weatherAsked = server.requestsTo("/weather").size();
  click(p->placeTitle());
  ASSERT_NE(p->sheet(), nullptr);
  ASSERT_NE(nav->top(), nullptr);
  nav->top()->settle();
  const QList<PlaceRow*> rows = p->sheet()->rows();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_TRUE(rows[0]->shownPlace());
  EXPECT_EQ(rows[0]->temperature().toStdString(), "41°") << "the conditions console's";
  ASSERT_NE(p->sheet()->makeHome(), nullptr);
  EXPECT_FALSE(p->sheet()->makeHome()->active());
  grab(QStringLiteral("home-narrow-sheet"));
  click(rows[1]);
  settle();
  EXPECT_EQ(nav->top(), nullptr) << "the sheet closed";
  EXPECT_EQ(home->place()->id, moore().id);
  EXPECT_EQ(lightning->siteId(), moore().id);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return server.requestsTo("/weather").size() > weatherAsked; }, 5000));
  bool mooreAsked = false;
  for (const FixtureRequest& r : server.requestsTo("/weather"))
    mooreAsked = mooreAsked || (r.queryValue("lat").toDouble() == moore().position.latitude &&
                                r.queryValue("lon").toDouble() == moore().position.longitude);
  EXPECT_TRUE(mooreAsked);
}

TEST_F(HomeScreenTest, TheWideMenuShowsAnotherPlaceAndMakesHome) {
  plant({ovNormanPlace(), moore()});
  show(1280);
  waitWeather();
  HomeDesktopLayout* d = screen->desktop();
  click(d->placeButton());
  ASSERT_TRUE(d->menuOpen());
  ASSERT_NE(d->menuCard(), nullptr);
  EXPECT_EQ(in(d->menuCard(), d->body()).topLeft(), QPoint(16, 6));
  EXPECT_EQ(d->menuCard()->width(), 320);
  EXPECT_TRUE(d->placeButton()->menuOpen());
  waitTiles(d->radarPanel());
  grab(QStringLiteral("home-wide-menu"));
  // The place button closes it again; a tap beside the card too.
  click(d->placeButton());
  EXPECT_FALSE(d->menuOpen());
  click(d->placeButton());
  const QPoint beside(d->body()->width() - 20, d->body()->height() - 20);
  QWidget* layer = d->body()->childAt(beside);
  ASSERT_NE(layer, nullptr);
  click(layer, layer->mapFrom(d->body(), beside));
  EXPECT_FALSE(d->menuOpen());

  click(d->placeButton());
  const QList<PlaceRow*> rows = d->menuList()->rows();
  ASSERT_EQ(rows.size(), 2);
  click(rows[1]);
  EXPECT_FALSE(d->menuOpen());
  EXPECT_EQ(home->place()->id, moore().id);
  EXPECT_EQ(d->placeButton()->tag().toStdString(), "CITY");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const FixtureRequest& r : server.requestsTo("/weather"))
          if (r.queryValue("lat").toDouble() == moore().position.latitude) return true;
        return false;
      },
      5000));
  // Make Moore the home: the menu stays open and the row reads as the primary place.
  click(d->placeButton());
  ASSERT_NE(d->menuList()->makeHome(), nullptr);
  EXPECT_EQ(d->menuList()->makeHome()->text().toStdString(), "Open the app on Moore");
  click(d->menuList()->makeHome());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return store.primary() && store.primary()->id == moore().id; }, 5000));
  settle();
  EXPECT_TRUE(d->menuOpen());
  ASSERT_NE(d->menuList()->makeHome(), nullptr);
  EXPECT_EQ(d->menuList()->makeHome()->text().toStdString(), "Moore is where the app opens");
}

TEST_F(HomeScreenTest, EmptyStatesAndSavingAPlace) {
  plant({});
  show(1280);
  HomeDesktopLayout* d = screen->desktop();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->empty()->isVisible());
  EXPECT_FALSE(d->header()->isVisible());
  EXPECT_TRUE(screen->scaffold()->rail()->isVisible());
  grab(QStringLiteral("home-wide-empty"));
  resize(420);
  HomePhoneLayout* p = screen->phone();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->empty()->isVisible());
  grab(QStringLiteral("home-narrow-empty"));

  // "Save a place" opens the add-place dialog; saving fills the screen and fetches.
  click(p->emptyButton());
  ASSERT_NE(nav->top(), nullptr);
  auto* dialog = qobject_cast<AddLocationDialog*>(nav->top()->content());
  ASSERT_NE(dialog, nullptr);
  QCoro::waitFor(store.add(ovNormanPlace()));
  nav->top()->close();
  settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return home->weather().has_value(); }, 10000));
  settle();
  EXPECT_FALSE(p->empty()->isVisible());
  EXPECT_EQ(p->title().toStdString(), "Norman");
  EXPECT_GE(server.requestsTo("/weather").size(), 1);
}

TEST_F(HomeScreenTest, FreshnessBeforeWeatherAndAfterAFailure) {
  plant({ovNormanPlace()});
  server.setResponse("/weather", FixtureResponse::json("{}", 500));
  show(1280);
  HomeDesktopLayout* d = screen->desktop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return home->failed(); }, 10000));
  settle();
  EXPECT_EQ(d->freshness().toStdString(), "Not reached");
  // Nothing fetched: the blocks say so, and claim no quiet wind or endless day.
  EXPECT_EQ(d->conditionsBlock()->skyText().toStdString(), "Forecast not reached");
  EXPECT_EQ(d->conditionsBlock()->detailText().toStdString(), "Stations not reached");
  EXPECT_EQ(d->metrics()->metrics()[0].note.toStdString(), "");
  EXPECT_EQ(d->metrics()->metrics()[5].note.toStdString(), "Sun times not known");
  resize(420);
  EXPECT_EQ(screen->phone()->subtitle().toStdString(), "Norman, Oklahoma · not reached yet");
  EXPECT_EQ(screen->phone()->metrics()->metrics()[5],
            (OvMetric{"Sunset", "No Data", "Sun times not known"}));
}

TEST_F(HomeScreenTest, NothingIsCalledClearOrEmptyBeforeItsAnswerLands) {
  plant({ovNormanPlace()});
  // The alerts (a Tornado Warning among them) and the weather are held back.
  FixtureResponse warned =
      FixtureResponse::json(QByteArray::fromStdString(recordedAlerts(clock.now()).dump()));
  warned.delay = 1500ms;
  server.setResponse("/alerts/at", warned);
  server.setResponse("/weather", heldBackWeather(800ms));
  make(false);
  show(1280);
  HomeDesktopLayout* d = screen->desktop();
  ASSERT_NE(d, nullptr);
  // Every state the banner and the weather blocks pass through until both have landed.
  QStringList banners, lines;
  const auto look = [&] {
    settle();
    const QString banner = d->banner()->cards().empty()
                               ? d->banner()->clear()->text()
                               : QStringLiteral("cards: ") + d->banner()->cards()[0]->alert().event;
    if (banners.isEmpty() || banners.last() != banner) banners << banner;
    QStringList shown{d->conditionsBlock()->skyText(), d->conditionsBlock()->detailText()};
    for (const OvMetric& m : d->metrics()->metrics()) shown << m.value << m.note;
    for (const QString& line : shown)
      if (!lines.contains(line)) lines << line;
  };
  look();
  EXPECT_EQ(banners.constFirst().toStdString(), "Checking NWS alerts for this place…");
  EXPECT_EQ(d->conditionsBlock()->skyText().toStdString(), "Loading the forecast…");
  grab(QStringLiteral("home-checking-alerts"));
  resize(420);
  ASSERT_NE(screen->phone(), nullptr);
  EXPECT_EQ(screen->phone()->banner()->clear()->text().toStdString(),
            "Checking NWS alerts for this place…");
  grab(QStringLiteral("home-checking-alerts-420"));
  resize(1280);
  d = screen->desktop();
  ASSERT_NE(d, nullptr);
  bool fetched = false;
  ovSpawn(alerts.get(), [](AlertsConsole* a, bool* done) -> QCoro::Task<void> {
    co_await a->refresh();
    *done = true;
  }(alerts.get(), &fetched));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        look();
        return fetched && home->weather().has_value();
      },
      15000));
  look();
  EXPECT_EQ(banners.constLast().toStdString(), "cards: Tornado Warning");
  EXPECT_FALSE(banners.contains(_Clear::kText)) << banners.join(" | ").toStdString();
  for (const char* empty :
       {"No forecast for this point", "Nothing reporting within fifty miles", "Sun does not set"})
    EXPECT_FALSE(lines.contains(QString::fromUtf8(empty))) << empty;
  grab(QStringLiteral("home-alerts-landed"));
  resize(420);
  grab(QStringLiteral("home-alerts-landed-420"));
}

namespace {

// Home's alert strip as the layout shown has it: its text as a screen reader reads it (the
// note over the cards while there are cards), the cards, and whether its glyph is drawn in
// the all-clear's green or in the watch ink.
struct StripLook {
  QString text;
  int cards = 0;
  bool green = false;
  bool watch = false;
};

StripLook lookAt(const AlertBanner* banner) {
  StripLook look;
  look.cards = int(banner->cards().size());
  if (!banner->clear()->isHidden()) {
    look.text = banner->clear()->accessibleName();
    const QImage strip = banner->clear()->grab().toImage();
    const QRect glyph(0, 0, 50, strip.height());  // the glyph, left of the text
    look.green = ovPixelsNear(strip, glyph, 0xFF3FA66A, 24) > 4;
    look.watch = ovPixelsNear(strip, glyph, OvSignificance::watchInk().rgb(), 24) > 4;
  } else if (!banner->lastSetNote()->isHidden()) {
    look.text = banner->lastSetNote()->accessibleName();
  }
  return look;
}

const QString kAllClear = QStringLiteral("No active NWS alerts for this place");
const QString kNoneInLastSet = QStringLiteral("Alerts not updating \u00b7 none in the last set");
const QString kUnreached = QStringLiteral("NWS alerts could not be reached. Trying again.");
const QString kLastSet = QStringLiteral("Alerts not updating; these are the last set.");

// One step of a walk through an outage and what the strip then shows in both layouts.
struct StripStep {
  const char* what;
  std::function<void()> act;
  QString text;
  bool green;  // else the watch ink
  bool grab = false;
};

}  // namespace

// While the alerts are not renewed (a refresh failed after a set had arrived), Home shows no
// green all-clear for a place the last set answered, in either layout: it says the last set
// had none, with the unreached glyph in the watch ink, until a good refresh. A place that
// joins during the outage and is never answered says it could not be reached; a removal or
// the device's place joining, each starting a refresh that fails too, change nothing.
TEST_F(HomeScreenTest, NoAllClearWhileTheAlertsAreNotUpdating) {
  plant({ovNormanPlace()});
  enum { up, down, held } backend = up;
  server.setResponder([&](const FixtureRequest& r) -> std::optional<FixtureResponse> {
    if (r.path != QLatin1String("/alerts/at") || backend == up) return std::nullopt;
    if (backend == held) return FixtureResponse::stalled();
    return FixtureResponse::json(R"({"detail":"down"})", 503);
  });
  QTemporaryDir ttys;
  OvPtySerialPorts ports;
  OvPtyGps gps(ttys.filePath(QStringLiteral("ttyGPS0")));
  OvSerialGps receiver(ports, clock);
  OvSettings settings(&prefs);
  OvDeviceLocation device(receiver, settings, clock);
  make(/*fetchAlerts=*/false, &device);
  show(1280);
  const auto asked = [&] { return server.requestsTo(QStringLiteral("/alerts/at")).size(); };
  const auto refresh = [&](decltype(backend) now) {
    backend = now;
    ovRunTask(alerts->refresh());
  };
  // Until a refresh that the step started by itself has asked for every place.
  const auto askedFor = [&](qsizetype before, qsizetype places) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked() >= before + places; }, 5000));
  };

  const StripStep steps[] = {
      {"answered, none", [&] { refresh(up); }, kAllClear, true},
      {"a failed refresh", [&] { refresh(down); }, kNoneInLastSet, false},
      {"a good one", [&] { refresh(up); }, kAllClear, true},
      {"failed again", [&] { refresh(down); }, kNoneInLastSet, false, /*grab=*/true},
      {"a place joins and is shown, never answered",
       [&] {
         const qsizetype before = asked();
         ASSERT_TRUE(ovPlantPlaces(prefs, {ovNormanPlace(), moore()}));
         QCoro::waitFor(store.load());
         askedFor(before, 2);
         refresh(down);
         home->show(moore().id);
       },
       kUnreached, false},
      {"the answered place shown again", [&] { home->show(ovNormanPlace().id); }, kNoneInLastSet,
       false},
      {"the unanswered place removed, its refresh out",
       [&] {
         backend = held;
         const qsizetype before = asked();
         QCoro::waitFor(store.remove(moore().id));
         askedFor(before, 1);
       },
       kNoneInLastSet, false},
      {"that refresh failed", [&] { refresh(down); }, kNoneInLastSet, false},
      {"the device's place joins",
       [&] {
         QCoro::waitFor(receiver.use(gps.port()));
         // A fix from a recorded receiver (37.26 N, 121.96 W).
         ASSERT_TRUE(
             gps.write("$GPRMC,005947.00,A,3715.6616,N,12157.6709,W,0.0,0.0,080710,,*2F\r\n"));
         ASSERT_TRUE(QTest::qWaitFor([&] { return device.point().has_value(); }, 5000));
         const qsizetype before = asked();
         QCoro::waitFor(settings.setLocationSharing());
         device.notifyListeners();
         askedFor(before, 2);
         refresh(down);
         ASSERT_TRUE(alerts->lastHere()) << "the device's place is watched";
       },
       kNoneInLastSet, false},
      {"the backend answers again", [&] { refresh(up); }, kAllClear, true},
  };
  for (const StripStep& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    for (const int width : {1280, 420}) {
      SCOPED_TRACE(width);
      const StripLook look = lookAt(bannerAt(width));
      EXPECT_EQ(look.text, step.text);
      EXPECT_EQ(look.cards, 0);
      EXPECT_EQ(look.green, step.green);
      EXPECT_EQ(look.watch, !step.green);
      if (step.grab) grab(QStringLiteral("home-not-updating-none-%1").arg(width));
    }
    resize(1280);
  }
}

// At Red Oak, under the world's alerts: while they are the last set, the cards stay with the
// note by them, on one line wide and at most two at 420; the next good refresh takes it away.
TEST_F(HomeScreenTest, TheCardsOfTheLastSetSaySo) {
  plant({ovRedOakPlace()});
  bool down = false;
  server.setResponder([&](const FixtureRequest& r) -> std::optional<FixtureResponse> {
    if (r.path != QLatin1String("/alerts/at") || !down) return std::nullopt;
    return FixtureResponse::json(R"({"detail":"down"})", 503);
  });
  make();
  show(1280);
  const struct {
    const char* what;
    bool down;
    QString note;
  } steps[] = {{"answered", false, QString()},
               {"a failed refresh", true, kLastSet},
               {"a good one", false, QString()}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    down = step.down;
    ovRunTask(alerts->refresh());
    for (const int width : {1280, 420}) {
      SCOPED_TRACE(width);
      const AlertBanner* banner = bannerAt(width);
      const StripLook look = lookAt(banner);
      EXPECT_EQ(look.cards, width == 1280 ? 3 : int(home->placeAlerts().size()));
      EXPECT_EQ(look.text, step.note);
      if (step.note.isEmpty()) continue;
      const QLabel* note = banner->lastSetNote();
      EXPECT_EQ(note->palette().color(QPalette::WindowText), OvSignificance::watchInk());
      const int line = QFontMetrics(note->font()).lineSpacing();
      EXPECT_LE(note->height(), (width == 1280 ? 1 : 2) * line + 2);
      EXPECT_GE(note->height(), note->heightForWidth(note->width())) << "not clipped";
      // Over the cards, inside the banner.
      EXPECT_LE(note->geometry().bottom(), banner->cards().front()->geometry().top());
      EXPECT_LE(banner->cards().back()->geometry().bottom(), banner->height());
      grab(QStringLiteral("home-last-set-%1").arg(width));
    }
    resize(1280);
  }
}

TEST_F(HomeScreenTest, StopsItsConsolesWhenItGoes) {
  plant({ovNormanPlace()});
  show(1280);
  EXPECT_EQ(lightning->starts(), 1);
  nav.reset();
  EXPECT_FALSE(home->running());
  EXPECT_FALSE(conditions->isRunning());
  EXPECT_FALSE(lightning->running());
}
