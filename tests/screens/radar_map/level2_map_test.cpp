// Level II on the radar map against the recorded Level II replay: the broker, an edge serving
// TORD's and KLOT's real chunks, a loopback catalogue carrying both as NEXRAD sites, real
// decode workers and the real map view offscreen. The console runs on a fake clock (a real
// radar tick would expire these old volumes).
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "core/endpoints.h"
#include "core/prefs.h"
#include "core/spawn.h"
#include "data/device_location.h"
#include "data/level2/feed.h"
#include "data/serial_gps.h"
#include "fixture_server.h"
#include "level2_replay.h"
#include "support/port_settings.h"
#include "screens/radar_map/console_map.h"
#include "screens/radar_map/widgets/radar_choice.h"
#include "screens/radar_map/widgets/radar_site_dialog.h"
#include "state/level2_watch.h"
#include "state/map_follow.h"
#include "state/radar_console.h"
#include "state/sweep_texture.h"
#include "state/sweep_texture_holder.h"
#include "support/fake_clock.h"
#include "support/pty_serial_ports.h"
#include "support/recorded_world.h"
#include "support/run_task.h"
#include "support/test_broker.h"
#include "widgets/navigator.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Builds one entry of the catalogue's site list. The id doubles as the name and the state is the
// same for each, so only id and position tell the entries apart.
json nexrad(const char* id, double lat, double lon) {
  return {{"id", id},   {"name", id},          {"lat", lat},
          {"lon", lon}, {"network", "NEXRAD"}, {"state", "IL"}};
}

// Holds the whole chain a Level II sweep takes: replay, broker and edge, console, decode workers,
// map. SetUp leaves a signed-in console looking at the Chicago radars with no site chosen. Each
// test picks its sites and product, and calls makeMap() only if it needs the layers.
class Level2MapTest : public ::testing::Test {
 protected:
  // The order matters: the edge must listen before its base URL is handed out, and the broker must
  // run before the replay is given its port. The prefs go in before the console is built.
  void SetUp() override {
    OvPrefs::setInstance(&prefs);
    ASSERT_TRUE(broker.start()) << broker.errors().toStdString();
    ASSERT_TRUE(edge.listen());
    ASSERT_GT(ovLoadRecordedWorld(edge), 0);
    ovPointEndpointsAt(edge);
    // TORD and KLOT are close enough to share one view. KICT, more than nine degrees further west,
    // serves as the site that replaces KLOT in the composite test.
    const json sites = {{"sites",
                         {nexrad("TORD", 41.7972, -87.8581), nexrad("KLOT", 41.6044, -88.0847),
                          nexrad("KICT", 37.6547, -97.4428)}}};
    edge.setResponse("/sites.json", FixtureResponse::json(QByteArray::fromStdString(sites.dump())));
    QString error;
    ASSERT_TRUE(replay.load(
        QStringLiteral(ORVANTA_SOURCE_DIR "/tools/fixture-backend/level2/sites.json"), &error))
        << error.toStdString();
    // A still world: the volume before the start is whole, the live one has its first chunk.
    replay.start(edge, QStringLiteral("http://127.0.0.1:%1").arg(broker.port()), 1h);

    console = std::make_unique<RadarConsole>(clock, edge.baseUrl());
    console->setRadarBase(edge.baseUrl());
    console->setLevel2Base(edge.baseUrl());
    console->setLevel2Broker(broker.url());
    console->setLevel2SignedIn(true);
    // Run to its end here because the tests use the result straight away: site() must know TORD,
    // and catalog().products supplies the tile product that stops Level II.
    ovRunTask(console->loadCatalog());
    lookAt({41.7, -88.0}, 7.5);
    follow = std::make_unique<MapFollow>(&device);
  }
  // The map goes first because it was built on raw pointers to the console, the controller and the
  // follow. track() has to come before dispose(), while the watches and the pool can still be
  // reached through the console.
  void TearDown() override {
    map.reset();
    track();
    // The wait polls weak pointers and delivers the deferred deletions itself on each round. With
    // nothing tracked, all_of is true at once. The result is dropped, so running into the 10 s
    // limit does not fail the test.
    console->dispose();
    // Let the disposed feeds and the pool go inside this test, not in the next one.
    static_cast<void>(QTest::qWaitFor(
        [&] {
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          return std::all_of(level2Objects.begin(), level2Objects.end(),
                             [](const QPointer<QObject>& o) { return o.isNull(); });
        },
        10000));
    console.reset();
    // The endpoints and the prefs are process-wide. The prefs pointer must be cleared because it
    // refers to a member of this fixture, which ends with the test.
    OvEndpoints::setCurrent(OvEndpoints());
    OvPrefs::setInstance(nullptr);
  }
  // Moves the camera and lets it settle. The console acts on a view only after kCameraQuiet
  // without movement, so advancing the fake clock by that time triggers the settle at once, with
  // no real waiting. The size equals the one makeMap() gives the widget.
  void lookAt(LatLng where, double zoom) {
    console->onCameraChanged(mapkit::Camera{where, zoom, QSizeF(1280, 860)});
    clock.advance(RadarConsole::kCameraQuiet);
  }
  // Opens at the same centre, zoom and size as the lookAt() in SetUp, so the sweep already
  // rendered for that view fits the map as it opens.
  void makeMap() {
    map =
        std::make_unique<ConsoleMap>(console.get(), &controller, follow.get(), LatLng{41.7, -88.0},
                                     7.5, mapkit::Insets{}, mapkit::Insets{}, true);
    map->resize(1280, 860);
    map->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isReady(); }, 5000));
  }
  // Returns the keys of the Level II layers in the view's own order. The rounds of processEvents
  // let queued updates reach the layer list before it is read.
  QStringList level2Keys() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    QStringList out;
    for (const auto& layer : map->view()->layers())
      if (layer->key().startsWith("level2/")) out << layer->key();
    return out;
  }
  // Paints the map view into a picture in the build directory for a person to look at. Only the
  // writing is checked, not the pixels. The painter must end before the image is saved.
  void save(const char* name) {
    QImage image(map->view()->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    map->view()->paintMap(painter);
    painter.end();
    EXPECT_TRUE(image.save(QStringLiteral(ORVANTA_BINARY_DIR "/") + name));
  }
  // Each stage may be missing: no holder, a holder that was cleared, or a texture with a null
  // image. All three count as nothing to draw.
  static bool hasTexture(const SweepTextureHolder* holder) {
    return holder && holder->texture() && !holder->texture()->image().isNull();
  }
  // Remembers the current feeds and the decode pool as weak pointers, which turn null on deletion;
  // TearDown waits for that. Call it before a step that drops or re-targets a watch, since the old
  // feed can't be found through the console afterwards. Tracking an object twice does no harm.
  void track() {
    for (const auto& w : console->level2Watches()) level2Objects.emplace_back(w->feed.data());
    if (console->decodePool()) level2Objects.emplace_back(console->decodePool().get());
  }
  // Keeps the order of the watches, so comparing the result with a list also checks which site
  // comes first.
  std::vector<QString> watchedIds() const {
    std::vector<QString> out;
    for (const auto& w : console->level2Watches()) out.push_back(w->icao);
    return out;
  }

  // Members are built in this order and destroyed in reverse. The receiver takes ports and clock,
  // and the device takes the receiver, so they must stay below what they use. The controller
  // stands above the map for the same reason: the map is given its address.
  OvMemoryPrefs prefs;
  OvFakeClock clock;
  OvTestBroker broker;
  FixtureServer edge;
  Level2Replay replay;
  OvPtySerialPorts ports;
  OvSerialGps receiver{ports, clock};
  PortSettings settings;
  OvDeviceLocation device{receiver, settings, clock};
  std::unique_ptr<RadarConsole> console;
  std::unique_ptr<MapFollow> follow;
  mapkit::MapController controller;
  std::unique_ptr<ConsoleMap> map;
  std::vector<QPointer<QObject>> level2Objects;
};

}  // namespace

// The bounds run west, south, east, north. With an image 4 by 2 degrees, a quarter is 1 degree
// sideways and 0.5 degrees up or down, and a view may reach that far past the image before a new
// render is due.
TEST(Level2ViewRule, PansWithinAQuarterAndZoomsOutKeepTheImage) {
  const LatLngBounds v{-90, 40, -86, 42};  // 4 degrees wide, 2 high
  // A pan of 0.8 degrees east stays within the 1 degree margin, one of 1.333 does not; 0.4 north
  // stays within 0.5, 0.667 south does not. Zooming in has its own limit: a view 1.6 degrees wide
  // lies wholly inside the image but is refused as too coarse, while 2.4 is kept. The zoom out
  // reaches 1.5 degrees past the west edge.
  const struct {
    const char* what;
    LatLngBounds view;
    bool kept;
  } cases[] = {
      {"same view", v, true},
      {"pan a fifth east", {-89.2, 40, -85.2, 42}, true},
      {"pan a third east", {-88.667, 40, -84.667, 42}, false},
      {"pan a fifth north", {-90, 40.4, -86, 42.4}, true},
      {"pan a third south", {-90, 39.333, -86, 41.333}, false},
      {"zoom in to 40 %", {-88.8, 40.6, -87.2, 41.4}, false},
      {"zoom in to 60 %", {-89.2, 40.6, -86.8, 41.4}, true},
      {"zoom out past the margin", {-91.5, 39, -84.5, 43}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(level2ViewStillCovered(v, c.view), c.kept) << c.what;
}

// Counts the decoder's renders to show when a camera move costs one, then changes the product
// while a render is running to show that its answer is not taken over.
TEST_F(Level2MapTest, RendersFollowTheViewAndDropAnOldProductsAnswer) {
  console->setChosenSites({"TORD"});
  ovRunTask(console->setLevel2Product(Level2Product{"REF", 1, "Reflectivity", {}}));
  ASSERT_EQ(watchedIds(), (std::vector<QString>{"TORD"}));
  const std::shared_ptr<Level2Watch> tord = console->level2Watches().front();
  ASSERT_TRUE(QTest::qWaitFor([&] { return hasTexture(tord->texture); }, 90000));
  const std::shared_ptr<Level2Decoder> decoder = tord->feed->decoder();
  ASSERT_TRUE(decoder);
  // Quiet: the volume is in and nothing renders for a while.
  const auto quiet = [&] {
    // Ingested chunks and renders are folded into one number, so a change in either restarts the
    // count. Ten equal polls in a row with no render running count as quiet. Since last starts at
    // -1, the first poll can never look stable.
    int stable = 0;
    long long last = -1;
    return QTest::qWaitFor(
        [&] {
          const long long now = tord->feed->ingested() * 100000LL + decoder->renders();
          stable = now == last && !tord->rendering ? stable + 1 : 0;
          last = now;
          return stable >= 10;
        },
        60000);
  };
  ASSERT_TRUE(quiet());
  ASSERT_TRUE(tord->viewport);
  // The moves are given as fractions of the rendered width, so the test need not know how many
  // degrees the view spans.
  const double w = tord->viewport->east - tord->viewport->west;
  // East is measured from -88.0, not from the move before. The first pan renders nothing, so the
  // second is still judged against the first image. The third keeps the second's centre and adds
  // log2(2.5), about 1.32 zoom levels, which leaves 1/2.5 or 40 % of the width.
  const struct {
    const char* what;
    double east;  // the centre's move, in degrees
    double zoom;
    int renders;
  } moves[] = {
      {"pan a fifth", w / 5, 7.5, 0},
      {"pan a third", w / 3, 7.5, 1},
      {"zoom in to 40 %", w / 3, 7.5 + std::log2(2.5), 1},
  };
  for (const auto& m : moves) {
    // Taken anew for each move, so each row states only its own renders.
    const int before = decoder->renders();
    lookAt({41.7, -88.0 + m.east}, m.zoom);
    ASSERT_TRUE(quiet()) << m.what;
    EXPECT_EQ(decoder->renders() - before, m.renders) << m.what;
  }

  // An answer that comes back for another product key is dropped.
  const std::optional<LatLngBounds> shown = tord->viewport;
  // Kept as a pointer: the later comparison asks for the very same texture object, not merely an
  // equal picture.
  const std::shared_ptr<SweepTexture> image = tord->texture->texture();
  const int before = decoder->renders();
  // Zooming back out from the 40 % view leaves the margin, so exactly one render must be under way
  // before the product changes. Without it the checks below would pass with nothing to drop.
  lookAt({41.7, -88.0}, 7.5);
  ASSERT_EQ(decoder->renders(), before + 1) << "the render starts on the settle";
  // Cut 2 gives the product another key while the render for cut 1 is still running. When that
  // render ends, both the viewport and the texture must be those from before it.
  console->replaceLevel2Product(console->level2Product()->withCut(2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tord->rendering; }, 30000));
  ASSERT_TRUE(tord->viewport);
  EXPECT_EQ(tord->viewport->boxText(), shown->boxText());
  EXPECT_EQ(tord->texture->texture(), image);
  console->replaceLevel2Product(console->level2Product()->withCut(1));
}

// Cut numbers are not stable from one volume to the next, so the chosen tilt is followed by its
// measured angle. An empty moveTo means that the current cut stays.
TEST(Level2TiltHold, TheHeldAngleOutlivesTheCutNumbers) {
  const auto cuts = [](std::initializer_list<std::pair<int, double>> list) {
    std::vector<RadarCut> out;
    for (const auto& [n, e] : list) {
      RadarCut c;
      c.number = n;
      c.measuredElevation = e;
      out.push_back(c);
    }
    return out;
  };
  // The angle 0.9 is cut 3 in volume A. Volume B has no cut 3, and its nearest is cut 4 at 0.92,
  // only 0.02 away, so the hold moves to 4 and still remembers 0.9, not 0.92.
  const auto volumeA = cuts({{1, 0.5}, {3, 0.9}, {5, 1.3}});
  const auto volumeB = cuts({{1, 0.5}, {2, 0.6}, {4, 0.92}, {6, 1.8}});
  // Where the held cut is gone, the nearest one wins at any distance: from 0.9, cut 1 at 0.5 is
  // 0.4 away and cut 2 at 1.5 is 0.6 away, so 1 is taken. With only a last angle of 1.4, cut 2 is
  // 0.1 away and wins, and the held angle stays unset.
  const struct {
    const char* what;
    std::vector<RadarCut> offered;
    int held;
    std::optional<double> angle;
    std::optional<double> last;
    std::optional<int> moveTo;
    std::optional<double> heldAngle;
  } cases[] = {
      {"no cuts yet", {}, 3, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"first volume learns the angle", volumeA, 3, std::nullopt, std::nullopt, std::nullopt, 0.9},
      {"next volume numbers that angle 4", volumeB, 3, 0.9, std::nullopt, 4, 0.9},
      {"no cut within 0.1 degrees: the cut stays", cuts({{1, 0.5}, {3, 1.5}}), 3, 0.9, std::nullopt,
       std::nullopt, 0.9},
      {"held cut gone: the nearest to the angle", cuts({{1, 0.5}, {2, 1.5}}), 3, 0.9, std::nullopt,
       1, 0.9},
      {"held cut gone, no angle: the nearest to the last", cuts({{1, 0.5}, {2, 1.5}}), 3,
       std::nullopt, 1.4, 2, std::nullopt},
      {"nothing to go by: the first", cuts({{2, 0.5}, {4, 1.5}}), 3, std::nullopt, std::nullopt, 2,
       std::nullopt},
  };
  for (const auto& c : cases) {
    const Level2TiltHold hold = level2HoldTilt(c.offered, c.held, c.angle, c.last);
    EXPECT_EQ(hold.moveTo, c.moveTo) << c.what;
    EXPECT_EQ(hold.angle, c.heldAngle) << c.what;
  }
}

// One long sequence in which each step starts from the watches the step before left behind. The
// test keeps its own pointers to them, so it can tell a reused watch from a rebuilt one.
TEST_F(Level2MapTest, OneSiteDrawsItsOwnSweepAndTwoSitesTheirComposite) {
  console->setChosenSites({"TORD"});
  ovRunTask(console->setLevel2Product(Level2Product{"REF", 1, "Reflectivity", {}}));
  ASSERT_EQ(watchedIds(), (std::vector<QString>{"TORD"}));
  const std::shared_ptr<Level2Watch> tord = console->level2Watches().front();
  EXPECT_EQ(console->level2(), tord->feed.data());
  // 50331648 bytes are 48 MiB, the whole cache budget for a single site. With two sites each feed
  // gets 24 MiB.
  EXPECT_EQ(tord->feed->cacheBudget(), 50331648);
  // Drawing REF also makes the feed want RHO and ZDR of the same cut, not just the moment on
  // screen.
  EXPECT_TRUE(tord->wanted.contains(SweepKey{1, "REF"}));
  EXPECT_TRUE(tord->wanted.contains(SweepKey{1, "RHO"}));
  EXPECT_TRUE(tord->wanted.contains(SweepKey{1, "ZDR"}));

  ASSERT_TRUE(QTest::qWaitFor([&] { return hasTexture(tord->texture); }, 90000))
      << "TORD's sweep never reached its texture";
  EXPECT_FALSE(console->level2Tilts().empty());
  {
    // The pane's tilt chooser shows the volume's cuts, the drawn one selected.
    RadarTilts tilts(console.get());
    const std::vector<RadarCut> cuts = console->level2Cuts();
    EXPECT_EQ(tilts.note(), QString::number(cuts.size()) + " in this volume");
    ASSERT_EQ(tilts.chips().size(), cuts.size());
    for (const _TiltChip* chip : tilts.chips())
      EXPECT_EQ(chip->selected(), chip->cut().number == 1) << chip->label().toStdString();
  }
  {
    // The drawn radar's dialog opens on the drawn moment and offers the same tilts.
    auto* home = new QWidget;
    OvNavigator window(home, clock);
    window.resize(1280, 860);
    window.show();
    const RadarSite tordSite = console->site().value();
    ASSERT_EQ(tordSite.id, "TORD");
    // Spawned rather than run to its end, because the test goes on with the dialog open and closes
    // it itself below.
    ovSpawn(home, openRadarSiteDialog(home, console.get(), tordSite));
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    ASSERT_NE(window.top(), nullptr);
    window.top()->settle();
    auto* dialog = qobject_cast<RadarSiteDialog*>(window.top()->content());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(std::holds_alternative<Level2Product>(dialog->pick()));
    EXPECT_TRUE(dialog->tilts()->isVisibleTo(dialog));
    EXPECT_FALSE(dialog->tiltNote()->isVisibleTo(dialog));
    EXPECT_EQ(dialog->tilts()->chips().size(), console->level2Cuts().size());
    // The closing gets its events here, while the navigator, a local of this block, still exists.
    window.top()->close();
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  }
  makeMap();
  EXPECT_EQ(level2Keys(), QStringList{"level2/TORD"});
  // Echoes inside the radar's range: some painted pixels in the layer's image.
  const QImage& sweep = tord->texture->texture()->image();
  // Looks at every fourth pixel in both directions, a sixteenth of the image, which is enough to
  // tell a drawn sweep from an empty one.
  int painted = 0;
  for (int y = 0; y < sweep.height(); y += 4)
    for (int x = 0; x < sweep.width(); x += 4) painted += qAlpha(sweep.pixel(x, y)) > 0;
  EXPECT_GT(painted, 0);
  save("level2-tord.png");

  // A second site: the first watch stays, its own image goes, the budget is halved.
  console->toggleSite("KLOT");
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->level2Watches().size() == 2; }, 5000));
  // Compares the pointers: adding a site must not rebuild the first watch.
  EXPECT_EQ(console->level2Watches().front(), tord);
  EXPECT_EQ(watchedIds(), (std::vector<QString>{"TORD", "KLOT"}));
  EXPECT_FALSE(hasTexture(tord->texture));
  for (const auto& w : console->level2Watches()) EXPECT_EQ(w->feed->cacheBudget(), 25165824);
  const std::shared_ptr<Level2Watch> klot = console->level2Watches().back();
  ASSERT_TRUE(QTest::qWaitFor([&] { return klot->raster.has_value(); }, 90000))
      << "KLOT never rendered a code raster";
  // TORD renders its code raster once the view leaves the margin (here a zoom in to less
  // than half the width); both then share a window.
  lookAt({41.7, -88.0}, 8.8);
  // The two rasters come from separate renders and may arrive in either order. The wait therefore
  // asks for equal boxes as well as for a finished composite.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return tord->raster && klot->raster && tord->raster->box() == klot->raster->box() &&
               hasTexture(console->level2Mosaic());
      },
      60000));
  EXPECT_EQ(level2Keys(), QStringList{"level2/mosaic"});
  save("level2-mosaic.png");
  {
    // Asks for a composite during a pass fold into exactly one more pass.
    int passes = 0;
    bool asking = true;
    QObject probe;
    console->level2Mosaic()->addListener(&probe, [&] {
      if (!asking) return;
      if (++passes == 1) {
        ovSpawn(console.get(), console->composeLevel2());
        ovSpawn(console.get(), console->composeLevel2());
      }
    });
    ovRunTask(console->composeLevel2());
    asking = false;
    EXPECT_EQ(passes, 2);
    EXPECT_FALSE(console->composing());
  }

  track();
  // Replacing the second site re-targets its watch instead of building one.
  console->setChosenSites({"TORD", "KICT"});
  console->followSite();
  ASSERT_TRUE(QTest::qWaitFor([&] { return watchedIds().back() == "KICT"; }, 5000));
  // The same watch object now stands for KICT. Its raster must be gone, or KLOT's echoes would be
  // composed under the new site.
  EXPECT_EQ(console->level2Watches().back(), klot);
  EXPECT_FALSE(klot->raster);

  // Taking it out disposes that watch and clears the composite without disposing it.
  console->toggleSite("KICT");
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->level2Watches().size() == 1; }, 5000));
  EXPECT_EQ(console->level2Watches().front(), tord);
  // The feed may already be deleted, or be disposed and still waiting for its deletion; both are
  // right here.
  EXPECT_TRUE(!klot->feed || klot->feed->disposed());
  EXPECT_FALSE(hasTexture(console->level2Mosaic()));
  EXPECT_FALSE(console->level2Mosaic()->disposed());
  EXPECT_EQ(tord->feed->cacheBudget(), 50331648);
  // TORD's own image comes back with its next render (here a view change past the margin).
  lookAt({41.7, -88.0}, 7.5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return hasTexture(tord->texture); }, 60000));
  EXPECT_EQ(level2Keys(), QStringList{"level2/TORD"});

  // Another tile product stops Level II.
  track();
  // Stopping takes effect within the call: the watches and the pool are checked straight after it,
  // without a wait.
  console->setProduct(console->catalog().products.front());
  EXPECT_TRUE(console->level2Watches().empty());
  EXPECT_FALSE(console->decodePool());
}
