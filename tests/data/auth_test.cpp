// The account: stored state, early refresh, shared refresh, and what a failed refresh does
// to the sign-in.
#include "data/auth.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTest>
#include <QUrlQuery>

#include "core/secure_store.h"
#include "fixture_server.h"
#include "support/fake_clock.h"

using namespace std::chrono_literals;

namespace {

// Tests pick these by position: 0 is the access token, 1 the refresh token, 2 the expiry and 3 the
// identity. The order therefore matters, and a loop over the list checks that a lost sign-in
// leaves nothing behind.
const char* const kKeys[] = {"ov.auth.access_token", "ov.auth.refresh_token", "ov.auth.expires_at",
                             "ov.auth.identity"};

// Tests start from values put in the store, not from a sign-in, so the flow gets no browser opener
// and is used just for discovery and refreshes.
class Account : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen());
    const QString base = server.baseUrl();
    // arg fills every %1 with the server's address, so the issuer and both endpoints point at the
    // same loopback server.
    server.setResponse(
        "/application/o/orvanta-mobile/.well-known/openid-configuration",
        FixtureResponse::json(QStringLiteral(R"({"issuer":"%1/application/o/orvanta-mobile/",
          "authorization_endpoint":"%1/authorize","token_endpoint":"%1/token"})")
                                  .arg(base)
                                  .toUtf8()));
    // The default answer has neither a refresh token nor an id token, which
    // RefreshAnswerKeepsWhatItLacks depends on.
    serveToken(200, R"({"access_token":"A2","expires_in":3600})");
    OvLoopbackFlow::Config config;
    config.signInBase = base;
    config.port = 0;
    config.timeouts = {2s, 2s};
    auth = std::make_unique<OvAuth>(&store, std::make_unique<OvLoopbackFlow>(config, clock), clock);
    auth->addListener(auth.get(), [this] { ++notified; });
  }
  void serveToken(int status, QByteArray body) {
    server.setResponse("POST", "/token", FixtureResponse::json(std::move(body), status));
  }
  void put(const char* key, std::optional<QString> value) {
    QCoro::waitFor(store.write(key, std::move(value)));
  }
  std::optional<QString> get(const char* key) { return QCoro::waitFor(store.read(key)); }
  // Signed in with A1/R1, running out `left` from now (none: no stored expiry).
  void signedIn(std::optional<std::chrono::seconds> left) {
    put(kKeys[0], "A1");
    put(kKeys[1], "R1");
    put(kKeys[2], left ? std::optional(ovIso8601Local(clock.now() + *left)) : std::nullopt);
    put(kKeys[3], R"({"email":"me@example.org"})");
    QCoro::waitFor(auth->load());
    // Loading notifies the listener as well, so the count restarts here and shows just what the
    // test itself causes.
    notified = 0;
  }
  std::optional<QString> token() { return QCoro::waitFor(auth->accessToken()); }
  // Counts since the last clearRequests, or since the start of the test.
  int refreshes() const { return int(server.requestsTo("/token").size()); }

  FixtureServer server;
  OvFakeClock clock;
  // Declared before auth, which holds a pointer to it, so the store is destroyed later.
  OvMemorySecureStore store;
  std::unique_ptr<OvAuth> auth;
  int notified = 0;
};

TEST_F(Account, RefreshesShortlyBeforeExpiry) {
  struct Case {
    std::optional<std::chrono::seconds> left;
    const char* expected;
  };
  // With 61 seconds left the token is used as it is, with 30 it is already replaced. A token past
  // its expiry, or without a known one, counts as due.
  const Case cases[] = {{61s, "A1"}, {30s, "A2"}, {-10s, "A2"}, {std::nullopt, "A2"}};
  for (const auto& c : cases) {
    server.clearRequests();
    signedIn(c.left);
    EXPECT_EQ(token(), c.expected);
    EXPECT_EQ(token(), c.expected);  // handing it out keeps it
    EXPECT_EQ(refreshes(), QString(c.expected) == "A2" ? 1 : 0);
  }
  // The requests were last cleared before the final case, so the first one here is that case's
  // refresh.
  const auto form = QUrlQuery(QString::fromUtf8(server.requestsTo("/token")[0].body));
  EXPECT_EQ(form.queryItemValue("grant_type"), "refresh_token");
  EXPECT_EQ(form.queryItemValue("refresh_token"), "R1");
  EXPECT_EQ(form.queryItemValue("scope", QUrl::FullyDecoded),
            "openid email profile offline_access");
}

// With no refresh token there is nothing to renew with, so the caller gets the old token, here an
// hour past its expiry, and not an empty result.
TEST_F(Account, WithoutRefreshTokenTheStaleTokenIsHandedOut) {
  put(kKeys[0], "A1");
  put(kKeys[2], ovIso8601Local(clock.now() - 1h));
  QCoro::waitFor(auth->load());
  EXPECT_EQ(token(), "A1");
  EXPECT_EQ(token(), "A1");
  EXPECT_EQ(refreshes(), 0);
}

TEST_F(Account, RefreshAnswerKeepsWhatItLacks) {
  signedIn(10s);
  EXPECT_EQ(token(), "A2");
  EXPECT_EQ(get(kKeys[0]), "A2");
  EXPECT_EQ(get(kKeys[1]), "R1");  // written again
  EXPECT_EQ(get(kKeys[2]), ovIso8601Local(clock.now() + 3600s));
  EXPECT_EQ(get(kKeys[3]), R"({"email":"me@example.org"})");
  EXPECT_EQ(auth->email(), "me@example.org");
  // The refresh changes several stored values but is announced once.
  EXPECT_EQ(notified, 1);
  // Now fresh for an hour.
  EXPECT_EQ(token(), "A2");
  EXPECT_EQ(refreshes(), 1);
}

TEST_F(Account, CallersDueTogetherShareOneRefresh) {
  signedIn(10s);
  FixtureResponse slow = FixtureResponse::json(R"({"access_token":"A2","refresh_token":"R2"})");
  // Keeps the first refresh under way while the other two callers ask.
  slow.delay = 200ms;
  server.setResponse("POST", "/token", slow);
  std::optional<QString> got[3];
  int done = 0;
  auto call = [](OvAuth* a, std::optional<QString>* out, int* d) -> QCoro::Task<void> {
    *out = co_await a->accessToken();
    ++*d;
  };
  // QCoro tasks start running at once, so all three callers have asked before the event loop can
  // deliver an answer. If each refreshed for itself, the server would count 3 requests.
  auto t0 = call(auth.get(), &got[0], &done);
  auto t1 = call(auth.get(), &got[1], &done);
  auto t2 = call(auth.get(), &got[2], &done);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done == 3; }, 5000));
  for (const auto& g : got) EXPECT_EQ(g, "A2");
  EXPECT_EQ(refreshes(), 1);
  // The answer brings a new refresh token this time, and it replaces R1.
  EXPECT_EQ(get(kKeys[1]), "R2");
}

TEST_F(Account, OutageKeepsTheSignInAndRefusalEndsIt) {
  struct Case {
    int status;
    QByteArray body;
  };
  // None of these says that the refresh token is bad: server trouble, too many requests, and a
  // success without a token.
  const Case transient[] = {{503, "{}"},
                            {429, "{}"},
                            {500, R"({"error":"server_error"})"},
                            {200, R"({"token_type":"Bearer"})"}};
  for (const auto& c : transient) {
    // Puts A1 and R1 back and reloads, so each round starts from the same account.
    signedIn(10s);
    serveToken(c.status, c.body);
    EXPECT_EQ(token(), std::nullopt) << c.status;
    // The caller gets no token this time, but the account stays and a later call can try again.
    EXPECT_TRUE(auth->signedIn());
    EXPECT_EQ(get(kKeys[1]), "R1");
    EXPECT_EQ(notified, 0);
  }
  // The provider gone altogether: discovery fails too.
  signedIn(10s);
  OvLoopbackFlow::Config config;
  config.signInBase = "http://127.0.0.1:1";
  OvAuth offline(&store, std::make_unique<OvLoopbackFlow>(config, clock), clock);
  QCoro::waitFor(offline.load());
  EXPECT_EQ(QCoro::waitFor(offline.accessToken()), std::nullopt);
  EXPECT_TRUE(offline.signedIn());

  // Here the provider rejects the refresh token itself, so all four keys are removed and listeners
  // hear of it once.
  for (int status : {400, 401}) {
    signedIn(10s);
    serveToken(status, R"({"error":"invalid_grant"})");
    EXPECT_EQ(token(), std::nullopt);
    EXPECT_FALSE(auth->signedIn());
    EXPECT_FALSE(auth->email());
    for (const char* key : kKeys) EXPECT_EQ(get(key), std::nullopt) << key;
    EXPECT_EQ(notified, 1);
  }
}

// A stored expiry or identity that cannot be read counts as absent and does not cost the user the
// sign-in, which rests on the tokens.
TEST_F(Account, StoredValuesThatDoNotParse) {
  put(kKeys[0], "A1");
  put(kKeys[1], "R1");
  put(kKeys[2], "next tuesday");
  put(kKeys[3], "{not json");
  QCoro::waitFor(auth->load());
  EXPECT_TRUE(auth->signedIn());
  EXPECT_FALSE(auth->expiry());
  EXPECT_FALSE(auth->claims());
  EXPECT_EQ(notified, 1);
}

TEST(AuthClaims, ReadFromTheIdTokenPayload) {
  const auto enc = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
  const QString payload = QString::fromLatin1(QByteArray(R"({"email":"é@x.org"})").toBase64(enc));
  struct Case {
    std::optional<QString> token;
    bool claims;
  };
  // A token needs exactly three parts, with a JSON object in base64url as the middle one. Two or
  // four parts, bad encoding, an array, and a string with a byte that is not UTF-8 all give no
  // claims.
  const Case cases[] = {
      {std::nullopt, false},
      {"h." + payload + ".s", true},
      {"h." + payload, false},
      {"h." + payload + ".s.x", false},
      {"h.!!!.s", false},
      {"h." + QString::fromLatin1(QByteArray("[1,2]").toBase64(enc)) + ".s", false},
      {"h." + QString::fromLatin1(QByteArray("\"\xff\"").toBase64(enc)) + ".s", false},
  };
  for (const auto& c : cases) {
    const auto claims = OvAuth::_claimsOf(c.token);
    EXPECT_EQ(claims.has_value(), c.claims) << c.token.value_or("none").toStdString();
  }
  // The accented letter checks that the payload is read as UTF-8.
  EXPECT_EQ((*OvAuth::_claimsOf("h." + payload + ".s"))["email"], "é@x.org");
}

}  // namespace
