// Signing in to the recorded world as a user would: the real loopback flow opens a browser
// that reads the provider's consent page, follows its link and the redirect back to the
// app's listener; the account then holds the ID token's email and refreshes its token.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

#include "core/secure_store.h"
#include "data/auth.h"
#include "data/auth_flow.h"
#include "fixture_server.h"
#include "sign_in_provider.h"
#include "support/consenting_browser.h"
#include "support/fake_clock.h"

using namespace std::chrono_literals;

namespace {

class WorldSignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen());
    provider.attach(server);
  }
  std::unique_ptr<OvLoopbackFlow> flow() {
    OvLoopbackFlow::Config config;
    config.signInBase = server.baseUrl();
    config.port = 0;
    config.timeouts = {5s, 5s};
    auto f = std::make_unique<OvLoopbackFlow>(config, clock);
    f->setBrowserOpener(browser.opener());
    return f;
  }
  QUrlQuery form(int i) const {
    const auto posts = server.requestsTo(QLatin1String(SignInProvider::kTokenPath));
    return posts.size() > i ? QUrlQuery(QString::fromUtf8(posts[i].body)) : QUrlQuery();
  }
  // A provider answer to a hand-made request.
  FixtureResponse ask(const QByteArray& method, const QString& path, const QString& query,
                      const QByteArray& body = {}) {
    FixtureRequest r;
    r.method = method;
    r.path = path;
    for (const auto& [k, v] : QUrlQuery(query).queryItems(QUrl::FullyDecoded)) r.query.append({k, v});
    r.body = body;
    const auto answer = provider.answer(r);
    return answer ? *answer : FixtureResponse::json("", 404);
  }

  FixtureServer server;
  SignInProvider provider;
  OvFakeClock clock;
  ConsentingBrowser browser;
  OvMemorySecureStore store;
};

}  // namespace

TEST_F(WorldSignIn, TheBrowserConsentsAndTheAccountRefreshes) {
  OvAuth auth(&store, flow(), clock);
  ASSERT_TRUE(QCoro::waitFor(auth.signIn())) << auth.error().value_or("").toStdString();
  ASSERT_TRUE(auth.signedIn());
  EXPECT_EQ(auth.email(), QStringLiteral("spotter@example.org"));
  // The consent page, then the listener's own page after the redirect; the code may reach
  // the listener before the browser has read that page's answer.
  (void)QTest::qWaitFor([&] { return browser.statuses.size() >= 2; }, 5000);
  ASSERT_EQ(browser.statuses.size(), 2);
  EXPECT_EQ(browser.statuses[1], 200) << browser.lastPage.toStdString();
  const QString first = *QCoro::waitFor(auth.accessToken());

  // An hour on, the token is due: a refresh grant brings a new one.
  clock.advance(1h);
  const auto second = QCoro::waitFor(auth.accessToken());
  ASSERT_TRUE(second);
  EXPECT_NE(*second, first);
  EXPECT_EQ(form(1).queryItemValue(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
  EXPECT_EQ(auth.email(), QStringLiteral("spotter@example.org"));
}

TEST_F(WorldSignIn, CodesGoOnlyToTheLoopbackAndOnlyOnce) {
  const QString authorize = QLatin1String(SignInProvider::kAuthorizePath);
  const QString good = QStringLiteral(
      "response_type=code&client_id=c&state=s1&code_challenge_method=S256&consent=yes"
      "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // Refused on a page, never redirected.
  for (const QString& redirect :
       {QStringLiteral("https://evil.example.org/cb"), QStringLiteral("http://10.0.0.1:8765/cb"),
        QStringLiteral("http://user@127.0.0.1:8765/cb"), QStringLiteral("file:///etc/passwd"),
        QString()}) {
    const FixtureResponse r = ask("GET", authorize, good + "&redirect_uri=" +
                                                        QUrl::toPercentEncoding(redirect));
    EXPECT_EQ(r.status, 400) << redirect.toStdString();
    EXPECT_TRUE(r.headers.isEmpty()) << redirect.toStdString();
  }
  // A plain-text challenge is not offered.
  EXPECT_EQ(ask("GET", authorize,
                QString(good).replace("S256", "plain") + "&redirect_uri=http://127.0.0.1:9/cb")
                .status,
            400);

  auto codeFor = [&]() {
    const FixtureResponse r = ask(
        "GET", authorize, good + "&redirect_uri=" + QUrl::toPercentEncoding("http://127.0.0.1:9/cb"));
    EXPECT_EQ(r.status, 302);
    const QUrl back(QString::fromLatin1(r.headers.value(0).second));
    EXPECT_EQ(back.toString(QUrl::RemoveQuery), "http://127.0.0.1:9/cb");
    EXPECT_EQ(QUrlQuery(back).queryItemValue("state"), "s1");
    return QUrlQuery(back).queryItemValue("code");
  };
  // The verifier of that challenge (the PKCE standard's example); a wrong one, a reuse and
  // an unknown grant fail.
  const QString verifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  auto exchange = [&](const QString& code, const QString& v) {
    return ask("POST", QLatin1String(SignInProvider::kTokenPath), {},
               "grant_type=authorization_code&client_id=c&redirect_uri=" +
                   QUrl::toPercentEncoding("http://127.0.0.1:9/cb") + "&code=" + code.toLatin1() +
                   "&code_verifier=" + v.toLatin1())
        .status;
  };
  const QString guessed = codeFor();
  EXPECT_EQ(exchange(guessed, QStringLiteral("wrong")), 400);
  EXPECT_EQ(exchange(guessed, verifier), 400);  // a failed try uses the code up
  const QString code = codeFor();
  EXPECT_EQ(exchange(code, verifier), 200);
  EXPECT_EQ(exchange(code, verifier), 400);
  EXPECT_EQ(ask("POST", QLatin1String(SignInProvider::kTokenPath), {}, "grant_type=password").status,
            400);
}
