// The position beacon inside a spotter session, over the loopback fake with a fake clock
// and a fix the test sets: when it publishes, throttling, refusals, losing the fix and
// taking the position off the map.
#include "data/spotter_beacon.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "core/prefs.h"
#include "core/secure_store.h"
#include "data/auth.h"
#include "data/spotter_session.h"
#include "fixture_server.h"
#include "support/print.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

using namespace std::chrono_literals;

namespace {

// Publishing and clearing use the same path and differ only in the method, so calls() can read
// both, in order, from one request list.
const QString kPosition = QStringLiteral("/spotter/position");
const QString kMe = QStringLiteral("/spotter/me");
// The beacon publishes only while certified and share_location are both true. Tests that need
// silence turn one of them off in the /spotter/me answer.
const QByteArray kSharing = R"({"can_submit":true,"certified":true,"share_location":true})";
const LatLng kHome{35.2226, -97.4395};

// The argument is taken by value so that it is copied into the coroutine frame and cannot dangle
// when the caller's expression ends.
QCoro::Task<bool> answer(bool value) { co_return value; }
QCoro::Task<std::optional<LatLng>> answerPoint(std::optional<LatLng> point) { co_return point; }

class SpotterBeaconTest : public ::testing::Test {
 protected:
  // Sets answers and the token but builds no session, so a test can still replace an answer before
  // make() loads the token and fetches the standing.
  void SetUp() override {
    ASSERT_TRUE(server.listen());
    server.setResponse(kMe, FixtureResponse::json(kSharing));
    server.setResponse("POST", kPosition, FixtureResponse::json("{}"));
    server.setResponse("DELETE", kPosition, FixtureResponse::json("", 204));
    server.setResponse("/spotter/event-types/popularity", FixtureResponse::json("{}", 404));
    ovRunTask(secure.write(OvAuth::kAccessTokenKey, QStringLiteral("tok")));
  }
  // Stops the beacon while the clock and the server still exist. The session is null when a test
  // ends before make() has built one.
  void TearDown() override {
    if (session) session->beacon().dispose();
  }

  // Loads auth before the session refreshes, because the refresh must find a token, and ends with
  // a standing in place. The beacon is not started here; tests do that themselves.
  void make(bool pauseWhenHidden = false) {
    auth = std::make_unique<OvAuth>(&secure, ovAuthFlow(), clock);
    ovRunTask(auth->load());
    OvSpotterSessionParts parts;
    parts.apiBase = server.baseUrl();
    parts.clock = &clock;
    parts.prefs = &prefs;
    // Both lambdas capture this, not values, so a later tick sees what the test has written to
    // fixHeld and point since.
    parts.beaconFix =
        OvBeaconFix{[this] { return answer(fixHeld); }, [this] { return answerPoint(point); }};
    session =
        std::make_unique<OvSpotterSession>(auth.get(), nullptr, pauseWhenHidden, std::move(parts));
    // Short limits make a stalled answer fail well within the 3000 ms that settle() allows.
    session->api().http().setTimeouts({2s, 300ms, 2s});
    ovRunTask(session->refresh());
    ASSERT_TRUE(session->standing());
  }
  OvSpotterBeacon& beacon() { return session->beacon(); }

  QList<QByteArray> calls() const {
    QList<QByteArray> out;
    for (const FixtureRequest& r : server.requestsTo(kPosition)) out << r.method;
    return out;
  }
  int posts() const { return int(calls().count("POST")); }
  int deletes() const { return int(calls().count("DELETE")); }
  // Waits until no tick runs (a tick may wait on the network).
  void settle() {
    // Returns at once when no tick is running, so it proves that the beacon is idle, not that a
    // tick took place; tests check the request counts for that.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !beacon().busy(); }, 3000));
  }
  // The clock is fake but the requests use real sockets: advancing makes a tick due, and settle()
  // then lets its network part finish.
  void fire(std::chrono::seconds by = 60s) {
    clock.advance(by);
    settle();
  }
  // Expects an empty request list beforehand, since posts() counts everything the server has
  // recorded, not just this start.
  void startPublished() {
    beacon().start();
    settle();
    ASSERT_EQ(posts(), 1);
    ASSERT_TRUE(beacon().onMap());
  }

  // Declaration order matters: prefs takes its path from dir, and auth and session come last so
  // that they are destroyed before the clock, server and stores they were given.
  QTemporaryDir dir;
  OvFakeClock clock;
  FixtureServer server;
  OvMemorySecureStore secure;
  OvIniPrefs prefs{dir.filePath("prefs.ini")};
  std::unique_ptr<OvAuth> auth;
  std::unique_ptr<OvSpotterSession> session;
  bool fixHeld = true;
  std::optional<LatLng> point = kHome;
};

TEST_F(SpotterBeaconTest, StandingStillPublishesAtStartThenEveryTenMinutes) {
  make();
  const OvInstant started = clock.now();
  startPublished();
  EXPECT_EQ(beacon().lastSentAt(), started);
  EXPECT_EQ(server.requestsTo(kPosition)[0].header("authorization"), "Bearer tok");
  beacon().pause();  // no effect on the desktop
  EXPECT_TRUE(beacon().timerRunning());
  // Nine steps of 60 s make 540 s, still short of the 600 s after which an unmoved position is
  // published again.
  for (int i = 1; i <= 9; ++i) fire();
  EXPECT_EQ(posts(), 1);
  fire();  // 600 s after the last publish
  EXPECT_EQ(posts(), 2);
  EXPECT_EQ(beacon().lastSentAt(), started + 600s);
}

TEST_F(SpotterBeaconTest, AMoveOfAHundredMetresPublishes) {
  const struct {
    double metres;
    // The two cases enclose the limit as if the distance were rounded to whole metres: 99.4 counts
    // as 99 and stays silent, 99.6 counts as 100 and publishes.
    int posts;
  } cases[] = {{99.4, 1}, {99.6, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.metres);
    // Both rounds share one server, so the first round's POST has to go or startPublished() would
    // count two.
    server.clearRequests();
    point = kHome;
    make();
    startPublished();
    point = geodesy::destination(kHome, c.metres, 45);
    // Just 60 s have passed since the first publish, so the ten-minute rule cannot be what causes
    // a second one.
    fire();
    EXPECT_EQ(posts(), c.posts);
    beacon().dispose();
  }
}

TEST_F(SpotterBeaconTest, ThrottlingSuppressesTicksUntilRetryAfter) {
  FixtureResponse throttled = FixtureResponse::json("", 429);
  throttled.headers = {{"retry-after", "120"}};
  server.setSequence("POST", kPosition, {throttled, FixtureResponse::json("{}")});
  make();
  const OvInstant started = clock.now();
  beacon().start();
  settle();
  EXPECT_EQ(posts(), 1);
  EXPECT_FALSE(beacon().onMap());
  EXPECT_EQ(beacon().waitUntil(), started + 120s);
  // At 60 s the wait of 120 s still holds and the tick sends nothing. The next step lands exactly
  // on waitUntil(), which already counts as over.
  fire();
  EXPECT_EQ(posts(), 1);
  fire();
  EXPECT_EQ(posts(), 2);
  EXPECT_TRUE(beacon().onMap());
  EXPECT_FALSE(beacon().waitUntil());
}

TEST_F(SpotterBeaconTest, RefusalWaitsForANewStanding) {
  const FixtureResponse refused =
      FixtureResponse::json(R"({"detail":{"reason":"certification_expired"}})", 403);
  server.setSequence("POST", kPosition, {refused, FixtureResponse::json("{}")});
  make();
  beacon().start();
  // The refusal reloads the standing, whose new record still shares: publishing resumes.
  EXPECT_TRUE(QTest::qWaitFor([&] { return posts() == 2 && !beacon().busy(); }, 3000));
  // One request comes from make() and one from the reload after the 403. The clock was not
  // advanced, so the second POST stems from that reload and not from a timer tick.
  EXPECT_EQ(server.requestsTo(kMe).size(), 2);
  EXPECT_TRUE(beacon().onMap());
  EXPECT_FALSE(beacon().refusal());
  EXPECT_TRUE(beacon().timerRunning());
}

TEST_F(SpotterBeaconTest, RefusalStaysSilentWhileTheReloadFails) {
  server.setResponse("POST", kPosition,
                     FixtureResponse::json(R"({"detail":{"reason":"suspended"}})", 403));
  make();
  // Set after make(), which needs a good standing. From here on the reload that the refusal
  // triggers fails, so no new record can lift the refusal.
  server.setResponse(kMe, FixtureResponse::json("", 500));
  beacon().start();
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.requestsTo(kMe).size() == 2; }, 3000));
  // The request count rises when the server receives the reload; waiting for loading() to end
  // makes sure that its failure has been handled before the checks.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !session->loading(); }, 3000));
  EXPECT_EQ(beacon().refusal(), "suspended");
  EXPECT_FALSE(beacon().timerRunning());
  EXPECT_FALSE(beacon().onMap());
  fire(300s);
  EXPECT_EQ(posts(), 1);
  EXPECT_EQ(deletes(), 0);  // a refusal clears no position

  server.setResponse(kMe, FixtureResponse::json(kSharing));
  server.setResponse("POST", kPosition, FixtureResponse::json("{}"));
  // A successful refresh is enough to resume publishing; start() is not called again.
  ovRunTask(session->refresh());
  settle();
  EXPECT_EQ(posts(), 2);
  EXPECT_TRUE(beacon().onMap());
}

TEST_F(SpotterBeaconTest, LosingTheFixTakesThePositionOffTheMap) {
  make();
  startPublished();
  fixHeld = false;
  fire();
  EXPECT_EQ(calls(), (QList<QByteArray>{"POST", "DELETE"}));
  EXPECT_FALSE(beacon().onMap());
  fire();
  EXPECT_EQ(deletes(), 1);  // once
  fixHeld = true;
  // Just 180 s after the first publish and at the same point, neither time nor distance would
  // justify a POST; being off the map does.
  fire();  // a first publish again, though the point did not move
  EXPECT_EQ(calls(), (QList<QByteArray>{"POST", "DELETE", "POST"}));
}

TEST_F(SpotterBeaconTest, UncertifiedSpotterNeverPublishes) {
  server.setResponse(kMe, FixtureResponse::json(R"({"certified":false,"share_location":true})"));
  make();
  beacon().start();
  EXPECT_FALSE(beacon().wanted());
  EXPECT_FALSE(beacon().timerRunning());
  fire(600s);
  EXPECT_TRUE(calls().isEmpty());
}

TEST_F(SpotterBeaconTest, UnreachablePublishChangesNothing) {
  server.setSequence("POST", kPosition, {FixtureResponse::stalled(), FixtureResponse::json("{}")});
  make();
  beacon().start();
  settle();
  EXPECT_EQ(posts(), 1);
  EXPECT_FALSE(beacon().onMap());
  // A failed try must not count as a publish, or an unmoved position would wait ten minutes
  // instead of going out at the next tick.
  EXPECT_FALSE(beacon().lastSentAt());
  EXPECT_FALSE(beacon().waitUntil());
  EXPECT_TRUE(beacon().timerRunning());
  fire();
  EXPECT_EQ(posts(), 2);
  EXPECT_TRUE(beacon().onMap());
}

TEST_F(SpotterBeaconTest, SharingTurnedOffDuringAPublishEndsWithAClear) {
  FixtureResponse slow = FixtureResponse::json("{}");
  // Keeps the POST open long enough for sharing to be turned off while it is under way.
  slow.delay = 200ms;
  server.setResponse("POST", kPosition, slow);
  make();
  // Well past the answer's delay even on a loaded machine: this publish must land.
  session->api().http().setTimeouts({2s, 5s, 2s});
  beacon().start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return posts() == 1; }, 3000));
  ASSERT_TRUE(beacon().busy());
  server.setResponse(kMe, FixtureResponse::json(R"({"certified":true,"share_location":false})"));
  ovRunTask(session->refresh());
  EXPECT_FALSE(beacon().timerRunning());
  EXPECT_TRUE(QTest::qWaitFor([&] { return deletes() == 1 && !beacon().busy(); }, 3000));
  // The order is the point: a DELETE overtaking the POST would leave the position on the map after
  // sharing ended.
  EXPECT_EQ(calls(), (QList<QByteArray>{"POST", "DELETE"}));
  EXPECT_FALSE(beacon().onMap());
}

TEST_F(SpotterBeaconTest, SharingTurnedOffLeavesTheMap) {
  make();
  startPublished();
  server.setResponse(kMe, FixtureResponse::json(R"({"certified":true,"share_location":false})"));
  ovRunTask(session->refresh());
  EXPECT_TRUE(QTest::qWaitFor([&] { return deletes() == 1; }, 3000));
  EXPECT_FALSE(beacon().timerRunning());
  // A forced sign-out finds no token: nothing more is sent.
  server.setResponse(kMe, FixtureResponse::json(kSharing));
  ovRunTask(session->refresh());
  settle();
  // Turning sharing back on published a second time, so the sign-out below starts from a position
  // on the map.
  ASSERT_EQ(posts(), 2);
  ovRunTask(auth->signOut());
  EXPECT_FALSE(beacon().onMap());
  fire();
  // Still the one DELETE from turning sharing off: sign-out resets onMap() locally without a
  // request.
  EXPECT_EQ(deletes(), 1);
}

TEST_F(SpotterBeaconTest, PauseWithoutTheDesktopKeepsThePositionAndResumeReDecides) {
  make(/*pauseWhenHidden=*/true);
  startPublished();
  beacon().pause();
  EXPECT_FALSE(beacon().timerRunning());
  // No tick runs during these 900 s, yet they count towards the age of the last publish, which is
  // why resume() sends at once without a clock step.
  fire(900s);
  EXPECT_EQ(calls(), QList<QByteArray>{"POST"});
  beacon().resume();
  settle();
  EXPECT_EQ(posts(), 2);  // more than 600 s since the last publish
  EXPECT_TRUE(beacon().timerRunning());
  beacon().dispose();
  EXPECT_FALSE(beacon().timerRunning());
  EXPECT_TRUE(beacon().onMap());  // disposal clears nothing
  fire(900s);
  EXPECT_EQ(posts(), 2);
}

}  // namespace
