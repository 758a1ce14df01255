// The dormant background position task, run by hand: its gates, its token refresh through
// the sign-in provider on loopback, and the two ways it reports.
#include "data/beacon_task.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "core/prefs.h"
#include "core/secure_store.h"
#include "data/auth.h"
#include "data/push.h"
#include "data/settings.h"
#include "fixture_server.h"
#include "platform/geolocation.h"
#include "support/print.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/run_task.h"

using namespace std::chrono_literals;

namespace {

// Answers from its fields and calls done before getCurrentPosition returns. The defaults let a run
// through, and each test changes only what it is about.
class FakeGeolocation final : public OvGeolocation {
 public:
  bool isLocationServiceEnabled() const override { return true; }
  OvLocationPermission checkPermission() const override { return permission; }
  OvLocationPermission requestPermission() override { return permission; }
  void getCurrentPosition(
      OvLocationAccuracy accuracy, int timeLimitMs,
      std::function<void(std::optional<OvPosition>, OvPluginStatus)> done) override {
    // Noted before answering, so that tests can check the arguments and, when this stays empty,
    // that no position was asked for.
    asked = {accuracy, timeLimitMs};
    if (position) {
      done(position, OvPluginStatus::success());
    } else {
      done(std::nullopt, OvPluginStatus::failure("no fix within the limit"));
    }
  }
  OvLocationPermission permission = OvLocationPermission::always;
  std::optional<OvPosition> position = OvPosition{35.5, -97.5, 12, {}};
  std::optional<std::pair<OvLocationAccuracy, int>> asked;
};

// Starts with the gates open: sharing is on, a device id is stored and the permission is "always".
// No token is stored, so each test puts the ones it needs.
class BeaconTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen());
    const QString base = server.baseUrl();
    // The discovery document points both endpoints back at the loopback server. A single arg()
    // fills every %1 in it.
    server.setResponse(
        "/application/o/orvanta-mobile/.well-known/openid-configuration",
        FixtureResponse::json(QStringLiteral(R"({"issuer":"%1/application/o/orvanta-mobile/",
          "authorization_endpoint":"%1/authorize","token_endpoint":"%1/token"})")
                                  .arg(base)
                                  .toUtf8()));
    // The answer carries no lifetime, which makes the refresh fall back to one hour; the first
    // test checks that.
    server.setResponse("POST", "/token",
                       FixtureResponse::json(R"({"access_token":"A2","refresh_token":"R2"})"));
    server.setResponse("POST", "/notifications/devices/dev-1/position",
                       FixtureResponse::json("{}"));
    server.setResponse("POST", "/notifications/anonymous/devices/dev-1/position",
                       FixtureResponse::json("{}"));
    prefs.setString(OvSettings::kKey, R"({"location_sharing":true})");
    prefs.setString(OvPush::kDeviceIdKey, "dev-1");
    // The platform holds plain pointers to the fixture's members. It is declared last, so it is
    // destroyed before they are.
    platform.geolocation = &geo;
    platform.secure = &secure;
    platform.prefs = &prefs;
    platform.clock = &clock;
    platform.apiBase = base;
    platform.signIn.signInBase = base;
    platform.signIn.port = 0;
    platform.signIn.timeouts = {2s, 2s};
  }
  // The mirrors are static and would carry this test's settings into the next one.
  void TearDown() override { OvSettings::resetMirrors(); }

  // Passing nullopt is how the tests take a key away again.
  void put(const char* key, std::optional<QString> value) {
    ovRunTask(secure.write(key, std::move(value)));
  }
  std::optional<QString> get(const char* key) { return ovRunTask(secure.read(key)); }

  // Must stay above prefs, whose initializer already asks it for a path; members are initialized
  // in the order of declaration.
  QTemporaryDir dir;
  OvFakeClock clock;
  FixtureServer server;
  OvMemorySecureStore secure;
  OvIniPrefs prefs{dir.filePath("prefs.ini")};
  FakeGeolocation geo;
  OvBeaconTaskPlatform platform;
};

TEST_F(BeaconTaskTest, TokenIsRefreshedOnlyWhenDue) {
  put(OvAuth::kAccessTokenKey, "A1");
  // The margin is 60 s: with 61 s left the token is used as it is, with exactly 60 s left it
  // counts as due.
  put(OvAuth::kExpiresAtKey, ovIso8601Utc(clock.now() + 61s));
  EXPECT_EQ(ovRunTask(OvBeaconTask::_accessToken(platform)), "A1");
  put(OvAuth::kExpiresAtKey, ovIso8601Utc(clock.now() + 60s));
  // Due, but with nothing to refresh it with: the old token is returned and no request is made.
  EXPECT_EQ(ovRunTask(OvBeaconTask::_accessToken(platform)), "A1");  // no refresh token
  EXPECT_TRUE(server.requestsTo("/token").isEmpty());

  put(OvAuth::kRefreshTokenKey, "R1");
  EXPECT_EQ(ovRunTask(OvBeaconTask::_accessToken(platform)), "A2");
  EXPECT_EQ(get(OvAuth::kAccessTokenKey), "A2");
  // The provider rotates the refresh token, so the new one has to replace R1 in the store or the
  // next refresh would send a spent one.
  EXPECT_EQ(get(OvAuth::kRefreshTokenKey), "R2");
  EXPECT_EQ(get(OvAuth::kExpiresAtKey), ovIso8601Utc(clock.now() + 3600s));
  ASSERT_EQ(server.requestsTo("/token").size(), 1);
  EXPECT_TRUE(server.requestsTo("/token")[0].body.contains("grant_type=refresh_token"));

  OvLogCapture log;
  // A missing expiry counts as due. This time a refresh token is there and the provider refuses
  // it, so the result is empty even though A2 is still stored: a failed refresh does not fall back
  // to the old token.
  put(OvAuth::kExpiresAtKey, std::nullopt);
  server.setResponse("POST", "/token", FixtureResponse::json(R"({"error":"invalid_grant"})", 400));
  EXPECT_EQ(ovRunTask(OvBeaconTask::_accessToken(platform)), std::nullopt);
  EXPECT_EQ(log.matching("Beacon token refresh failed: ").size(), 1);
}

TEST_F(BeaconTaskTest, ReportsWithTheAccountOrAnonymously) {
  put(OvAuth::kAccessTokenKey, "A1");
  put(OvAuth::kExpiresAtKey, ovIso8601Utc(clock.now() + 1h));
  EXPECT_TRUE(ovRunTask(OvBeaconTask::run(platform)));
  // Medium accuracy with a limit of 45 s, given in milliseconds.
  ASSERT_EQ(geo.asked, std::make_pair(OvLocationAccuracy::medium, 45'000));
  const auto sent = server.requestsTo("/notifications/devices/dev-1/position");
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer A1");
  EXPECT_EQ(nlohmann::json::parse(sent[0].body.toStdString()),
            nlohmann::json({{"lat", 35.5}, {"lon", -97.5}, {"accuracy_m", 12.0}}));

  // From here each run adds one condition: without a token the anonymous flag is needed, and with
  // the flag the device secret is needed too.
  put(OvAuth::kAccessTokenKey, std::nullopt);
  EXPECT_FALSE(ovRunTask(OvBeaconTask::run(platform)));  // not anonymous
  prefs.setBool(OvPush::kAnonymousKey, true);
  EXPECT_FALSE(ovRunTask(OvBeaconTask::run(platform)));  // no device secret
  put(OvPush::kDeviceSecretKey, "s3");
  EXPECT_TRUE(ovRunTask(OvBeaconTask::run(platform)));
  const auto anonymous = server.requestsTo("/notifications/anonymous/devices/dev-1/position");
  // Exactly one request also shows that the two refused runs above sent nothing to this address.
  ASSERT_EQ(anonymous.size(), 1);
  EXPECT_EQ(anonymous[0].header("x-device-secret"), "s3");
  EXPECT_EQ(anonymous[0].header("x-requested-with"), "orvanta");
  // The anonymous way proves itself by the device secret alone, and no account header may go
  // along.
  EXPECT_FALSE(anonymous[0].hasHeader("authorization"));
}

TEST_F(BeaconTaskTest, GatesAndFailures) {
  put(OvAuth::kAccessTokenKey, "A1");
  // Each gate is closed alone and opened again before the next, so every refusal has one cause.
  // Permission while in use is not enough for a background task.
  geo.permission = OvLocationPermission::whileInUse;
  EXPECT_FALSE(ovRunTask(OvBeaconTask::run(platform)));
  geo.permission = OvLocationPermission::always;
  prefs.remove(OvPush::kDeviceIdKey);
  EXPECT_FALSE(ovRunTask(OvBeaconTask::run(platform)));
  prefs.setString(OvPush::kDeviceIdKey, "dev-1");
  prefs.setString(OvSettings::kKey, R"({"location_sharing":false})");
  EXPECT_FALSE(ovRunTask(OvBeaconTask::run(platform)));
  // Covers all three refusals: the gates are checked before the receiver is asked for a position.
  EXPECT_FALSE(geo.asked);

  prefs.setString(OvSettings::kKey, R"({"location_sharing":true})");
  OvLogCapture log;
  // With the gates open again, the missing position is now what fails the run, and its message
  // must reach the log.
  geo.position.reset();
  EXPECT_FALSE(ovRunTask(OvBeaconTask::run(platform)));
  EXPECT_EQ(log.matching("Beacon run failed: no fix within the limit").size(), 1);
  // Holds for the whole test: neither a closed gate nor a missing position leads to any request,
  // not even for a token.
  EXPECT_TRUE(server.requests().isEmpty());

  // The dispatcher reports success whatever the run gave.
  const OvBackgroundTaskHandler handler = beaconDispatcher(platform);
  // The position is still missing, so the run behind this call fails and the handler gives true
  // all the same.
  EXPECT_TRUE(ovRunTask(handler(QStringLiteral("ov.beacon.position"))));
  // A task name it does not know is answered with success as well.
  EXPECT_TRUE(ovRunTask(handler(QStringLiteral("something.else"))));
}

}  // namespace
