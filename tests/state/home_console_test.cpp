// The home console against the loopback backend and the recorded world's weather answer,
// with the real alerts and lightning consoles and saved places on a temporary store.
#include "state/home_console.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "core/endpoints.h"
#include "core/prefs.h"
#include "fixture_folder.h"
#include "fixture_server.h"
#include "state/alerts_console.h"
#include "state/lightning_console.h"
#include "support/fake_clock.h"
#include "support/recorded_world.h"
#include "support/run_task.h"
#include "support/saved_place.h"
#include "support/alerts_support.h"

using namespace std::chrono_literals;

namespace {

// The default radius of 8 is also what radiusMi() gives without a place, so tests that check a
// place's own radius plant another, such as 10 or 15.
SavedLocation place(qint64 id, LatLng at, bool primary = false, int radius = 8) {
  return savedPlace(id, at, primary, radius);
}

const LatLng kNorman{35.2226, -97.4395};
const LatLng kTulsa{36.154, -95.993};

// Builds the smallest answer the tests need: a current temperature and, unless `hourly` is false,
// one hourly step. With false the key is left out altogether, not sent as an empty list.
QByteArray weatherBody(double temperature, bool hourly = true) {
  nlohmann::json body = {{"current", {{"temperature", temperature}}}};
  if (hourly)
    body["hourly"] = {{{"time", "2024-05-01T12:00:00-05:00"}, {"temperature", temperature}}};
  return QByteArray::fromStdString(body.dump());
}

// Runs `task` and marks its end.
QCoro::Task<void> whenDone(QCoro::Task<void> task, bool* done) {
  // The task is a by-value parameter, so the coroutine owns it until it ends. The flag is set
  // after a cancelled task too, and the bool behind `done` must outlive the coroutine.
  co_await std::move(task);
  *done = true;
}

class HomeConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server starts in a member initializer, where a failure cannot end the test; the flag
    // carries the result here.
    ASSERT_TRUE(listening);
    server.setResponse("/alerts/at", FixtureResponse::json("[]"));
  }
  // Before the consoles are made: their clients take the backend's address then.
  bool listenHere() {
    if (!server.listen()) return false;
    OvEndpoints endpoints;
    endpoints.api = server.baseUrl();
    OvEndpoints::setCurrent(endpoints);
    return true;
  }
  void TearDown() override {
    // Null when a test ended before make(). Disposing here comes before the consoles, store and
    // clock that it was given are destroyed.
    if (home) home->dispose();
    // The endpoints are shared by the whole process, so a later test would otherwise inherit the
    // address of this closed server.
    OvEndpoints::setCurrent(OvEndpoints());
  }

  // Writes the places in their stored form and loads them through the store, so the consoles see
  // them as they would after a restart. It replaces the whole list.
  void plant(std::initializer_list<SavedLocation> places) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SavedLocation& p : places) list.push_back(p.toJson());
    prefs.setString(SavedLocations::kKey, QString::fromStdString(list.dump()));
    QCoro::waitFor(store.load());
  }
  // Left to the tests and not done in SetUp, so that places can be planted first. The listener
  // counts every notification, so tests compare `notified` with an earlier reading.
  HomeConsole& make() {
    home = std::make_unique<HomeConsole>(&alerts, &lightning, &store, clock, nullptr,
                                         OvHttpTimeouts{5s, 5s});
    home->addListener(home.get(), [this] { ++notified; });
    return *home;
  }
  qsizetype asked() const { return server.requestsTo("/weather").size(); }

  FixtureServer server;
  // The place of this line matters: members are built in order, so the server exists already and
  // the address is set before the alerts and lightning consoles below are built. SetUp would run
  // too late for that.
  bool listening = listenHere();
  QTemporaryDir dir;
  OvIniPrefs prefs{dir.filePath("prefs.ini")};
  SavedLocations store{nullptr, &prefs};
  OvFakeClock clock{OvInstant(std::chrono::seconds(1714564800))};
  // The list is built from the store on each call, so the alerts console follows places that are
  // added, removed or reordered without a copy of its own in this fixture.
  AlertsConsole alerts{nullptr, &store,
                       [this] {
                         std::vector<OvAlertPlace> out;
                         for (const SavedLocation& l : store.places())
                           out.push_back({l.id, l.position, l.chipLabel(), {}});
                         return out;
                       },
                       [this] { return store.loaded(); }, [this] { return store.load(); }, clock};
  LightningConsole lightning{&store, clock};
  // Declared after the consoles, store and clock it points to, so it is destroyed before them.
  std::unique_ptr<HomeConsole> home;
  int notified = 0;
};

}  // namespace

TEST_F(HomeConsoleTest, WithoutAPlaceNothingIsAskedAndFailedClears) {
  plant({place(1, kNorman, true)});
  HomeConsole& h = make();
  // With no earlier weather to fall back on, an error answer sets failed(), which the refresh
  // without a place must clear later.
  server.setResponse("/weather", FixtureResponse::json("{}", 500));
  ovRunTask(h.refresh());
  EXPECT_TRUE(h.failed());
  QCoro::waitFor(store.remove(1));
  // Both baselines are read after the removal, so whatever the removal itself asks or notifies is
  // not counted below.
  const qsizetype before = asked();
  const int notes = notified;
  EXPECT_FALSE(h.place());
  EXPECT_FALSE(h.weather());
  EXPECT_EQ(h.radiusMi(), 8);
  EXPECT_EQ(h.sun(), std::make_pair(std::optional<OvInstant>(), std::optional<OvInstant>()));
  EXPECT_TRUE(h.hours().empty());
  EXPECT_TRUE(h.days().empty());
  EXPECT_TRUE(h.placeAlerts().empty());
  EXPECT_FALSE(h.thisHour());
  EXPECT_FALSE(h.today());
  // Without a place the refresh still has an effect: it sends no request, but clears the failure
  // and notifies once.
  ovRunTask(h.refresh());
  EXPECT_EQ(asked(), before);
  EXPECT_FALSE(h.failed());
  EXPECT_EQ(notified, notes + 1);
}

TEST_F(HomeConsoleTest, ReadsTheRecordedWorldsForecast) {
  ASSERT_GT(ovLoadRecordedWorld(server), 0);
  // The recorded world fills its times in from the wall clock.
  clock.setNow(OvClock::system().now());
  plant({place(1, kNorman, true, 10)});
  HomeConsole& h = make();
  ovRunTask(h.start());
  ASSERT_TRUE(h.weather());
  EXPECT_FALSE(h.failed());
  const FixtureRequest r = server.requestsTo("/weather").constLast();
  EXPECT_EQ(r.queryValue("hours"), "24");
  EXPECT_EQ(r.queryValue("days"), "7");
  EXPECT_EQ(h.weather()->offset(), -6h);
  EXPECT_EQ(h.hours().size(), 24u);
  EXPECT_EQ(h.days().size(), 7u);
  ASSERT_TRUE(h.thisHour());
  ASSERT_TRUE(h.today());
  EXPECT_EQ(h.today()->hours, 10);
  EXPECT_EQ(h.weather()->conditions->station->label(), "Norman/Max Westheimer");
  EXPECT_EQ(h.radiusMi(), 10);
  EXPECT_TRUE(h.showingHome());
  EXPECT_EQ(h.updatedAt(), clock.now());
  // Norman has a sunrise and a sunset every day; shifted, their UTC clock is local time
  // (between 6 and 8 in the morning, 17 and 18 in the evening in December or May).
  const auto [rise, set] = h.sun();
  ASSERT_TRUE(rise && set);
  const QTime riseClock = ovToDateTime(*rise).time();
  const QTime setClock = ovToDateTime(*set).time();
  // hour() cuts off the minutes, so the bounds take a sunrise from 05:00 to 08:59 and a sunset
  // from 17:00 to 21:59.
  EXPECT_GE(riseClock.hour(), 5);
  EXPECT_LE(riseClock.hour(), 8);
  EXPECT_GE(setClock.hour(), 17);
  EXPECT_LE(setClock.hour(), 21);
}

TEST_F(HomeConsoleTest, OnlyTheLatestAnswerCounts) {
  plant({place(1, kNorman, true)});
  HomeConsole& h = make();
  FixtureResponse slow = FixtureResponse::json(weatherBody(10));
  slow.delay = 300ms;
  server.setSequence("GET", "/weather", {slow, FixtureResponse::json(weatherBody(20))});
  bool firstDone = false;
  auto first = whenDone(h.refresh(), &firstDone);
  // The answers are handed out in the order the requests arrive. Without this wait the second
  // refresh could take the slow answer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked() == 1; }));
  ovRunTask(h.refresh());
  EXPECT_EQ(h.weather()->conditions->temperature, 20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return firstDone; }));
  QTest::qWait(400);  // past the slow answer's delay
  EXPECT_EQ(h.weather()->conditions->temperature, 20);
  EXPECT_FALSE(h.failed());

  // Stopped in flight: dropped, and `failed` stays what it was.
  FixtureResponse late = FixtureResponse::json("{}", 500);
  late.delay = 200ms;
  server.setResponse("/weather", late);
  bool done = false;
  auto stopped = whenDone(h.refresh(), &done);
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked() == 3; }));
  // The console was not started in this test, so stop() has to drop a request that came from a
  // plain refresh() as well.
  h.stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
  EXPECT_FALSE(h.failed());
  EXPECT_EQ(h.weather()->conditions->temperature, 20);
}

TEST_F(HomeConsoleTest, FailuresAndBadBodies) {
  plant({place(1, kNorman, true)});
  HomeConsole& h = make();
  // Nothing cached: failed. Not an object, or a key of the wrong type: no answer either.
  for (const QByteArray& body : {QByteArray("{}"), QByteArray("[1,2]"),
                                 QByteArray(R"({"current":{"temperature":"warm"}})")}) {
    // The body {} marks the case of an HTTP error. The others arrive with status 200, so they must
    // be rejected for their content.
    server.setResponse("/weather", FixtureResponse::json(body, body == "{}" ? 500 : 200));
    ovRunTask(h.refresh());
    EXPECT_TRUE(h.failed()) << body.toStdString();
    EXPECT_FALSE(h.weather());
  }
  server.setResponse("/weather", FixtureResponse::json(weatherBody(20)));
  ovRunTask(h.refresh());
  EXPECT_FALSE(h.failed());
  // Cached: a failure keeps the weather and its growing age.
  clock.advance(90s);
  for (const QByteArray& body : {QByteArray("{}"), QByteArray(R"({"hourly":[{"time":5}]})")}) {
    server.setResponse("/weather", FixtureResponse::json(body, body == "{}" ? 500 : 200));
    // A failed refresh must not touch the time of the last good answer: 90 s after it the age is
    // 90 s in both rounds.
    ovRunTask(h.refresh());
    EXPECT_FALSE(h.failed());
    EXPECT_EQ(h.weather()->conditions->temperature, 20);
    EXPECT_EQ(h.age(), std::chrono::microseconds(90s));
  }
}

TEST_F(HomeConsoleTest, AlertsAndWeatherSayWhenTheyAreNotAnsweredYet) {
  plant({place(1, kNorman, true), place(2, kTulsa)});
  HomeConsole& h = make();
  // Nothing asked yet: checking, and the weather loading.
  EXPECT_EQ(h.alertsState(), HomeAlertsState::checking);
  EXPECT_TRUE(h.weatherLoading());
  server.setResponse("/alerts/at", FixtureResponse::json("{}", 500));
  // Refreshes the alerts console directly, as the home console reads its alerts state from there.
  // Before a first good answer a failure gives unreached, after one it gives notUpdating.
  ovRunTask(alerts.refresh());
  EXPECT_EQ(h.alertsState(), HomeAlertsState::unreached);
  server.setResponse("/alerts/at", FixtureResponse::json("[]"));
  ovRunTask(alerts.refresh());
  EXPECT_EQ(h.alertsState(), HomeAlertsState::answered);
  // A failed refresh later keeps the place's answer as the last set, until a good one.
  server.setResponse("/alerts/at", FixtureResponse::json("{}", 500));
  ovRunTask(alerts.refresh());
  EXPECT_EQ(h.alertsState(), HomeAlertsState::notUpdating);
  server.setResponse("/alerts/at", FixtureResponse::json("[]"));
  ovRunTask(alerts.refresh());
  EXPECT_EQ(h.alertsState(), HomeAlertsState::answered);

  // A failed weather answer belongs to its place: the other place is loading, not failed.
  server.setResponse("/weather", FixtureResponse::json("{}", 500));
  ovRunTask(h.refresh());
  EXPECT_TRUE(h.failed());
  EXPECT_FALSE(h.weatherLoading());
  FixtureResponse held = FixtureResponse::json(weatherBody(20));
  held.delay = 200ms;
  server.setResponse("/weather", held);
  h.show(2);
  EXPECT_FALSE(h.failed());
  // Loading means that the shown place has neither weather nor a failure. No request is out yet,
  // because show() on a stopped console asks nothing.
  EXPECT_TRUE(h.weatherLoading());
  ovRunTask(h.refresh());
  EXPECT_FALSE(h.weatherLoading());
  EXPECT_TRUE(h.weather());
}

TEST_F(HomeConsoleTest, StartFetchesOnlyWhenTheWeatherIsAMinuteOld) {
  plant({place(1, kNorman, true)});
  server.setResponse("/weather", FixtureResponse::json(weatherBody(20)));
  HomeConsole& h = make();
  EXPECT_FALSE(h.running());
  ovRunTask(h.start());
  EXPECT_TRUE(h.running());
  EXPECT_EQ(asked(), 1);
  h.stop();
  // The weather is 59 s old at the next start and is used again. One more second makes it 60 s,
  // and the start after that asks.
  clock.advance(59s);
  ovRunTask(h.start());
  EXPECT_EQ(asked(), 1);
  ovRunTask(h.start());  // no second timer
  h.stop();
  clock.advance(1s);
  ovRunTask(h.start());
  EXPECT_EQ(asked(), 2);
  // The timer every 300 s.
  clock.advance(HomeConsole::kPeriod);
  EXPECT_TRUE(QTest::qWaitFor([&] { return asked() == 3; }));
  // Gives a second, unwanted request time to arrive; the count right after the first one could not
  // rule it out.
  QTest::qWait(20);
  EXPECT_EQ(asked(), 3);
  h.dispose();
  // Disposing is final: a later start() returns without running the console again.
  ovRunTask(h.start());
  EXPECT_FALSE(h.running());
}

TEST_F(HomeConsoleTest, ShowMakeHomeAndPlaceChanges) {
  plant({place(1, kNorman, true), place(2, kTulsa, false, 15)});
  server.setResponse("/weather", FixtureResponse::json(weatherBody(20)));
  HomeConsole& h = make();
  EXPECT_EQ(h.place()->id, 1);
  ovRunTask(h.refresh());
  int notes = notified;
  // An id that is not in the store is ignored without a notification, so listeners are not woken
  // for nothing. Showing the place already shown does the same further down.
  h.show(42);  // not saved
  EXPECT_EQ(notified, notes);
  // Stopped: switches and moves the lightning site, asks nothing.
  h.show(2);
  EXPECT_EQ(notified, notes + 1);
  EXPECT_EQ(h.place()->id, 2);
  EXPECT_EQ(h.radiusMi(), 15);
  EXPECT_FALSE(h.showingHome());
  EXPECT_EQ(lightning.siteId(), 2);
  EXPECT_EQ(asked(), 1);
  EXPECT_FALSE(h.weather());
  h.show(2);
  EXPECT_EQ(notified, notes + 1);
  // Running: the new place is asked for at once.
  ovRunTask(h.start());
  EXPECT_EQ(asked(), 2);
  // Place 1 was answered earlier and the clock has not moved, yet switching to it while running
  // asks again. The one-minute rule holds for start(), not for show().
  h.show(1);
  EXPECT_EQ(lightning.siteId(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked() == 3; }));
  EXPECT_DOUBLE_EQ(server.requestsTo("/weather").constLast().queryValue("lat").toDouble(),
                   kNorman.latitude);
  EXPECT_DOUBLE_EQ(server.requestsTo("/weather").constLast().queryValue("lon").toDouble(),
                   kNorman.longitude);
  // Lets the request for place 1 finish before the next switch, so that it is not cancelled
  // halfway.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 0; }));

  // makeHome: nothing on the primary; else the stored flag moves.
  ovRunTask(h.makeHome());
  EXPECT_TRUE(store.primary()->id == 1);
  h.show(2);
  ovRunTask(h.makeHome());
  EXPECT_EQ(store.primary()->id, 2);
  // Reads the saved text and not the store's memory, to show that the flag was written. The places
  // keep their order, so index 0 is place 1 and index 1 is place 2.
  const auto stored = nlohmann::json::parse(prefs.getString(SavedLocations::kKey)->toStdString());
  EXPECT_FALSE(stored[0]["primary"].get<bool>());
  EXPECT_TRUE(stored[1]["primary"].get<bool>());
  EXPECT_TRUE(h.showingHome());

  // The chosen place removed: back to the primary, its entry pruned.
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked() == 4; }));
  // Stopped first, so that the changes of the store below do not set off requests for weather.
  h.stop();
  QCoro::waitFor(store.setPrimary(1));
  QCoro::waitFor(store.remove(2));
  EXPECT_EQ(h.place()->id, 1);
  // The place shown and the place chosen differ here: place 1 is shown because it is the primary,
  // while no choice is stored. Calling show(1) then records it as chosen, although the same place
  // stays on view.
  EXPECT_FALSE(h.chosenId());
  h.show(1);
  EXPECT_EQ(h.chosenId(), 1);
}

TEST_F(HomeConsoleTest, SunNeedsHourlySteps) {
  plant({place(1, kNorman, true)});
  server.setResponse("/weather", FixtureResponse::json(weatherBody(20, false)));
  HomeConsole& h = make();
  ovRunTask(h.refresh());
  ASSERT_TRUE(h.weather());
  EXPECT_EQ(h.sun(), std::make_pair(std::optional<OvInstant>(), std::optional<OvInstant>()));
}

TEST_F(HomeConsoleTest, AnAlertFoundForTwoPlacesIsListedAtBoth) {
  plant({place(1, kNorman, true), place(2, kTulsa)});
  const nlohmann::json warning = recordedAlerts(clock.now())[0];
  // The server sends the same warning whichever place is asked for, so both places return one id
  // and the alerts console keeps a single entry.
  server.setResponse("/alerts/at", FixtureResponse::json(QByteArray::fromStdString(
                                       nlohmann::json::array({warning}).dump())));
  HomeConsole& h = make();
  ovRunTask(alerts.refresh());
  ASSERT_EQ(alerts.all().size(), 1u);
  ASSERT_EQ(h.placeAlerts().size(), 1u);
  // The list for the other place comes from the set already held, as nothing is awaited between
  // the switch and the check. Filtering by the owner, place 1, would leave it empty.
  h.show(2);
  ASSERT_EQ(h.placeAlerts().size(), 1u);
  EXPECT_EQ(h.placeAlerts()[0].id, warning["id"].get<long long>());
}
