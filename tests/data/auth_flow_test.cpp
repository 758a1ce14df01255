// The browser sign-in against a loopback fake provider: discovery, the scripted browser
// following the redirect to the loopback listener, the token exchange, and every sentence
// a failure shows.
#include "data/auth_flow.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

#include "core/secure_store.h"
#include "data/auth.h"
#include "fixture_server.h"
#include "support/fake_clock.h"

using namespace std::chrono_literals;

namespace {

// Joins three parts with dots, as in a JWT. The first and last are fixed text and the middle is
// the given JSON in base64url without padding, so the payload is all that differs between tokens.
QByteArray idToken(const QByteArray& payload) {
  const auto enc = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
  return QByteArray("eyJhbGciOiJSUzI1NiJ9").append('.') + payload.toBase64(enc) + ".c2ln";
}

// What the browser saw at the loopback listener.
struct Page {
  // Stays 0 when the request ended without an HTTP status, for example because the connection was
  // dropped.
  int status = 0;
  QByteArray body;
};

// Follows the authorization address: asks the provider (which records it), then comes
// back to the redirect address with the query the test scripts for it.
class ScriptedBrowser : public QObject {
 public:
  // Each entry: the path and query sent to the listener; "{state}" is the sign-in's state,
  // "{redirect}" the redirect path.
  QList<QString> script = {QStringLiteral("{redirect}?code=the-code&state={state}")};
  // Grows by one for each address the flow opens, so its size shows whether, and how often, a
  // sign-in got as far as the browser.
  QList<QUrl> opened;
  // Answers in script order: pages[0] belongs to script[0]. A test that counts pages over several
  // sign-ins has to clear the list in between.
  QList<Page> pages;
  QString redirect;
  QString state;

  // The returned function keeps a pointer to this browser, so the browser must outlive every flow
  // that was given it.
  OvBrowserOpener opener() {
    return [this](QUrl url) -> QCoro::Task<void> {
      opened.append(url);
      const QUrlQuery q(url);
      state = q.queryItemValue("state", QUrl::FullyDecoded);
      redirect = q.queryItemValue("redirect_uri", QUrl::FullyDecoded);
      // The visit waits for the next turn of the event loop, so the opener has returned before the
      // first request goes out, just as a real browser runs beside the app. The address is copied
      // because the coroutine's own parameter is gone by then.
      QTimer::singleShot(0, this, [this, url] { _visit(url, 0); });
      co_return;
    };
  }
  // A sign-in can finish before the browser has read the last page, so tests wait here before they
  // look at pages.
  bool waitForPages(int n) {
    return QTest::qWaitFor([&] { return pages.size() >= n; }, 5000);
  }

 private:
  // Step 0 asks the provider and step n sends script[n - 1]. Each step starts from the end of the
  // one before, so the listener sees the entries one at a time and in order.
  void _visit(const QUrl& authorizeUrl, int step) {
    if (step == 0) {
      QNetworkReply* r = _nam.get(QNetworkRequest(authorizeUrl));
      connect(r, &QNetworkReply::finished, this, [this, r, authorizeUrl] {
        r->deleteLater();
        _visit(authorizeUrl, 1);
      });
      return;
    }
    // With an empty script the walk ends here right after the provider was asked, which plays a
    // browser that never comes back.
    if (step > script.size()) return;
    const QUrl redirectUrl(redirect);
    QString target = script[step - 1];
    // "{redirect}?code=x&state={state}" becomes "/auth/callback?code=x&state=" plus the state of
    // this sign-in. An entry without placeholders, such as /favicon.ico, is sent as it stands.
    target.replace("{state}", state).replace("{redirect}", redirectUrl.path());
    // Host and port come from the redirect address, so this works with whatever port the flow
    // listens on.
    const QUrl url(redirectUrl.scheme() + "://" + redirectUrl.authority() + target);
    QNetworkReply* r = _nam.get(QNetworkRequest(url));
    connect(r, &QNetworkReply::finished, this, [this, r, authorizeUrl, step] {
      r->deleteLater();
      pages.append({r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), r->readAll()});
      _visit(authorizeUrl, step + 1);
    });
  }
  QNetworkAccessManager _nam;
};

// SetUp scripts a provider with which a sign-in succeeds. Tests then replace a single answer or
// the browser script, so a failure can be traced to that one change.
class Provider : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen());
    // The closing slash is part of the issuer: the discovery test shows that the same address
    // without it is refused.
    issuer = server.baseUrl() + "/application/o/orvanta-mobile/";
    serveDiscovery(server.baseUrl() + "/authorize", server.baseUrl() + "/token", issuer);
    server.setResponse("/authorize", FixtureResponse::json("{}"));
    // The 300 seconds reappear in the expiry checks, and the email in the id token becomes the
    // account's email.
    serveToken(200, R"({"access_token":"A1","refresh_token":"R1","expires_in":300,"id_token":")" +
                        idToken(R"({"email":"spotter@example.org","sub":"42"})") + "\"}");
  }
  // The three values are separate arguments so that a test can spoil one and leave the others
  // right.
  void serveDiscovery(const QString& authorization, const QString& token, const QString& iss) {
    nlohmann::json doc = {{"issuer", iss.toStdString()},
                          {"authorization_endpoint", authorization.toStdString()},
                          {"token_endpoint", token.toStdString()}};
    server.setResponse("/application/o/orvanta-mobile/.well-known/openid-configuration",
                       FixtureResponse::json(QByteArray::fromStdString(doc.dump())));
  }
  void serveToken(int status, QByteArray body) {
    server.setResponse("POST", "/token", FixtureResponse::json(std::move(body), status));
  }
  // The default port 0 leaves the fixed port 8765 to the one test that needs it. The time-outs in
  // the config bound real network waits, while the wait for the browser follows the fake clock.
  std::unique_ptr<OvLoopbackFlow> makeFlow(quint16 port = 0) {
    OvLoopbackFlow::Config config;
    config.signInBase = server.baseUrl();
    config.port = port;
    config.timeouts = {5s, 5s};
    auto flow = std::make_unique<OvLoopbackFlow>(config, clock);
    flow->setBrowserOpener(browser.opener());
    return flow;
  }
  // The sentence authorize fails with, or "" when it succeeds.
  // (QCoro::waitFor never returns from a task that throws: catch inside a coroutine.)
  QString failure(OvLoopbackFlow& flow) {
    // The flow is passed as a parameter, not captured: a coroutine frame keeps its parameters,
    // while captures live in the lambda object.
    auto run = [](OvLoopbackFlow* f) -> QCoro::Task<QString> {
      try {
        co_await f->authorize();
      } catch (const OvAuthException& e) {
        co_return e.sentence();
      }
      co_return QString();
    };
    return QCoro::waitFor(run(&flow));
  }
  // Gives an empty form when there was no such request, so a check fails on its value instead of
  // reading past the end of the list.
  QUrlQuery tokenForm(int i = 0) {
    const auto posts = server.requestsTo("/token");
    return posts.size() > i ? QUrlQuery(QString::fromUtf8(posts[i].body)) : QUrlQuery();
  }

  FixtureServer server;
  // Expiry checks compare for equality with now(), which works because this clock does not move on
  // its own.
  OvFakeClock clock;
  ScriptedBrowser browser;
  QString issuer;
};

// Follows one sign-in through OvAuth and checks each side in turn: the notifications, the page
// shown, the authorization address, the token request, the stored keys, and a second OvAuth that
// reads them back.
TEST_F(Provider, SignInEndToEndStoresTheFourKeys) {
  OvMemorySecureStore store;
  OvAuth auth(&store, makeFlow(), clock);
  int notified = 0;
  auth.addListener(&auth, [&] { ++notified; });
  ASSERT_TRUE(QCoro::waitFor(auth.signIn()));
  EXPECT_FALSE(auth.busy());
  EXPECT_FALSE(auth.error());
  EXPECT_EQ(notified, 3);  // busy, the tokens kept, done

  // The sign-in may be complete before the browser has received its page.
  ASSERT_TRUE(browser.waitForPages(1));
  EXPECT_EQ(browser.pages[0].status, 200);
  EXPECT_TRUE(browser.pages[0].body.contains("<h1>You are signed in</h1>"));
  EXPECT_TRUE(browser.pages[0].body.contains("<title>You are signed in · Orvanta</title>"));

  // The authorization address: PKCE S256 and a fresh state.
  ASSERT_EQ(browser.opened.size(), 1);
  const QUrlQuery q(browser.opened[0]);
  EXPECT_EQ(browser.opened[0].path(), "/authorize");
  EXPECT_EQ(q.queryItemValue("response_type"), "code");
  EXPECT_EQ(q.queryItemValue("scope", QUrl::FullyDecoded), "openid email profile offline_access");
  EXPECT_EQ(q.queryItemValue("code_challenge_method"), "S256");
  EXPECT_EQ(q.queryItemValue("client_id").size(), 40);
  EXPECT_EQ(browser.state.size(), 32);
  EXPECT_TRUE(browser.redirect.startsWith("http://127.0.0.1:"));
  EXPECT_TRUE(browser.redirect.endsWith("/auth/callback"));
  EXPECT_EQ(server.requestsTo("/authorize").size(), 1);

  const QUrlQuery form = tokenForm();
  EXPECT_EQ(form.queryItemValue("grant_type"), "authorization_code");
  EXPECT_EQ(form.queryItemValue("code"), "the-code");
  // OAuth requires the token request to repeat the redirect address of the authorization request
  // exactly.
  EXPECT_EQ(form.queryItemValue("redirect_uri", QUrl::FullyDecoded), browser.redirect);
  EXPECT_EQ(form.queryItemValue("client_id"), q.queryItemValue("client_id"));
  const QString verifier = form.queryItemValue("code_verifier", QUrl::FullyDecoded);
  // PKCE allows a verifier of 43 to 128 characters.
  EXPECT_EQ(verifier.size(), 86);
  // Recomputes the challenge from the verifier in the token request, which ties the two requests
  // to the same sign-in.
  EXPECT_EQ(q.queryItemValue("code_challenge"),
            OvLoopbackFlow::_base64Url(
                QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)));
  EXPECT_EQ(server.requestsTo("/token")[0].header("content-type"),
            "application/x-www-form-urlencoded");

  EXPECT_EQ(QCoro::waitFor(store.read("ov.auth.access_token")), "A1");
  EXPECT_EQ(QCoro::waitFor(store.read("ov.auth.refresh_token")), "R1");
  // The stored expiry is the clock's time plus the 300 seconds from the answer, written as ISO
  // 8601 text.
  EXPECT_EQ(QCoro::waitFor(store.read("ov.auth.expires_at")), ovIso8601Local(clock.now() + 300s));
  EXPECT_TRUE(QCoro::waitFor(store.read("ov.auth.identity"))->contains("spotter@example.org"));
  EXPECT_EQ(auth.email(), "spotter@example.org");

  // A restart keeps the account.
  OvAuth again(&store, makeFlow(), clock);
  QCoro::waitFor(again.load());
  // This OvAuth never signed in; its account comes entirely from the store filled by the first
  // one.
  EXPECT_TRUE(again.signedIn());
  EXPECT_EQ(again.email(), "spotter@example.org");
  EXPECT_EQ(again.expiry(), clock.now() + 300s);
}

TEST_F(Provider, CallbackRulesKeepWaitingUntilTheRightCallback) {
  // In order: an unrelated path, a wrong state, no state, the right state without a code, and the
  // real callback. Just the last one may end the wait.
  browser.script = {"/favicon.ico", "{redirect}?code=x&state=wrong", "{redirect}?code=x",
                    "{redirect}?state={state}", "{redirect}?code=good&state={state}"};
  auto flow = makeFlow();
  // Returns after the fifth visit, because the four before it are answered without ending the
  // sign-in.
  const OvTokenSet set = QCoro::waitFor(flow->authorize());
  EXPECT_EQ(set.accessToken, "A1");
  ASSERT_TRUE(browser.waitForPages(5));
  EXPECT_EQ(browser.pages[0].status, 404);
  EXPECT_TRUE(browser.pages[0].body.isEmpty());
  // A wrong state and a missing one are treated alike: the user sees an explanation and the
  // listener goes on waiting.
  for (int i : {1, 2}) {
    EXPECT_EQ(browser.pages[i].status, 400);
    EXPECT_TRUE(browser.pages[i].body.contains("Sign-in could not be verified"));
  }
  // The state matches but there is neither a code nor an error, so there is nothing to act on or
  // explain.
  EXPECT_EQ(browser.pages[3].status, 400);
  EXPECT_TRUE(browser.pages[3].body.isEmpty());
  EXPECT_EQ(browser.pages[4].status, 200);
  // The code x of the visits that failed the state check was not exchanged.
  EXPECT_EQ(tokenForm().queryItemValue("code"), "good");
}

TEST_F(Provider, RefusedCallbackNamesTheReason) {
  struct Case {
    QString error, reason;
  };
  // The provider's reason is shown only in a plain form. Capital letters, 65 characters and markup
  // each turn it into "unknown".
  const Case cases[] = {{"access_denied", "access_denied"},
                        {"Access_Denied", "unknown"},
                        {QString(65, 'a'), "unknown"},
                        {"%3Cscript%3E", "unknown"}};
  // One flow runs all four attempts, so it must be ready for use again after a failure.
  auto flow = makeFlow();
  for (const auto& c : cases) {
    // Without this the wait below would be satisfied by the page of the previous case.
    browser.pages.clear();
    browser.script = {"{redirect}?error=" + c.error + "&state={state}"};
    EXPECT_EQ(failure(*flow), "authentik refused the sign-in (" + c.reason + ").");
    ASSERT_TRUE(browser.waitForPages(1));
    EXPECT_TRUE(browser.pages[0].body.contains("Sign-in was refused"));
    // The last case decodes to a script tag, which must not end up in the page.
    EXPECT_FALSE(browser.pages[0].body.contains("<script>"));
  }
  // A refused callback carries no code, so none of the four attempts may reach the token endpoint.
  EXPECT_TRUE(server.requestsTo("/token").isEmpty());
}

TEST_F(Provider, TokenAnswerFailures) {
  struct Case {
    int status;
    QByteArray body;
    QString sentence;
  };
  // The description is preferred over the error code when both are present. A body that is not
  // JSON, as in the 502 case, is reported as the provider being out of reach.
  const Case cases[] = {
      {200, R"({"token_type":"Bearer"})", "authentik returned no access token."},
      {400, R"({"error":"invalid_grant"})", "authentik refused the sign-in: invalid_grant."},
      {400, R"({"error":"invalid_grant","error_description":"Code expired"})",
       "authentik refused the sign-in: Code expired."},
      {502, "<html>bad gateway</html>", "Could not reach 127.0.0.1 to finish signing in."},
  };
  auto flow = makeFlow();
  for (const auto& c : cases) {
    serveToken(c.status, c.body);
    // The browser's default script delivers a valid callback, so each failure comes from the token
    // answer.
    EXPECT_EQ(failure(*flow), c.sentence) << c.body.constData();
  }
}

TEST_F(Provider, TokenAnswerDefaults) {
  serveToken(200, R"({"access_token":"A2"})");
  // The temporary flow lives until the end of the full expression, so it is still there while the
  // task runs.
  const OvTokenSet set = QCoro::waitFor(makeFlow()->authorize());
  // Without expires_in the token counts as valid for 3600 seconds.
  EXPECT_EQ(set.expiry, clock.now() + 3600s);
  EXPECT_FALSE(set.refreshToken);
  EXPECT_FALSE(set.idToken);
}

TEST_F(Provider, DiscoveryIsCheckedBeforeTheBrowserOpens) {
  const QString base = server.baseUrl();
  struct Case {
    QString authorization, token, issuer, sentence;
  };
  const QString unexpected = "127.0.0.1 did not describe itself as expected.";
  // The first row merely lacks the issuer's closing slash. Plain http is accepted for the loopback
  // provider used throughout these tests but not for another host, and an empty address or a file
  // address is refused as well.
  const Case cases[] = {
      {base + "/authorize", base + "/token", base + "/application/o/orvanta-mobile",
       "127.0.0.1 answered for a different application."},
      {"", base + "/token", issuer, unexpected},
      {"http://auth.example.org/authorize", base + "/token", issuer, unexpected},
      {base + "/authorize", "http://auth.example.org/token", issuer, unexpected},
      {"file:///etc/passwd", base + "/token", issuer, unexpected},
  };
  for (const auto& c : cases) {
    serveDiscovery(c.authorization, c.token, c.issuer);
    // A new flow for each case keeps anything read from an earlier discovery answer out of this
    // one.
    EXPECT_EQ(failure(*makeFlow()), c.sentence) << c.authorization.toStdString();
  }
  server.setResponse("/application/o/orvanta-mobile/.well-known/openid-configuration",
                     FixtureResponse::json("{}", 503));
  EXPECT_EQ(failure(*makeFlow()), "Could not reach 127.0.0.1 to start signing in.");
  // Covers every case above: a bad discovery answer must stop the sign-in before the user sees a
  // browser.
  EXPECT_TRUE(browser.opened.isEmpty());
}

TEST_F(Provider, AuthorizationAddressKeepsItsOwnQueryFirst) {
  auto flow = makeFlow();
  const QUrl url = flow->_authorize("https://auth.example.org/authorize?tenant=a%20b&state=old",
                                    "S", "C", "http://127.0.0.1:8765/auth/callback");
  const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
  // One parameter of the address itself plus seven added ones. The address's own state=old is
  // dropped in favour of S, since a second state would make ten characters of doubt out of one
  // value.
  ASSERT_EQ(items.size(), 8);
  EXPECT_EQ(items[0], std::make_pair(QString("tenant"), QString("a b")));
  EXPECT_EQ(items[1].first, "response_type");
  EXPECT_EQ(items[3], std::make_pair(QString("redirect_uri"),
                                     QString("http://127.0.0.1:8765/auth/callback")));
  EXPECT_EQ(items[5], std::make_pair(QString("state"), QString("S")));
  EXPECT_EQ(items[7], std::make_pair(QString("code_challenge_method"), QString("S256")));
}

TEST_F(Provider, BrowserThatNeverComesBack) {
  browser.script = {};
  OvMemorySecureStore store;
  OvAuth auth(&store, makeFlow(), clock);
  // ok starts out true, so finding it false later shows that the sign-in reported failure.
  bool done = false, ok = true;
  auto task = [](OvAuth* a, bool* d, bool* o) -> QCoro::Task<void> {
    *o = co_await a->signIn();
    *d = true;
  }(&auth, &done, &ok);
  // Once the browser is open, discovery is over and moving the clock acts on the wait for the
  // callback.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.opened.isEmpty(); }, 5000));
  EXPECT_TRUE(auth.busy());
  // A second sign-in meanwhile opens nothing and reports the account as it stands.
  EXPECT_FALSE(QCoro::waitFor(auth.signIn()));
  // Ends the wait in fake time, so the test does not spend two real minutes.
  clock.advance(120s);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  EXPECT_FALSE(ok);
  // Still one, so the second sign-in did not open a browser of its own.
  EXPECT_EQ(browser.opened.size(), 1);
  EXPECT_FALSE(auth.busy());
  EXPECT_EQ(auth.error(),
            "The browser did not come back. If it showed a redirect-URI error, "
            "http://127.0.0.1:8765/auth/callback is not registered on the orvanta-mobile "
            "provider yet.");
}

// Uses the real port: ctest runs this binary under a lock on it.
TEST_F(Provider, Port8765BusyAndFreedAfterEveryFailure) {
  {
    // Holds the port just for this block; its destructor releases it before the flow below needs
    // it.
    QTcpServer blocker;
    // Another program on the port would make the rest of the test meaningless, so it is skipped
    // and not failed.
    if (!blocker.listen(QHostAddress::LocalHost, 8765)) GTEST_SKIP() << "8765 is taken here";
    EXPECT_EQ(failure(*makeFlow(8765)),
              "Port 8765 is already in use, so sign-in has nowhere to come back to. Close "
              "whatever is using it and try again.");
    // The port is claimed before the browser opens, so the user is not sent to a page that has no
    // way back.
    EXPECT_TRUE(browser.opened.isEmpty());
  }
  auto flow = makeFlow(8765);
  // Tries to listen on the port itself. The probe is destroyed on return, so asking does not keep
  // the port occupied.
  auto freed = [] {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 8765);
  };
  browser.script = {"{redirect}?error=access_denied&state={state}"};
  EXPECT_FALSE(failure(*flow).isEmpty());
  EXPECT_EQ(browser.redirect, "http://127.0.0.1:8765/auth/callback");
  EXPECT_TRUE(freed());
  browser.script = {};
  bool done = false;
  QString sentence;
  auto task = [](OvLoopbackFlow* f, bool* d, QString* out) -> QCoro::Task<void> {
    try {
      co_await f->authorize();
    } catch (const OvAuthException& e) {
      *out = e.sentence();
    }
    *d = true;
  }(flow.get(), &done, &sentence);
  // The refused sign-in was the first opening and this is the second; the attempt on the busy port
  // opened nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return browser.opened.size() == 2; }, 5000));
  clock.advance(120s);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  EXPECT_TRUE(sentence.startsWith("The browser did not come back."));
  EXPECT_TRUE(freed());
  // The third way to fail comes after the callback was accepted: the code is good but the token
  // request is refused, and the port must be free then too.
  serveToken(400, R"({"error":"invalid_grant"})");
  browser.script = {"{redirect}?code=c&state={state}"};
  EXPECT_EQ(failure(*flow), "authentik refused the sign-in: invalid_grant.");
  EXPECT_TRUE(freed());
}

}  // namespace
