// OvApi against the loopback fake: the requests each endpoint sends, the answers it
// accepts, and how failures, time-outs, cancels and close end a call.
#include "data/api.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTest>

#include "core/clock.h"
#include "fixture_folder.h"
#include "fixture_server.h"
#include "support/log_capture.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Each test gets a fresh loopback server and an OvApi pointed at it. A test scripts answers on the
// server, awaits calls through wait, and then reads what arrived through last or
// server.requests(). Since gtest builds a new fixture object for every test, scripted answers and
// recorded requests do not carry over.
class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion here keeps gtest from running the test body, so no test talks to a server
    // that is not listening.
    ASSERT_TRUE(server.listen());
    // The base address ends in a slash and the endpoint paths start with one, so the double-slash
    // check in the endpoint table has a real case to catch.
    api = std::make_unique<OvApi>(server.baseUrl() + "/", OvHttpTimeouts{5s, 5s});
  }
  // The units source is static and would outlive the test that set it, so it is cleared after each
  // one.
  void TearDown() override { OvApi::setUnitsCodeSource({}); }

  template <typename T>
  T wait(QCoro::Task<T> task) {
    // waitFor runs the Qt event loop until the task ends, which lets network events be handled
    // while the test waits. The task can only be moved, not copied.
    return QCoro::waitFor(std::move(task));
  }

  // constLast needs a non-empty list, so a request must have arrived before this is called.
  const FixtureRequest& last() const { return server.requests().constLast(); }

  // Declared before api, so it is destroyed after it and the client never outlives the server it
  // talks to.
  FixtureServer server;
  // Held by pointer so that a test can swap in a client with other time-outs.
  std::unique_ptr<OvApi> api;
};

// Awaits a call in the background; parameters live in the coroutine frame.
template <typename T>
QCoro::Task<void> into(QCoro::Task<T> call, T* out, bool* done) {
  *out = co_await std::move(call);
  *done = true;
}

// The order is west, south, east, north. All four sides lie outside the valid range, which shows
// who clamps: the lsr and spotter requests send -180, -90, 180, 90, while alerts, stations and
// storms send the numbers as given.
const LatLngBounds kWorldAndMore{-200, -95, 200, 95};

// No answers are scripted here, so the results are ignored and just the requests count. Queries
// are compared as raw text, which also pins parameter order, number format and the encoding of
// commas as %2C.
TEST_F(ApiTest, EachEndpointSendsItsPathAndQuery) {
  OvApi::setUnitsCodeSource([] { return QStringLiteral("metric"); });
  const LatLng point{35, -97.5125};
  // The same north edge is written in two ways: 39.125 in the alerts query, and 39.1250, with four
  // fixed decimals, inside a bbox.
  const LatLngBounds box{-98, 38, -97.25, 39.125};
  struct Case {
    // Stored as a function so that the call runs inside the loop, after the earlier requests are
    // cleared.
    std::function<void()> call;
    QString path;
    QByteArray query;
  };
  // weatherAt and conditionsAt share a path and differ in hours and days: 24 and 7 against 1 and
  // 1. Optional parameters disappear when not given: the first stations row has no sources or
  // reports_sea, and an empty time leaves t out of the wind request.
  const std::vector<Case> cases = {
      {[&] { wait(api->weatherAt(point)); }, "/weather",
       "lat=35.0&lon=-97.5125&hours=24&days=7&units=metric"},
      {[&] { wait(api->conditionsAt(point)); }, "/weather",
       "lat=35.0&lon=-97.5125&hours=1&days=1&units=metric"},
      {[&] { wait(api->alertsAt(point)); }, "/alerts/at", "lat=35.0&lon=-97.5125"},
      {[&] { wait(api->alertsInBounds(box)); }, "/alerts/in-bounds",
       "west=-98.0&south=38.0&east=-97.25&north=39.125"},
      {[&] { wait(api->alertsInBounds(kWorldAndMore)); }, "/alerts/in-bounds",
       "west=-200.0&south=-95.0&east=200.0&north=95.0"},
      {[&] { wait(api->alert("KOAX.TO.W.0076")); }, "/alerts/KOAX.TO.W.0076", ""},
      {[&] { wait(api->focus()); }, "/alerts/focus", "limit=25&strategy=auto"},
      {[&] { wait(api->activeAlertCount()); }, "/stats/summary", ""},
      {[&] { wait(api->stations(kWorldAndMore, {}, "minimal", 400, std::nullopt)); }, "/stations",
       "bbox=-200.0000%2C-95.0000%2C200.0000%2C95.0000&units=metric&limit=400&detail=minimal"},
      {[&] { wait(api->stations(box, {}, "full", 50, QString("metar"), true)); }, "/stations",
       "bbox=-98.0000%2C38.0000%2C-97.2500%2C39.1250&units=metric&limit=50&detail=full&sources="
       "metar&reports_sea=true"},
      {[&] { wait(api->storms(kWorldAndMore, {}, 30)); }, "/storms/active/geojson",
       "west=-200.0000&south=-95.0000&east=200.0000&north=95.0000&lead=30&couplet_lead=25&"
       "track_minutes=60&detail_min_prob_tor=10"},
      {[&] { wait(api->stormHistory(42, {})); }, "/storms/42/track", "minutes=60"},
      {[&] { wait(api->outlooks({})); }, "/outlooks", ""},
      {[&] { wait(api->outlook("day1 categorical", {})); }, "/outlooks/day1 categorical/geojson",
       ""},
      {[&] { wait(api->lsrReports(kWorldAndMore, {})); }, "/lsr/reports",
       "hours=6&bbox=-180.0000%2C-90.0000%2C180.0000%2C90.0000"},
      {[&] { wait(api->spotterPositions(kWorldAndMore, {})); }, "/spotter/positions",
       "bbox=-180.0000%2C-90.0000%2C180.0000%2C90.0000"},
      {[&] { wait(api->spotterReports(box, {})); }, "/spotter/reports",
       "hours=2&bbox=-98.0000%2C38.0000%2C-97.2500%2C39.1250"},
      {[&] { wait(api->obsFieldManifest({})); }, "/obsfield/manifest.json", ""},
      {[&] { wait(api->obsFieldWind({}, "2024060112", "wind/latest.json")); },
       "/obsfield/wind/latest.json", "t=2024060112"},
      {[&] { wait(api->obsFieldWind({}, "", "wind/latest.json")); }, "/obsfield/wind/latest.json",
       ""},
      {[&] { wait(api->searchLocations("Paris")); }, "/locations/search", "q=Paris&limit=8"},
  };
  for (const Case& c : cases) {
    // Cleared before each call, so a count of one belongs to this case alone.
    server.clearRequests();
    c.call();
    // Stops the test on a wrong count, because last() would otherwise read an empty list.
    ASSERT_EQ(server.requests().size(), 1) << c.path.toStdString();
    // This is the decoded path, which is why the outlook row holds a plain space.
    EXPECT_EQ(last().path, c.path);
    EXPECT_EQ(last().rawQuery, c.query) << c.path.toStdString();
    EXPECT_EQ(last().header("accept"), "application/json");
    // One slash between the base address and the path.
    EXPECT_FALSE(last().rawPath.startsWith("//"));
  }
  // The product id is encoded as one path component.
  server.clearRequests();
  wait(api->outlook("day1 categorical", {}));
  // In the decoded path a space and %20 look the same, so the encoding can only be checked on the
  // raw one.
  EXPECT_EQ(last().rawPath, "/outlooks/day1%20categorical/geojson");
}

// A search text of nothing but spaces gives an empty list, not a missing result, and costs no
// request. The second half feeds the same call a list of mixed quality.
TEST_F(ApiTest, BlankSearchSendsNothing) {
  const auto result = wait(api->searchLocations("   "));
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->empty());
  EXPECT_TRUE(server.requests().isEmpty());

  // Three entries: a place with a fractional id and a null state, a bare number, and an object
  // with just a kind. The number is dropped and the other two are kept.
  server.setResponse("/locations/search",
                     FixtureResponse::json(R"({"results":[{"id":2988507.9,"name":"Paris",
                       "lat":48.85,"lon":2.35,"state":null},5,{"kind":"county"}]})"));
  const auto found = wait(api->searchLocations("Paris"));
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 2u);
  // The fraction is cut off, not rounded: 2988507.9 becomes 2988507.
  EXPECT_EQ((*found)[0].id, 2988507);
  EXPECT_EQ((*found)[0].displayName, "Paris");
  // The entry names neither kind nor zoom, so city and 9 are the defaults.
  EXPECT_EQ((*found)[0].kind, "city");
  EXPECT_DOUBLE_EQ((*found)[0].zoom, 9);
  // A missing id reads as -1 and does not cost the entry its place in the list.
  EXPECT_EQ((*found)[1].id, -1);
  EXPECT_EQ((*found)[1].kind, "county");
}

// Separates two outcomes callers must tell apart: no value, for an answer that cannot be used, and
// an empty list, for a valid answer with nothing in it.
TEST_F(ApiTest, AnswersOfTheWrongShape) {
  server.setResponse("/alerts/at", FixtureResponse::json(R"({"alerts":[]})"));
  // An object around the list is not accepted in place of the list itself.
  EXPECT_FALSE(wait(api->alertsAt({41, -95})));
  server.setResponse("/alerts/at", FixtureResponse::json("[]"));
  const auto none = wait(api->alertsAt({41, -95}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // A fractional count is cut to 12, but the text "12" is not converted to a number.
  server.setResponse("/stats/summary", FixtureResponse::json(R"({"alerts":{"active":12.7}})"));
  EXPECT_EQ(wait(api->activeAlertCount()), 12);
  server.setResponse("/stats/summary", FixtureResponse::json(R"({"alerts":{"active":"12"}})"));
  EXPECT_FALSE(wait(api->activeAlertCount()));

  // Unlike alertsAt, outlooks takes an object without any entries as an empty list.
  server.setResponse("/outlooks", FixtureResponse::json("{}"));
  const auto outlooks = wait(api->outlooks({}));
  ASSERT_TRUE(outlooks);
  EXPECT_TRUE(outlooks->empty());

  server.setResponse("/obsfield/wind.json", FixtureResponse::json(""));
  EXPECT_FALSE(wait(api->obsFieldWind({}, "", "wind.json")));

  // An id and an event are enough for an alert to be read.
  server.setResponse("/alerts/7", FixtureResponse::json(R"({"id":7,"event":"Flood Watch"})"));
  const auto wrapped = wait(api->alert("7"));
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->id, 7);
  EXPECT_EQ(wrapped->event, "Flood Watch");

  // A reader that refuses the answer: nothing, with one debug line.
  OvLogCapture log;
  // One entry of the wrong type refuses the whole list, where the place search would just drop a
  // bad entry.
  server.setResponse("/alerts/at", FixtureResponse::json(R"([{"event":5}])"));
  EXPECT_FALSE(wait(api->alertsAt({41, -95})));
  // The capture starts right before this answer, so the refusals earlier in the test are not
  // counted.
  EXPECT_EQ(log.matching("alertsAt failed:").size(), 1);
}

// A weather answer without current conditions (the world's, at Red Oak: no station near)
// is a valid answer with nothing to show, not a failure; a damaged one is, with its reason.
TEST_F(ApiTest, ConditionsLogOnlyARealFailure) {
  QStringList warnings;
  // The loader must report more than zero, or the test would run without the recorded answers.
  ASSERT_GT(
      loadFixtureFolder(server, QStringLiteral(ORVANTA_SOURCE_DIR) + "/tools/fixture-backend/data",
                        &warnings),
      0);
  // A second server keeps the damaged answer away from the recorded one, since both use the path
  // /weather.
  FixtureServer damaged;
  ASSERT_TRUE(damaged.listen());
  damaged.setResponse("/weather", FixtureResponse::json(R"({"current":{"temperature":"warm"}})"));
  OvApi damagedApi(damaged.baseUrl(), OvHttpTimeouts{5s, 5s});
  const LatLng redOak{41.0097, -95.2255};

  // The answer is whole: a forecast, no current conditions.
  const auto weather = wait(api->weatherAt(redOak));
  ASSERT_TRUE(weather);
  ASSERT_FALSE(weather->hourly.empty());
  // Establishes the case under test: the request works and the conditions are simply absent, so
  // the empty result below cannot be blamed on a failed request.
  ASSERT_FALSE(weather->conditions);

  OvLogCapture log;
  EXPECT_FALSE(wait(api->conditionsAt(redOak)));
  EXPECT_TRUE(log.entries().isEmpty()) << log.entries().value(0).text.toStdString();

  EXPECT_FALSE(wait(damagedApi.conditionsAt(redOak)));
  const QStringList lines = log.matching("conditionsAt failed: ");
  ASSERT_EQ(lines.size(), 1);
  // Just the length is checked, so the wording of the reason may change but may not be empty.
  EXPECT_GT(lines[0].size(), QStringLiteral("conditionsAt failed: ").size()) << "with its reason";
}

// The outlooks and alerts bodies are ones that give empty lists in AnswersOfTheWrongShape, so here
// the status alone turns them into no value.
TEST_F(ApiTest, FailedStatusesYieldNothingAndLogNothing) {
  OvLogCapture log;
  for (int status : {404, 500}) {
    server.setResponse("/outlooks", FixtureResponse::json("{}", status));
    server.setResponse("/alerts/at", FixtureResponse::json("[]", status));
    server.setResponse("/weather", FixtureResponse::json(R"({"current":{}})", status));
    EXPECT_FALSE(wait(api->outlooks({}))) << status;
    EXPECT_FALSE(wait(api->alertsAt({41, -95}))) << status;
    EXPECT_FALSE(wait(api->weatherAt({41, -95}))) << status;
  }
  // A failed status stays silent, whereas a body the reader refuses leaves a line in the log.
  EXPECT_TRUE(log.entries().isEmpty());
}

TEST_F(ApiTest, StalledAnswerGivesNothingAfterTheReceiveTimeOut) {
  // The second value is the receive limit. It is cut to 300 ms to keep the test short, while the
  // first stays at 5 s.
  api = std::make_unique<OvApi>(server.baseUrl(), OvHttpTimeouts{5s, 300ms});
  server.setResponse("/alerts/at", FixtureResponse::stalled());
  EXPECT_FALSE(wait(api->alertsAt({41, -95})));
}

TEST_F(ApiTest, CloseEndsRequestsInFlight) {
  server.setResponse("/alerts/at", FixtureResponse::stalled());
  server.setResponse("/outlooks", FixtureResponse::stalled());
  bool first = false, second = false;
  // Both results start out holding an empty list, so finding them without a value later proves
  // that the calls wrote to them.
  std::optional<std::vector<OvAlert>> alerts{std::vector<OvAlert>{}};
  std::optional<std::vector<OvOutlookSummary>> outlooks{std::vector<OvOutlookSummary>{}};
  // The tasks write through pointers to the locals above, which must stay alive until both flags
  // are set.
  auto a = into(api->alertsAt({41, -95}), &alerts, &first);
  auto b = into(api->outlooks({}), &outlooks, &second);
  // close must meet requests that are already under way, so the test waits until the server has
  // seen both.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 2; }, 5000));
  api->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }, 5000));
  EXPECT_FALSE(alerts);
  EXPECT_FALSE(outlooks);
}

TEST_F(ApiTest, CancelledRequestDropsItsLateAnswer) {
  FixtureResponse late = FixtureResponse::json("[]");
  // The delay leaves room to cancel between the arrival of the request and its answer.
  late.delay = 300ms;
  server.setResponse("/alerts/at", late);
  OvCancelToken token;
  bool done = false;
  // Starts with a value. The scripted "[]" would also give one, so an empty result means the late
  // answer was dropped.
  std::optional<std::vector<OvAlert>> result{std::vector<OvAlert>{}};
  auto task = into(api->alertsAt({41, -95}, token), &result, &done);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 5000));
  token.cancel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  EXPECT_FALSE(result);
  // A fresh request after it is answered.
  EXPECT_TRUE(wait(api->alertsAt({41, -95}, OvCancelToken())));
}

TEST_F(ApiTest, ReadsTheRecordedAlerts) {
  QStringList warnings;
  ASSERT_GT(
      loadFixtureFolder(server, QStringLiteral(ORVANTA_SOURCE_DIR) + "/tools/fixture-backend/data",
                        &warnings),
      0);
  // Three answers for the app's start-up requests, then the new warning.
  const LatLng inTheWarning{41.11, -95.2};
  const auto firstPoll = wait(api->alertsAt(inTheWarning));
  wait(api->alertsAt(inTheWarning));
  wait(api->alertsAt(inTheWarning));
  // The served answer depends on how often the path was asked: the first holds 4 alerts and this
  // fourth one 5, with the new warning in front.
  const auto secondPoll = wait(api->alertsAt(inTheWarning));
  ASSERT_TRUE(firstPoll && secondPoll);
  EXPECT_EQ(firstPoll->size(), 4u);
  // Ends the test on a wrong size, because front() below needs an element.
  ASSERT_EQ(secondPoll->size(), 5u);
  const OvAlert& tornado = secondPoll->front();
  EXPECT_EQ(tornado.event, "Tornado Warning");
  EXPECT_EQ(tornado.kind(), AlertKind::warning);
  EXPECT_EQ(tornado.vtecKey, "KOAX.TO.W.0076");
  ASSERT_TRUE(tornado.issued && tornado.end());
  // The checks use the real clock, so the served times must lie around the present: the warning
  // has run more than half its time and is not over yet.
  const OvInstant now = OvClock::system().now();
  EXPECT_FALSE(tornado.expiredAt(now));
  EXPECT_GT(tornado.progressAt(now), 0.5);
  EXPECT_LT(tornado.progressAt(now), 1.0);
  EXPECT_EQ(tornado.product().source, "Radar indicated rotation.");
  EXPECT_EQ(tornado.product().movement, "Moving northeast at 40 mph");
  // The tag is the source text without its closing full stop.
  EXPECT_EQ(tornado.product().threatTag(), "Radar indicated rotation");

  const auto inBounds = wait(api->alertsInBounds({-97, 40, -90, 44}));
  ASSERT_TRUE(inBounds);
  // The number is tied to the recorded data and has to change along with it.
  EXPECT_EQ(inBounds->size(), 34u);
  for (const OvAlert& a : *inBounds) {
    EXPECT_TRUE(a.hasGeometry()) << a.event.toStdString();
    EXPECT_GT(a.bboxArea(), 0) << a.event.toStdString();
  }

  const auto flat = wait(api->alert("2047169510345631"));
  ASSERT_TRUE(flat);
  // Ids of this size do not fit in 32 bits, and the exact comparison would show any lost digit.
  EXPECT_EQ(flat->id, 2047169510345631);
  EXPECT_EQ(flat->kind(), AlertKind::watch);
  const auto feature = wait(api->alert("3173964626824355"));
  ASSERT_TRUE(feature);
  EXPECT_EQ(feature->id, 3173964626824355);
  EXPECT_EQ(feature->event, "Flood Watch");

  // Checks that a count was read, whatever it is; a count of zero would pass as well.
  EXPECT_TRUE(wait(api->activeAlertCount()));

  // The place search finds the world's saved place by its name.
  const auto places = wait(api->searchLocations("norman"));
  ASSERT_TRUE(places);
  ASSERT_FALSE(places->empty());
  EXPECT_EQ(places->front().id, 4543762);
  EXPECT_EQ(places->front().displayName, "Norman, Oklahoma");

  // Current conditions, observed a moment ago.
  const auto current = wait(api->conditionsAt({35.2, -97.4}));
  ASSERT_TRUE(current);
  EXPECT_EQ(current->temperatureShort(), "41\u00b0");
  EXPECT_EQ(current->sky, "Mostly Cloudy");
  ASSERT_TRUE(current->observedAt);
  EXPECT_FALSE(current->staleAt(now));
}

}  // namespace
