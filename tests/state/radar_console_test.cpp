// The radar console against the loopback backend and the fake clock: destinations, opening
// and restoring, timers and the camera debounce, refresh, the alert lists, the selection and
// the hit test.
#include "state/radar_console.h"

#include <gtest/gtest.h>

#include <QTest>

#include "core/prefs.h"
#include "support/feed_test_util.h"
#include "fixture_server.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A square alert of `half` degrees around (lat, lon).
json alertFeature(long long id, const char* event, const char* significance, double lat,
                  double lon, double half = 0.5, const char* issued = nullptr) {
  json props = {{"id", id}, {"event", event}, {"significance", significance}};
  // The key is left out rather than set to null, so an alert without an issue time looks like a
  // feature that never had one.
  if (issued) props["issued_at"] = issued;
  // Positions are longitude first, and the fifth point repeats the first to close the ring. The
  // explicit json::array calls keep the single ring wrapped in its own array: a brace list with
  // one element can collapse into that element, depending on the compiler.
  return {{"type", "Feature"},
          {"id", id},
          {"properties", props},
          {"geometry",
           {{"type", "Polygon"},
            {"coordinates",
             json::array({json::array({{lon - half, lat - half},
                                       {lon + half, lat - half},
                                       {lon + half, lat + half},
                                       {lon - half, lat + half},
                                       {lon - half, lat - half}})})}}}};
}

FixtureResponse collection(std::vector<json> features) {
  return FixtureResponse::json(QByteArray::fromStdString(
      json{{"type", "FeatureCollection"}, {"features", std::move(features)}}.dump()));
}

OvAlert alertOf(const json& feature) { return OvAlert::fromFeature(feature); }

// A camera of 1000 x 800 pixels over Iowa.
mapkit::Camera iowa(double zoom = 7) { return {LatLng{42, -93.5}, zoom, QSizeF(1000, 800)}; }

class RadarConsoleTest : public ::testing::Test {
 protected:
  // The console is built last, when the preferences are installed and the server is listening, so
  // that baseUrl() names a server that can answer. The empty alert collection lets tests that do
  // not care about alerts refresh without an error.
  void SetUp() override {
    OvPrefs::setInstance(&prefs);
    ASSERT_TRUE(server.listen());
    server.setResponse("/alerts/in-bounds", collection({}));
    server.setResponse("/stats/summary", FixtureResponse::json(R"({"alerts":{"active":48}})"));
    console = std::make_unique<RadarConsole>(clock, server.baseUrl());
    // The lambda captures the fixture, and the connection ends with the console, which TearDown
    // destroys while the fixture still exists.
    QObject::connect(console.get(), &OvNotifier::changed, [this] { ++notified; });
  }
  // Some tests dispose the console themselves, hence the check. The global preferences pointer is
  // cleared after the console is gone, because it points at a member of this fixture and would
  // dangle in the next test.
  void TearDown() override {
    if (!console->disposed()) console->dispose();
    console.reset();
    OvPrefs::setInstance(nullptr);
  }

  // Lets the event loop run until the backend saw `n` requests to `path`.
  bool waitForRequests(const QString& path, int n) {
    // The count is a running total since the start or the last clearRequests(), so a test that
    // expects further requests asks for 2 and then 3. The wait ends with false after 5 s of real
    // time.
    return QTest::qWaitFor([&] { return server.requestsTo(path).size() >= n; }, 5000);
  }
  // Refreshes with the camera over Iowa and the given answer.
  void refreshWith(FixtureResponse answer) {
    // The camera comes before the refresh because without a view no in-bounds request is sent, and
    // the answer set here would never be read.
    server.setResponse("/alerts/in-bounds", std::move(answer));
    console->onCameraChanged(iowa());
    ovRunTask(console->refresh());
  }

  // Members are destroyed in reverse order, so the preferences, clock and server declared before
  // the console outlive it.
  OvMemoryPrefs prefs;
  OvFakeClock clock;
  FixtureServer server;
  std::unique_ptr<RadarConsole> console;
  int notified = 0;
};

TEST_F(RadarConsoleTest, NavigationNotifiesEvenWhenNothingChanges) {
  console->go(OvDestination::home);
  EXPECT_EQ(notified, 1);
  console->go(OvDestination::alerts);
  console->showOnMap(LatLng{41.6, -93.6});
  EXPECT_EQ(console->destination(), OvDestination::radarMap);
  // showOnMap() leaves the move pending for the map to pick up, here at zoom 9.
  // consumePendingMove() is what clears it, so the same move is not carried out twice.
  EXPECT_EQ(console->pendingMove(), (RadarMove{LatLng{41.6, -93.6}, 9.0}));
  console->consumePendingMove();
  EXPECT_FALSE(console->pendingMove());
  // The three notifications are the two go() calls and showOnMap(). A notification for the
  // consumed move would set off another round of updates for something the map has already done.
  EXPECT_EQ(notified, 3) << "consuming the move is silent";

  console->openReceiverSettings();
  EXPECT_TRUE(console->receiverRequested());
  EXPECT_EQ(console->destination(), OvDestination::settings);
  console->openAccount();
  EXPECT_TRUE(console->accountRequested());
}

TEST_F(RadarConsoleTest, OpeningAsksForTheFocusOnlyWithoutARememberedView) {
  server.setResponse("/alerts/focus", FixtureResponse::json(
                                          R"({"focus":{"reason":"alerts","bbox":[-97,40,-90,44]}})"));
  ovRunTask(console->open());
  ASSERT_EQ(server.requestsTo("/alerts/focus").size(), 1);
  const FixtureRequest focus = server.requestsTo("/alerts/focus").first();
  EXPECT_EQ(focus.queryValue("limit"), "25");
  EXPECT_EQ(focus.queryValue("strategy"), "auto");
  ASSERT_TRUE(console->focus());
  EXPECT_EQ(console->focus()->bbox[0], -97);
  EXPECT_TRUE(console->started());
  EXPECT_TRUE(console->radarOn() && console->bordersOn()) << "no remembered set keeps them on";

  // A remembered view and an empty layer set.
  server.clearRequests();
  prefs.setDouble(QStringLiteral("ov.map.lat"), 41.5);
  prefs.setDouble(QStringLiteral("ov.map.lon"), -93.5);
  prefs.setDouble(QStringLiteral("ov.map.zoom"), 7.5);
  // An empty stored list is not the same as no list: it is a remembered choice of nothing, so
  // radar and borders go off, while the first console without a stored set kept both on.
  prefs.setStringList(QStringLiteral("ov.map.layers"), {});
  RadarConsole again(clock, server.baseUrl());
  ovRunTask(again.open());
  EXPECT_TRUE(server.requestsTo("/alerts/focus").isEmpty());
  EXPECT_EQ(again.pendingMove(), (RadarMove{LatLng{41.5, -93.5}, 7.5}));
  EXPECT_FALSE(again.radarOn());
  EXPECT_FALSE(again.bordersOn());
  EXPECT_TRUE(again.started());
  again.dispose();

  // A damaged view reads as absent; an unreadable focus is none.
  prefs.setString(QStringLiteral("ov.map.zoom"), QStringLiteral("far"));
  // Latitude and longitude are still good here, but one unreadable part is enough to discard the
  // view as a whole. The cut-off focus answer must not stop open() either, so started() still
  // becomes true.
  server.setResponse("/alerts/focus", FixtureResponse::json("[1,2"));
  RadarConsole damaged(clock, server.baseUrl());
  ovRunTask(damaged.open());
  EXPECT_FALSE(damaged.pendingMove());
  EXPECT_FALSE(damaged.focus());
  EXPECT_TRUE(damaged.started());
  damaged.dispose();
}

TEST_F(RadarConsoleTest, RememberedLayersSwitchTheFeeds) {
  // The stored list is the complete set, not an addition to the defaults: borders are missing from
  // it and therefore go off.
  prefs.setStringList(QStringLiteral("ov.map.layers"),
                      {"radar", "stations", "storms", "lsr", "lightning", "places"});
  prefs.setString(QStringLiteral("ov.map.wind.style"), QStringLiteral("barbs"));
  ovRunTask(console->open());
  EXPECT_TRUE(console->radarOn());
  EXPECT_FALSE(console->bordersOn());
  EXPECT_TRUE(console->lightningWanted());
  EXPECT_TRUE(console->placesOn());
  EXPECT_TRUE(console->stations()->enabled());
  EXPECT_FALSE(console->buoys()->enabled());
  EXPECT_TRUE(console->storms()->enabled());
  EXPECT_TRUE(console->lsr()->enabled());
  EXPECT_FALSE(console->spotterReports()->enabled());
  EXPECT_EQ(console->windStyle(), WindStyle::barbs);
  EXPECT_TRUE(console->lightning()->enabled()) << "started with the wanted lightning";
}

TEST_F(RadarConsoleTest, PauseResumeAndDisposeManageTheTimers) {
  // Resume before the opening has ended starts nothing.
  console->pause();
  console->resume();
  EXPECT_FALSE(console->refreshTimerRunning());
  EXPECT_EQ(clock.activeTimerCount(), 0);

  ovRunTask(console->open());
  EXPECT_TRUE(console->refreshTimerRunning() && console->radarTimerRunning());
  const int running = clock.activeTimerCount();
  console->pause();
  console->pause();
  EXPECT_FALSE(console->refreshTimerRunning() || console->radarTimerRunning());
  // A pause stops exactly two timers, the refresh and the radar one, and leaves the others
  // running. The second pause() must not take anything more away.
  EXPECT_EQ(clock.activeTimerCount(), running - 2);
  console->resume();
  EXPECT_EQ(clock.activeTimerCount(), running) << "both timers once";

  // The refresh timer refreshes every 30 s.
  console->onCameraChanged(iowa());
  // The first request comes from the camera debounce, not from the refresh timer. It has to reach
  // the server before the clock moves on, since the fake clock drives the timers but the request
  // itself travels in real time.
  clock.advance(400ms);
  ASSERT_TRUE(waitForRequests("/alerts/in-bounds", 1));
  clock.advance(30s);
  ASSERT_TRUE(waitForRequests("/alerts/in-bounds", 2));

  console->dispose();
  EXPECT_FALSE(console->refreshTimerRunning() || console->radarTimerRunning() ||
               console->cameraTimerRunning());
  // Disposing is final: a late resume() must not bring the timers back.
  console->resume();
  EXPECT_FALSE(console->refreshTimerRunning());
}

TEST_F(RadarConsoleTest, CameraChangesRefreshOnce400MsAfterTheLast) {
  ovRunTask(console->open());
  // Opening may send requests of its own; clearing them leaves the camera changes as the cause of
  // what is counted below.
  server.clearRequests();
  const int before = notified;
  console->onCameraChanged(iowa(6));
  EXPECT_EQ(console->zoom(), 6);
  ASSERT_TRUE(console->bounds() && console->center());
  // The console's centre is the middle of the two bounding latitudes. The view saved at the end
  // uses the camera's own centre instead, so the stored latitude is exactly 42.
  EXPECT_NEAR(console->center()->latitude,
              (console->bounds()->south + console->bounds()->north) / 2, 1e-9);
  EXPECT_EQ(notified, before) << "camera changes alone do not notify";
  clock.advance(300ms);
  console->onCameraChanged(iowa(7));
  // The second change restarts the wait. The changes come at 0 and 300 ms, so the clock now stands
  // at 699 ms and nothing may be sent, although 400 ms have passed since the first one. The next
  // millisecond completes the 400 ms after the second.
  clock.advance(399ms);
  QTest::qWait(50);
  EXPECT_TRUE(server.requestsTo("/alerts/in-bounds").isEmpty());
  clock.advance(1ms);
  ASSERT_TRUE(waitForRequests("/alerts/in-bounds", 1));
  // A short real wait gives a wrongly sent second request time to arrive before the count is
  // checked.
  QTest::qWait(50);
  EXPECT_EQ(server.requestsTo("/alerts/in-bounds").size(), 1);
  // The view is remembered at the camera's own centre.
  EXPECT_TRUE(QTest::qWaitFor([&] { return prefs.getDouble(QStringLiteral("ov.map.zoom")) == 7; }));
  EXPECT_EQ(prefs.getDouble(QStringLiteral("ov.map.lat")), 42);
}

TEST_F(RadarConsoleTest, RefreshWhilePausedOrWithoutAView) {
  console->pause();
  ovRunTask(console->refresh());
  QTest::qWait(50);
  EXPECT_TRUE(server.requests().isEmpty()) << "nothing sent while paused";

  console->resume();
  // No camera has been set in this test. The national count, the outlooks and the field manifest
  // do not need a view and are loaded all the same, while the in-bounds request has no box to ask
  // for and is left out.
  console->outlooks()->setEnabled(true);
  console->obsFields()->setOn(QStringLiteral("temperature"), true);
  ovRunTask(console->refresh());
  EXPECT_TRUE(waitForRequests("/stats/summary", 1));
  EXPECT_TRUE(waitForRequests("/outlooks", 1));
  EXPECT_TRUE(waitForRequests("/obsfield/manifest.json", 1));
  EXPECT_TRUE(QTest::qWaitFor([&] { return console->nationalCount() == 48; }));
  EXPECT_TRUE(server.requestsTo("/alerts/in-bounds").isEmpty());
}

TEST_F(RadarConsoleTest, AFailedInViewRequestKeepsTheListAndLoadsNoFeed) {
  console->stations()->setEnabled(true);
  // A good refresh comes first, so that there is a list to keep and the station feed is known to
  // load when all goes well.
  refreshWith(collection({alertFeature(1, "Tornado Warning", "W", 42, -93.5)}));
  ASSERT_EQ(console->alerts().size(), 1u);
  EXPECT_TRUE(console->loaded());
  ASSERT_TRUE(waitForRequests("/stations", 1));

  server.clearRequests();
  // A server error and an answer that is not readable JSON are handled alike: the console turns
  // stale and the last list stays on show.
  for (FixtureResponse bad : {FixtureResponse::json("{}", 500), FixtureResponse::json("{\"a\":")}) {
    refreshWith(bad);
    EXPECT_TRUE(console->stale());
    EXPECT_EQ(console->alerts().size(), 1u) << "list kept";
  }
  QTest::qWait(50);
  EXPECT_TRUE(server.requestsTo("/stations").isEmpty()) << "no feed loaded";

  refreshWith(collection({}));
  EXPECT_FALSE(console->stale());
}

TEST_F(RadarConsoleTest, LateAnswersChangeNothing) {
  // A refresh superseded by a newer one, then a dispose while an answer is on its way.
  FixtureResponse slow = collection({alertFeature(1, "Tornado Warning", "W", 42, -93.5)});
  slow.delay = 200ms;
  server.setResponse("/alerts/in-bounds", slow);
  console->onCameraChanged(iowa());
  // refresh() sends its request without waiting for its task to be run, so this one is still held
  // up by the 200 ms delay when the second refresh goes out.
  auto first = console->refresh();
  ASSERT_TRUE(waitForRequests("/alerts/in-bounds", 1));
  server.setResponse("/alerts/in-bounds", collection({}));
  ovRunTask(console->refresh());
  // Finishing the older task last makes its answer, with alert 1 in it, arrive after the newer
  // empty one. Without the check for a newer refresh it would overwrite the list.
  ovRunTask(std::move(first));
  EXPECT_TRUE(console->alerts().empty()) << "the superseded answer is dropped";

  server.setResponse("/alerts/in-bounds", slow);
  auto late = console->refresh();
  // Three because the count is not cleared: the two refreshes above and this one.
  ASSERT_TRUE(waitForRequests("/alerts/in-bounds", 3));
  const int before = notified;
  console->dispose();
  // The task still has to run to its end after dispose(), but it may neither fill the list nor
  // notify.
  ovRunTask(std::move(late));
  EXPECT_TRUE(console->alerts().empty());
  EXPECT_EQ(notified, before);
}

TEST_F(RadarConsoleTest, ASelectedAlertIsRefreshedOrDropped) {
  refreshWith(collection({alertFeature(1, "Tornado Warning", "W", 42, -93.5),
                          alertFeature(2, "Flood Watch", "A", 42, -93.5, 2)}));
  console->openAlert(console->alerts()[0]);
  EXPECT_TRUE(console->detailOpen());
  ASSERT_TRUE(console->pendingFit());
  // The selection is matched by id: same id 1, new headline. The selected alert is replaced by the
  // fresh copy, so the open detail does not go on showing old text.
  json renamed = alertFeature(1, "Tornado Warning", "W", 42, -93.5);
  renamed["properties"]["headline"] = "moved on";
  refreshWith(collection({renamed}));
  ASSERT_TRUE(console->selected());
  EXPECT_EQ(console->selected()->headline, "moved on");

  // Alert 1 has gone from the answer, so the selection and the open detail are both dropped rather
  // than left on an alert that is no longer in the list.
  refreshWith(collection({alertFeature(2, "Flood Watch", "A", 42, -93.5, 2)}));
  EXPECT_FALSE(console->selected());
  EXPECT_FALSE(console->detailOpen());
}

TEST_F(RadarConsoleTest, ListsSortAndTheEmptyNoteCountsWhatTheFilterHides) {
  console->setAlerts({alertOf(alertFeature(1, "Flood Watch", "A", 42, -93, 2, "2024-05-01T10:00:00Z")),
                      alertOf(alertFeature(2, "Tornado Warning", "W", 42, -93, 0.2,
                                           "2024-05-01T09:00:00Z")),
                      alertOf(alertFeature(3, "Severe Thunderstorm Warning", "W", 42, -93, 1,
                                           "2024-05-01T11:00:00Z")),
                      alertOf(alertFeature(4, "Special Weather Statement", "S", 42, -93, 3))});
  auto ids = [](const std::vector<OvAlert>& list) {
    std::vector<long long> out;
    for (const OvAlert& a : list) out.push_back(a.id);
    return out;
  };
  // Warnings lead, the one issued at 11:00 before the one at 09:00, then the watch, then the
  // statement without an issue time. toggleSort() below turns this order round completely.
  EXPECT_EQ(ids(console->listed()), (std::vector<long long>{3, 2, 1, 4}));
  // Painting goes from large to small: half sizes 3, 2, 1 and 0.2. The small tornado warning is
  // drawn last and so stays visible on top of the others.
  EXPECT_EQ(ids(console->painted()), (std::vector<long long>{4, 1, 3, 2}));
  console->toggleSort();
  EXPECT_EQ(ids(console->listed()), (std::vector<long long>{4, 1, 2, 3}));
  const auto counts = console->badgeCounts();
  EXPECT_EQ(counts[0], std::make_pair(AlertKind::warning, 2));
  // A kind without alerts keeps its entry with a count of 0, so the positions in the list stay
  // fixed.
  EXPECT_EQ(counts[2], std::make_pair(AlertKind::advisory, 0));
  EXPECT_EQ(console->emptyNote(),
            "No active alerts in this view. Pan or zoom out to find some.");

  // Both alerts set below are warnings, so a filter for watches hides them and the note counts 2.
  // With a single hidden alert the wording changes to the singular.
  console->typeFilter()->setKinds({AlertKind::watch});
  console->setAlerts({alertOf(alertFeature(2, "Tornado Warning", "W", 42, -93)),
                      alertOf(alertFeature(3, "Severe Thunderstorm Warning", "W", 42, -93))});
  EXPECT_EQ(console->hiddenInView(), 2);
  EXPECT_EQ(console->emptyNote(),
            "Nothing here matches the alert types you have picked. 2 other alerts are in this "
            "view.");
  console->setAlerts({alertOf(alertFeature(2, "Tornado Warning", "W", 42, -93))});
  EXPECT_EQ(console->emptyNote(),
            "Nothing here matches the alert types you have picked. 1 other alert is in this view.");
  // With nothing hidden there is no count to give, and the note suggests moving the map instead.
  console->setAlerts({});
  EXPECT_EQ(console->emptyNote(),
            "No alerts of these types in this view. Pan or zoom out to find some.");
  // An empty set of kinds means that nothing is chosen, not that no filter applies, and it gets a
  // note of its own.
  console->typeFilter()->setKinds({});
  EXPECT_EQ(console->emptyNote(),
            "No alert kind is selected, so nothing can show. Pick one above.");
}

TEST_F(RadarConsoleTest, BadgesAndSources) {
  console->typeFilter()->setKinds({AlertKind::warning});
  EXPECT_TRUE(console->badgeActive(AlertKind::warning));
  // Applying the badge that is already the whole filter resets it to all kinds; applying another
  // one narrows the filter to that kind.
  console->applyBadge(AlertKind::warning);
  EXPECT_TRUE(console->typeFilter()->wide()) << "reset";
  console->applyBadge(AlertKind::watch);
  EXPECT_TRUE(console->typeFilter()->onlyKind(AlertKind::watch));

  // A selected alert the filter now hides is deselected.
  console->setAlerts({alertOf(alertFeature(2, "Tornado Warning", "W", 42, -93))});
  // The filter still shows only watches at this point, so it is reset before the warning is
  // opened. The badge then hides the warning again and must clear the selection.
  console->typeFilter()->reset();
  console->openAlert(console->alerts()[0]);
  console->applyBadge(AlertKind::watch);
  EXPECT_FALSE(console->selected());

  console->onCameraChanged(iowa());
  // Choosing the cell list also switches the storm feed on and, with a view set, loads it straight
  // away, since the list would otherwise have nothing to show.
  console->selectSource(ListSource::cells);
  EXPECT_EQ(console->source(), ListSource::cells);
  EXPECT_TRUE(console->storms()->enabled());
  EXPECT_TRUE(waitForRequests("/storms/active/geojson", 1));
}

TEST_F(RadarConsoleTest, SelectionKeepsOneMapObject) {
  OvStation station;
  console->showCell(7);
  console->showPicker({CellPick{}}, QPointF(3, 4));
  // Each show call replaces what was selected before: the station clears both the storm cell and
  // the open picker, and the report below clears the station in turn.
  console->showStation(station);
  EXPECT_FALSE(console->stormId());
  EXPECT_TRUE(console->picks().empty() && !console->pickAt());
  console->showLsr(12);
  EXPECT_FALSE(console->station());
  console->showLsr(std::nullopt);
  EXPECT_FALSE(console->lsrId());

  // The same hover twice notifies once; the picker closes once.
  const int before = notified;
  console->hoverAlert(5);
  console->hoverAlert(5);
  EXPECT_EQ(notified, before + 1);
  // The picker was already emptied by showStation(), so there is nothing to dismiss and no
  // notification.
  console->dismissPicker();
  EXPECT_EQ(notified, before + 1);

  OvStormCell cell;
  cell.stormId = 99;
  console->showPicker({CellPick{cell}}, QPointF(1, 1));
  // Choosing from the picker selects the cell as showCell() would and closes the picker.
  console->choosePick(CellPick{cell});
  EXPECT_EQ(console->stormId(), 99);
  EXPECT_TRUE(console->picks().empty());
}

TEST_F(RadarConsoleTest, HitTestPicksTheSmallestOnTopAndSkipsBadOutlines) {
  // Alerts 1 and 2 are both centred on the tested point. Alert 3 covers latitudes 44.8 to 45.0,
  // well away from it, and must not be picked.
  console->setAlerts({alertOf(alertFeature(1, "Flood Watch", "A", 42, -93.5, 2)),
                      alertOf(alertFeature(2, "Tornado Warning", "W", 42, -93.5, 0.3)),
                      alertOf(alertFeature(3, "Flood Warning", "W", 44.9, -93.5, 0.1))});
  const mapkit::Camera camera = iowa();
  const QPointF middle = camera.project(LatLng{42, -93.5});
  auto picks = console->picksAt(camera, middle);
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(std::get<AlertPick>(picks[0]).alert.id, 2) << "small first";
  EXPECT_EQ(std::get<AlertPick>(picks[1]).alert.id, 1);
  EXPECT_TRUE(console->picksAt(camera, QPointF(1, 1)).empty());

  console->setBordersOn(false);
  // Outlines that are not drawn cannot be hit, even though the alerts are still in the list.
  EXPECT_TRUE(console->picksAt(camera, middle).empty());

  // A ring with a vertex off the globe is not hit.
  OvAlert off = alertOf(alertFeature(4, "Flood Warning", "W", 42, -93.5, 1));
  // The other vertices still surround the point, so the ring has to be rejected as a whole rather
  // than have the bad vertex left out.
  off.rings[0][1].longitude = 200;
  console->setBordersOn(true);
  console->setAlerts({off});
  EXPECT_TRUE(console->picksAt(camera, middle).empty());

  // Cells: a two-point outline never picks.
  server.setResponse(
      "/storms/active/geojson",
      FixtureResponse::json(QByteArray::fromStdString(
          json{{"features",
                {{{"type", "Feature"},
                  {"geometry",
                   {{"type", "Polygon"},
                    {"coordinates", {{{-94, 41.5}, {-93, 41.5}, {-93, 42.5}, {-94, 42.5}}}}}},
                  {"properties", {{"kind", "cell"}, {"storm_id", 5}}}},
                 {{"type", "Feature"},
                  {"geometry",
                   {{"type", "Polygon"}, {"coordinates", {{{-94, 41.5}, {-93, 42.5}}}}}},
                  {"properties", {{"kind", "cell"}, {"storm_id", 6}}}}}}}
              .dump())));
  console->storms()->setEnabled(true);
  console->onCameraChanged(camera);
  ovRunTask(console->loadStorms());
  // Both cells were read, so the single pick below is decided by the hit test and not by the
  // parser. The outline of storm 6 runs exactly through the middle, from (41.5, -94) to (42.5,
  // -93), yet two points enclose no area.
  ASSERT_EQ(console->storms()->scan().cells.size(), 2u);
  picks = console->picksAt(camera, middle);
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(std::get<CellPick>(picks[0]).cell.stormId, 5);
}

TEST(PointInRing, DecidesByTheStrictComparisons) {
  // Points on an edge are decided one way: y = 0 counts as inside and y = 10 as outside. Two rings
  // that share a horizontal edge therefore do not both claim a point on it.
  const std::vector<QPointF> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  struct Case {
    QPointF point;
    bool inside;
  } cases[] = {{{5, 5}, true},   {{15, 5}, false}, {{-1, 5}, false},
               {{5, 0}, true},   {{5, 10}, false}, {{11, 0}, false}};
  for (const Case& c : cases) EXPECT_EQ(pointInRing(square, c.point), c.inside) << c.point.x() << "," << c.point.y();
  EXPECT_FALSE(pointInRing({}, QPointF(0, 0)));
}

}  // namespace
