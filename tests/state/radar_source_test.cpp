// The radar console's radar source against a loopback catalogue server: the catalogue and
// its bad entries, products, the site choice (nearest, chosen, limits, Level II), scans, the
// frame ladder, the loop hand-over and the codes and tile addresses.
#include <gtest/gtest.h>

#include <QTest>

#include "core/prefs.h"
#include "data/level2/sites.h"
#include "fixture_server.h"
#include "state/radar_console.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/run_task.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

json site(const char* id, double lat, double lon, const char* network = "NEXRAD") {
  return {{"id", id}, {"name", id}, {"lat", lat}, {"lon", lon}, {"network", network},
          {"state", "OK"}};
}

// Radars around Norman, Oklahoma, nearest first from (35.2, -97.4).
json oklahomaSites() {
  // The unusable "bad id!" sits exactly on the point the tests look at, so it would win as the
  // nearest site if it were let through. Eight of the nine entries remain.
  return {{"sites",
           {site("KTLX", 35.333, -97.278), site("TOKC", 35.276, -97.510, "TWDR"),
            site("KVNX", 36.741, -98.128), site("KFDR", 34.362, -98.976),
            site("KINX", 36.175, -95.564), site("KSRX", 35.290, -94.362),
            site("KAMA", 35.233, -101.709), site("KDYX", 32.538, -99.254),
            site("bad id!", 35.2, -97.4)}}};
}

// Lags run m5, m10 and so on in five-minute steps, and together with the history they set the
// length of the mosaic's ladder. Each site product names the one network whose radars offer it,
// and "bad/slug" is there to be skipped.
json products(int lags = 4, int history = 20) {
  json lagList = json::array();
  for (int i = 0; i < lags; ++i)
    lagList.push_back({{"slug", "m" + std::to_string(5 * (i + 1))}, {"minutes", 5 * (i + 1)}});
  return {{"scan_seconds", 300},
          {"history_scans", history},
          {"products",
           {{{"slug", "n0q"}, {"label", "Base reflectivity"}, {"note", "Mosaic"}, {"lags", lagList}},
            {{"slug", "bad/slug"}, {"label", "Bad"}}}},
          {"site_products",
           {{{"slug", "n0b"}, {"label", "Site reflectivity"}, {"network", "NEXRAD"}},
            {{"slug", "tr0"}, {"label", "Terminal reflectivity"}, {"network", "TWDR"}}}}};
}

json scansOf(int n, int firstMinute = 0) {
  json list = json::array();
  for (int i = 0; i < n; ++i) {
    // Minutes count from 10:00 and carry into the hour: the last of 14 scans has m = 65 and gets
    // the stamp 202405011105. The list runs oldest first.
    const int m = firstMinute + 5 * i;
    list.push_back({{"stamp", QStringLiteral("20240501%1%2")
                                  .arg(10 + m / 60, 2, 10, QLatin1Char('0'))
                                  .arg(m % 60, 2, 10, QLatin1Char('0'))
                                  .toStdString()}});
  }
  return {{"scans", list}};
}

class RadarSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The preferences are installed before the console is built and withdrawn only after it is
    // destroyed, so it has them for its whole life.
    OvPrefs::setInstance(&prefs);
    ASSERT_TRUE(server.listen());
    serve(products(), oklahomaSites(), scansOf(14));
    console = std::make_unique<RadarConsole>(clock, server.baseUrl());
    // Sends tile addresses to the loopback server as well, which is why radarUrl() can be compared
    // with its base address.
    console->setRadarBase(server.baseUrl());
    QObject::connect(console.get(), &OvNotifier::changed, [this] { ++notified; });
  }
  void TearDown() override {
    // Disposing is skipped if a test has already done it; the console then goes before the
    // preferences are unset.
    if (!console->disposed()) console->dispose();
    console.reset();
    OvPrefs::setInstance(nullptr);
  }
  // Replaces the server's answers only. A catalogue already loaded stays as it is until
  // loadCatalog() runs again.
  void serve(const json& p, const json& s, const json& scans) {
    server.setResponse("/products.json", FixtureResponse::json(QByteArray::fromStdString(p.dump())));
    server.setResponse("/sites.json", FixtureResponse::json(QByteArray::fromStdString(s.dump())));
    server.setResponse("/scans.json", FixtureResponse::json(QByteArray::fromStdString(scans.dump())));
  }
  void loadCatalog() { ovRunTask(console->loadCatalog()); }
  const RadarProduct& productNamed(const char* slug) {
    for (const RadarProduct& p : console->catalog().products)
      if (p.slug == QLatin1String(slug)) return p;
    // Records the failure without stopping the test, and hands back the current product so that
    // the caller still has a valid reference.
    ADD_FAILURE() << slug;
    return console->product();
  }
  bool scansSettle() {
    // Waits in real time with the event loop running, because the answers come over a real socket
    // that the fake clock does not drive. A timeout returns false, so callers assert on the
    // result.
    return QTest::qWaitFor([&] { return !console->scansLoading(); }, 5000);
  }
  // Looks at Norman at `zoom` and lets the camera settle.
  void lookAt(double zoom, LatLng where = {35.2, -97.4}) {
    console->onCameraChanged(mapkit::Camera{where, zoom, QSizeF(1000, 800)});
    console->setCenter(where);  // the box's middle lies south of a wide Mercator view's centre
  }
  QStringList drawnIds() const {
    QStringList ids;
    for (const RadarSite& s : console->drawnSites()) ids << s.id;
    return ids;
  }

  OvMemoryPrefs prefs;
  OvFakeClock clock;
  FixtureServer server;
  std::unique_ptr<RadarConsole> console;
  int notified = 0;
};

}  // namespace

TEST_F(RadarSourceTest, CatalogueSkipsUnusableNamesAndKeepsTheLastGoodOne) {
  // The capture has to exist before the catalogue loads, or the message about skipped entries
  // would be missed.
  OvLogCapture log;
  loadCatalog();
  // One mosaic and two site products remain: n0q, n0b and tr0.
  ASSERT_EQ(console->catalog().products.size(), 3u) << "\"bad/slug\" never reaches an address";
  EXPECT_EQ(console->catalog().sites.size(), 8u);
  // A single message covers both the bad product and the bad site.
  EXPECT_EQ(log.matching("radar catalogue entries skipped").size(), 1);
  EXPECT_EQ(console->product().slug, "n0q");
  EXPECT_EQ(console->product().lags.size(), 4u) << "the current product is read again";
  EXPECT_EQ(console->catalogAt(), clock.now());

  // Three ways to fail: an error status, JSON cut short, and valid JSON without any product. Each
  // has to leave the loaded catalogue in place.
  for (FixtureResponse bad : {FixtureResponse::json("{}", 500), FixtureResponse::json("[1,"),
                              FixtureResponse::json(R"({"products":[]})")}) {
    server.setResponse("/products.json", bad);
    loadCatalog();
    EXPECT_EQ(console->catalog().products.size(), 3u);
  }

  // Reanchoring asks again only after a scan period.
  server.clearRequests();
  ovRunTask(console->reanchor());
  EXPECT_TRUE(server.requestsTo("/products.json").isEmpty());
  // Exactly the catalogue's scan_seconds, so the period counts as over once it is reached, not
  // only when it is exceeded.
  clock.advance(300s);
  ovRunTask(console->reanchor());
  EXPECT_EQ(server.requestsTo("/products.json").size(), 1);
}

TEST_F(RadarSourceTest, ASiteProductMovesAWideMapToItsSiteAndLoadsItsScans) {
  loadCatalog();
  lookAt(5);
  console->setProduct(productNamed("n0b"));
  ASSERT_TRUE(console->site());
  // TOKC lies even closer to this point, but it belongs to TWDR while n0b is a NEXRAD product, so
  // KTLX is picked.
  EXPECT_EQ(console->site()->id, "KTLX");
  ASSERT_TRUE(console->pendingMove());
  // From zoom 5 the map is asked to go in to 7 and centre on the site; at zoom 8 below, no move is
  // requested.
  EXPECT_EQ(console->pendingMove()->zoom, 7.0);
  EXPECT_NEAR(console->pendingMove()->center.latitude, 35.333, 1e-9);
  ASSERT_TRUE(scansSettle());
  EXPECT_EQ(console->scans().size(), 14u);
  const FixtureRequest asked = server.requestsTo("/scans.json").last();
  EXPECT_EQ(asked.queryValue("site"), "KTLX");
  EXPECT_EQ(asked.queryValue("product"), "n0b");
  EXPECT_EQ(console->radarLayerKey(), "n0b/KTLX");
  // The site is in lower case in the tile path but keeps its capitals in the layer key and the
  // scans query.
  EXPECT_EQ(console->radarUrl(), server.baseUrl() + "/n0b/ktlx/{z}/{x}/{y}.png?v={v}");
  // The address pattern stays the same from scan to scan; the newest stamp goes in through the v
  // option.
  EXPECT_EQ(console->radarUrlOptions().value("v"), console->scans().back().stamp);

  // Closer in, nothing moves.
  console->consumePendingMove();
  console->setProduct(productNamed("n0q"));
  EXPECT_FALSE(console->site()) << "a mosaic draws no site";
  lookAt(8);
  console->setProduct(productNamed("n0b"));
  EXPECT_FALSE(console->pendingMove());

  // An empty scans answer keeps the old scans.
  ASSERT_TRUE(scansSettle());
  server.setResponse("/scans.json", FixtureResponse::json(R"({"scans":[]})"));
  ovRunTask(console->loadScans(true));
  EXPECT_EQ(console->scans().size(), 14u);
}

TEST_F(RadarSourceTest, PanningToANewNearestSiteSwitchesThePrimaryAndReloadsScans) {
  loadCatalog();
  lookAt(8);
  console->setProduct(productNamed("n0b"));
  ASSERT_TRUE(scansSettle());
  server.clearRequests();
  // Over Amarillo KAMA is nearest.
  console->setCenter(LatLng{35.2, -101.7});
  EXPECT_EQ(console->chooseSite(), SiteChange::primary);
  EXPECT_EQ(console->site()->id, "KAMA");
  // A small pan that leaves KAMA the nearest must not count as a change.
  console->setCenter(LatLng{35.3, -101.6});
  EXPECT_EQ(console->chooseSite(), SiteChange::none);
  console->setCenter(LatLng{35.2, -97.4});
  console->followSite();
  EXPECT_EQ(console->site()->id, "KTLX");
  // Right after the switch the scans are either gone or being fetched, so KAMA's list is not
  // presented as KTLX's settled one.
  EXPECT_TRUE(console->scans().empty() || console->scansLoading());
  ASSERT_TRUE(scansSettle());
  // Two chooseSite() calls and one followSite() add up to a single request, so passing over KAMA
  // did not fetch scans of its own.
  EXPECT_EQ(server.requestsTo("/scans.json").size(), 1);
  EXPECT_EQ(console->scans().size(), 14u);
}

TEST_F(RadarSourceTest, AtMostThreeSitesAreDrawnAndChosen) {
  loadCatalog();
  lookAt(8);
  console->setProduct(productNamed("n0b"));
  // Ids are matched without regard to case: "kvnx" selects KVNX.
  console->toggleSite("kvnx");
  EXPECT_EQ(drawnIds(), (QStringList{"KVNX"})) << "a chosen site replaces the nearest";
  console->toggleSite("KFDR");
  console->toggleSite("KINX");
  EXPECT_EQ(drawnIds(), (QStringList{"KVNX", "KFDR", "KINX"}));
  EXPECT_TRUE(console->combining());
  EXPECT_EQ(console->productCode(), "N0B · KVNX+KFDR+KINX");
  EXPECT_FALSE(console->canToggleSite("KSRX"));
  console->toggleSite("KSRX");
  EXPECT_EQ(drawnIds(), (QStringList{"KVNX", "KFDR", "KINX"})) << "the fourth is refused";
  EXPECT_TRUE(console->radarFrames().empty()) << "no loop while combining";
  EXPECT_FALSE(console->transportShown());

  // A chosen id of another network is listed, not drawn; a fourth choice drops the oldest.
  console->toggleSite("KVNX");
  console->toggleSite("TOKC");
  EXPECT_EQ(console->chosenSites(), (std::vector<QString>{"KFDR", "KINX", "TOKC"}));
  EXPECT_EQ(drawnIds(), (QStringList{"KFDR", "KINX"}));
  // Three sites are chosen but only two are drawn, since TOKC is TWDR. That is why this choice is
  // accepted where KSRX was refused with three drawn; the list still holds three at most, so KFDR,
  // the oldest, drops out.
  console->toggleSite("KAMA");
  EXPECT_EQ(console->chosenSites(), (std::vector<QString>{"KINX", "TOKC", "KAMA"}));
  EXPECT_EQ(drawnIds(), (QStringList{"KINX", "KAMA"}));
}

TEST_F(RadarSourceTest, LevelTwoPicksTheNearestSendingSiteAndNamesTheSilentOne) {
  loadCatalog();
  lookAt(8);
  // The test relies on being signed in: the last step shows that a Level II product is ignored
  // without it.
  console->setLevel2SignedIn(true);
  // KTLX, the nearest, is not on the feed; KFDR, the next, is.
  const json directory = json::array(
      {{{"type", "directory"}, {"name", "KVNX"}, {"mtime", "Wed, 01 May 2024 11:59:00 GMT"}},
       {{"type", "directory"}, {"name", "KFDR"}, {"mtime", "Wed, 01 May 2024 11:58:00 GMT"}}});
  console->level2Sites().absorb(directory, clock.now());
  console->setChosenSites({"KFDR", "KINX", "KAMA"});
  ovRunTask(console->setLevel2Product(Level2Product{"REF", 1, "Reflectivity", {}}));
  // Level II cuts three choices down to the first two. KINX stays although the directory does not
  // list it, so an explicit choice does not depend on the feed.
  EXPECT_EQ(console->chosenSites(), (std::vector<QString>{"KFDR", "KINX"}));
  EXPECT_EQ(drawnIds(), (QStringList{"KFDR", "KINX"}));

  // With no explicit choice left, followSite() picks by distance again.
  console->setChosenSites({});
  console->followSite();
  ASSERT_TRUE(console->site());
  // KVNX is sending as well but lies farther away than KFDR. KTLX, passed over as the nearest, is
  // reported as the silent site.
  EXPECT_EQ(console->site()->id, "KFDR") << "the nearest sending of the six nearest";
  ASSERT_TRUE(console->silentSite());
  EXPECT_EQ(console->silentSite()->id, "KTLX");
  EXPECT_FALSE(console->loop()->isOpen());
  EXPECT_FALSE(console->loopEngaged());

  // Without sign-in nothing changes.
  console->setLevel2SignedIn(false);
  ovRunTask(console->setLevel2Product(Level2Product{"VEL", 1, "Velocity", {}}));
  EXPECT_EQ(console->level2Product()->moment, "REF");
}

TEST_F(RadarSourceTest, FrameLaddersOfMosaicsAndSites) {
  // A mosaic's ladder has the live scan plus one frame per lag, limited by the history and by 12:
  // 4 lags give 5, 20 lags give 21 cut to 12, and 3 lags with a history of 3 give 3. A result of
  // one frame makes no ladder, hence the zeros.
  const struct {
    int lags, history;
    std::size_t frames;
  } cases[] = {{4, 20, 5}, {4, 1, 0}, {20, 30, 12}, {0, 20, 0}, {3, 3, 3}};
  for (const auto& c : cases) {
    serve(products(c.lags, c.history), oklahomaSites(), scansOf(30));
    loadCatalog();
    const std::vector<RadarFrame> frames = console->radarFrames();
    ASSERT_EQ(frames.size(), c.frames) << c.lags << " lags, history " << c.history;
    if (frames.empty()) continue;
    const qint64 live = console->catalog().liveScan(clock.now());
    EXPECT_EQ(frames.back().key, "n0q@" + QString::number(live));
    EXPECT_EQ(frames.back().urlOptions.value("s"), QString::number(live));
    EXPECT_EQ(frames.back().time, radarScanTime(live, 300s));
    // Scan numbers are consecutive and end at the live one, so five frames run from live - 4 to
    // live.
    EXPECT_EQ(frames.front().key, "n0q@" + QString::number(live - qint64(c.frames) + 1));
  }

  lookAt(8);
  console->setProduct(productNamed("n0b"));
  ASSERT_TRUE(scansSettle());
  const std::vector<RadarFrame> frames = console->radarFrames();
  ASSERT_EQ(frames.size(), 12u) << "the newest 12 of 30";
  // Of 30 scans the last 12 are used, so the first frame is the scan at index 30 - 12 = 18.
  EXPECT_EQ(frames.front().urlOptions.value("v"), console->scans()[18].stamp);
  EXPECT_EQ(frames.back().key, "n0b/KTLX@" + console->scans().back().stamp);
  EXPECT_EQ(console->loop()->frames().size(), 12u) << "the loop got the ladder";
}

TEST_F(RadarSourceTest, TheLoopOpensOnlyOnceEngagedWithTheRadarOn) {
  // Eleven lags plus the live scan fill a ladder of 12. It is ready without being engaged, so the
  // strip shows while the loop stays closed.
  serve(products(11, 20), oklahomaSites(), scansOf(3));
  loadCatalog();
  EXPECT_FALSE(console->loop()->isOpen());
  EXPECT_TRUE(console->transportShown());
  console->engageLoop();
  EXPECT_TRUE(console->loopEngaged());
  EXPECT_TRUE(console->loop()->isOpen());
  EXPECT_EQ(console->loop()->status().frames, 12);

  console->togglePlayback();
  EXPECT_TRUE(console->transportHidden());
  EXPECT_FALSE(console->transportShown());
  // Turning the radar off closes the loop and also drops the engagement, so turning it on again
  // does not bring the loop back.
  console->toggleRadar();
  EXPECT_FALSE(console->loop()->isOpen());
  EXPECT_FALSE(console->loopEngaged());
  // With the radar off, this press turns it on and shows the strip instead of just flipping the
  // hidden state.
  console->togglePlayback();
  EXPECT_TRUE(console->radarOn());
  EXPECT_FALSE(console->transportHidden());
  EXPECT_FALSE(console->loop()->isOpen()) << "engaging again is the user's choice";

  console->pause();
  console->engageLoop();
  console->loop()->play();
  // Pausing stops playback without closing the loop.
  console->pause();
  EXPECT_TRUE(console->loop()->isOpen());
}

// Level II draws sweeps and never a frame's tiles: while it is drawn there is no strip and
// the loop cannot be engaged; back on a tile product both return.
TEST_F(RadarSourceTest, LevelTwoHasNoLoopUntilATileProductIsBack) {
  serve(products(11, 20), oklahomaSites(), scansOf(3));
  loadCatalog();
  lookAt(8);
  console->setLevel2SignedIn(true);
  console->engageLoop();
  ASSERT_TRUE(console->loop()->isOpen());

  ovRunTask(console->setLevel2Product(Level2Product{"REF", 1, "Reflectivity", {}}));
  ASSERT_TRUE(console->level2Product());
  // Ready describes the ladder, not whether the strip may show, so it stays true here while
  // transportShown() is false.
  EXPECT_TRUE(console->loop()->status().ready) << "the mosaic's ladder stays configured";
  EXPECT_FALSE(console->transportShown());
  EXPECT_FALSE(console->loopEngaged());
  console->engageLoop();
  // Tries the second route to an open loop: a sync must not reopen it from the ladder that is
  // still configured.
  console->syncLoop();  // as the radar tick does
  EXPECT_FALSE(console->loopEngaged());
  EXPECT_FALSE(console->loop()->isOpen());
  EXPECT_TRUE(console->loop()->mounted().empty());

  // Choosing a tile product also clears the Level II product.
  console->setProduct(productNamed("n0q"));
  EXPECT_FALSE(console->level2Product());
  EXPECT_TRUE(console->transportShown());
  console->engageLoop();
  EXPECT_TRUE(console->loopEngaged());
  EXPECT_TRUE(console->loop()->isOpen());
  EXPECT_EQ(console->loop()->status().frames, 12);
}

// Playback has nothing to show under Level II: a press there changes nothing, and back on
// a tile product the strip is as the user last left it.
TEST_F(RadarSourceTest, PlaybackUnderLevelTwoChangesNothing) {
  // Both passes use the same console, so the second starts from the state the first left behind;
  // the strip is toggled only if it differs from the wanted state.
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden before" : "shown before");
    serve(products(11, 20), oklahomaSites(), scansOf(3));
    loadCatalog();
    lookAt(8);
    console->setLevel2SignedIn(true);
    if (console->transportHidden() != hidden) console->togglePlayback();
    ASSERT_EQ(console->transportHidden(), hidden);
    ovRunTask(console->setLevel2Product(Level2Product{"REF", 1, "Reflectivity", {}}));
    ASSERT_TRUE(console->level2Product());

    // Taken after the switch to Level II, whose own notifications must not count against the
    // press.
    const int before = notified;
    console->togglePlayback();
    EXPECT_EQ(console->transportHidden(), hidden);
    EXPECT_TRUE(console->radarOn());
    EXPECT_EQ(notified, before) << "nothing changed, nothing to tell";

    console->setProduct(productNamed("n0q"));
    EXPECT_FALSE(console->level2Product());
    EXPECT_EQ(console->transportShown(), !hidden) << "no second press needed";
  }
}

TEST_F(RadarSourceTest, CodesWithoutSites) {
  // Before a catalogue is loaded there is already a current product, n0q, and the site code falls
  // back to a dash.
  EXPECT_EQ(console->sitesCode(), "–");
  EXPECT_EQ(console->productCode(), "N0Q");
  EXPECT_EQ(console->radarLayerKey(), "n0q");
  loadCatalog();
  const RadarSite ktlx = console->catalog().sites.front();
  // KTLX is NEXRAD, so the TWDR product tr0 is left out, and the mosaic n0q is not listed as a
  // site's product either.
  EXPECT_EQ(console->productsFor(ktlx).size(), 1u);
  EXPECT_EQ(console->productsFor(ktlx).front().slug, "n0b");
  // Sets the site and the product in one call, which is why the code shows both afterwards.
  ovRunTask(console->chooseRadarSite(ktlx, std::nullopt, productNamed("n0b")));
  EXPECT_EQ(console->productCode(), "N0B · KTLX");
  EXPECT_TRUE(console->siteSelected(ktlx));
  EXPECT_TRUE(console->isChosen("ktlx"));
}
