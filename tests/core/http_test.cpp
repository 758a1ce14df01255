// OvHttp against the loopback fake: time-outs, cancel, abort-all, encoding,
// headers and status rules.
#include "core/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <qcoro/qcorotask.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <QTcpSocket>
#include <QTest>
#include <nlohmann/json.hpp>

#include "fixture_server.h"

using namespace std::chrono_literals;

namespace {

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen());
    http = std::make_unique<OvHttp>(server.baseUrl(), OvHttpTimeouts{5s, 5s});
  }

  bool waitForRequests(int n) {
    return QTest::qWaitFor([&] { return server.requests().size() >= n; }, 5000);
  }

  FixtureServer server;
  std::unique_ptr<OvHttp> http;
};

TEST_F(HttpTest, StalledAnswerEndsAfterReceiveTimeOutWithNothing) {
  server.setResponse("/stall", FixtureResponse::stalled());
  http->setTimeouts({5s, 300ms});
  QElapsedTimer clock;
  clock.start();
  const OvHttpResponse r = QCoro::waitFor(http->get("/stall"));
  EXPECT_EQ(r.outcome, OvHttpOutcome::timedOut) << name(r.outcome);
  EXPECT_GE(clock.elapsed(), 300);
  EXPECT_TRUE(r.error.startsWith("receive time-out")) << r.error.toStdString();
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.body.isEmpty());
  EXPECT_EQ(http->inFlight(), 0);
}

TEST_F(HttpTest, SlowAnswerThatKeepsArrivingIsNotATimeOut) {
  // The receive time-out measures silence, not the whole answer: a large
  // answer on a slow link takes longer than the time-out in all.
  FixtureResponse slow = FixtureResponse::json(QByteArray(800, 'x'));
  slow.pieces = 8;
  slow.pieceInterval = 200ms;
  server.setResponse("/slow", slow);
  http->setTimeouts({5s, 1s});
  QElapsedTimer clock;
  clock.start();
  const OvHttpResponse r = QCoro::waitFor(http->get("/slow"));
  EXPECT_EQ(r.outcome, OvHttpOutcome::answered) << r.error.toStdString();
  EXPECT_EQ(r.body, QByteArray(800, 'x'));
  EXPECT_GT(clock.elapsed(), 1000);
}

// A listener whose accept queue is full: the kernel drops further
// connection attempts, so a client stays in its connect phase.
class FullListener {
 public:
  FullListener() {
    _fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(_fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(_fd, 0) != 0 ||
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    _port = ntohs(addr.sin_port);
    // Never accepted: these fill the queue, until one cannot connect.
    for (int i = 0; i < 4; ++i) {
      auto* s = new QTcpSocket(&_fillers);
      s->connectToHost("127.0.0.1", _port);
      if (!s->waitForConnected(100)) break;
    }
  }
  ~FullListener() { ::close(_fd); }
  quint16 port() const { return _port; }

 private:
  int _fd = -1;
  quint16 _port = 0;
  QObject _fillers;
};

TEST_F(HttpTest, ConnectTimeOutIsToldApart) {
  FullListener listener;
  ASSERT_NE(listener.port(), 0);
  OvHttp client(QStringLiteral("http://127.0.0.1:%1").arg(listener.port()), {300ms, 5s});
  const OvHttpResponse r = QCoro::waitFor(client.get("/x"));
  EXPECT_EQ(r.outcome, OvHttpOutcome::timedOut) << name(r.outcome);
  EXPECT_TRUE(r.error.startsWith("connect time-out")) << r.error.toStdString();
}

TEST_F(HttpTest, CancelIsNotATimeOut) {
  server.setResponse("/stall", FixtureResponse::stalled());
  OvCancelToken token;
  auto task = http->send(OvHttpRequest::get("/stall").withCancel(token));
  ASSERT_TRUE(waitForRequests(1));
  token.cancel();
  const OvHttpResponse r = QCoro::waitFor(std::move(task));
  EXPECT_EQ(r.outcome, OvHttpOutcome::cancelled) << name(r.outcome);
  EXPECT_EQ(r.error, "cancelled");
  EXPECT_TRUE(r.body.isEmpty());
}

TEST_F(HttpTest, CancelledRequestIgnoresItsLateAnswer) {
  FixtureResponse late = FixtureResponse::json(R"([{"id":1}])");
  late.delay = 100ms;
  server.setResponse("/alerts/at", late);

  // The caller's pattern: a fresh token per request, the previous one
  // cancelled; only the answer of the live token is used.
  OvCancelToken first;
  auto firstTask = http->send(OvHttpRequest::get("/alerts/at").withCancel(first));
  ASSERT_TRUE(waitForRequests(1));
  first.cancel();
  OvCancelToken second;
  auto secondTask = http->send(OvHttpRequest::get("/alerts/at").withCancel(second));

  const OvHttpResponse a = QCoro::waitFor(std::move(firstTask));
  const OvHttpResponse b = QCoro::waitFor(std::move(secondTask));
  EXPECT_EQ(a.outcome, OvHttpOutcome::cancelled);
  EXPECT_TRUE(a.body.isEmpty());
  EXPECT_EQ(b.outcome, OvHttpOutcome::answered);
  EXPECT_EQ(b.body, R"([{"id":1}])");
  // The late answer to the first request never turns up anywhere.
  QTest::qWait(200);
  EXPECT_EQ(http->inFlight(), 0);
}

TEST_F(HttpTest, TokenCancelledBeforeSendingSendsNothing) {
  server.setResponse("/x", FixtureResponse::json("{}"));
  OvCancelToken token;
  token.cancel();
  const OvHttpResponse r = QCoro::waitFor(http->send(OvHttpRequest::get("/x").withCancel(token)));
  EXPECT_EQ(r.outcome, OvHttpOutcome::cancelled);
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(HttpTest, QueryValuesArriveIntact) {
  server.setResponse("/q", FixtureResponse::json("{}"));
  const OvHttpQuery query = {{"q", "A+B c"},     {"amp", "a&b=c"},    {"pct", "100%"},
                             {"path", "/?#[]"},  {"utf", "Zürich ☂"}, {"empty", ""},
                             {"plus key+", "1"}, {"tilde", "-._~"}};
  const OvHttpResponse r = QCoro::waitFor(http->get("/q", query));
  ASSERT_TRUE(r.ok()) << r.error.toStdString();
  ASSERT_EQ(server.requests().size(), 1);
  const FixtureRequest& seen = server.requests()[0];
  // Decoded the way a backend decodes ("+" would become a blank).
  EXPECT_EQ(seen.query, query);
  EXPECT_TRUE(seen.rawQuery.startsWith("q=A%2BB%20c&")) << seen.rawQuery.toStdString();
  EXPECT_TRUE(seen.rawQuery.endsWith("&tilde=-._~")) << seen.rawQuery.toStdString();
}

TEST_F(HttpTest, PathIsUsedAsGivenAndQueryKeepsOrder) {
  server.setResponse("/outlooks/day1 categorical/geojson", FixtureResponse::json("{}"));
  const OvHttpResponse r = QCoro::waitFor(http->get("/outlooks/day1%20categorical/geojson",
                                                    {{"west", "-98.0000"}, {"east", "-97.0000"}}));
  EXPECT_TRUE(r.ok()) << r.error.toStdString();
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests()[0].rawPath, "/outlooks/day1%20categorical/geojson");
  EXPECT_EQ(server.requests()[0].rawQuery, "west=-98.0000&east=-97.0000");
}

TEST_F(HttpTest, DefaultAndRequestHeadersAreSent) {
  server.setResponse("/h", FixtureResponse::json("{}"));
  http->setDefaultHeader("accept", "application/json");
  http->setDefaultHeader("x-requested-with", "orvanta");
  auto request = OvHttpRequest::get("/h")
                     .withHeader("authorization", "Bearer abc.def")
                     .withHeader("x-requested-with", "override");
  ASSERT_TRUE(QCoro::waitFor(http->send(request)).ok());
  const FixtureRequest& seen = server.requests()[0];
  EXPECT_EQ(seen.header("accept"), "application/json");
  EXPECT_EQ(seen.header("authorization"), "Bearer abc.def");
  EXPECT_EQ(seen.header("x-requested-with"), "override");
  EXPECT_FALSE(seen.hasHeader("x-device-secret"));
}

TEST_F(HttpTest, AnswerHeadersAreReadable) {
  FixtureResponse resp = FixtureResponse::json("{}");
  resp.headers = {{"X-Cycle", "2024-05-21T18:00Z"}};
  server.setResponse("/h", resp);
  const OvHttpResponse r = QCoro::waitFor(http->get("/h"));
  EXPECT_EQ(r.header("x-cycle"), "2024-05-21T18:00Z");
  EXPECT_EQ(r.header("content-type"), "application/json");
}

struct StatusCase {
  int status;
  bool belowServerError;  // else the default rule, 200 to 299
  OvHttpOutcome expected;
};

class HttpStatusTest : public HttpTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(HttpStatusTest, StatusRuleDecides) {
  const StatusCase c = GetParam();
  server.setResponse("/s", FixtureResponse::json(R"({"detail":"why"})", c.status));
  auto request = OvHttpRequest::get("/s");
  if (c.belowServerError) request.withStatusRule(OvStatusRules::belowServerError);
  const OvHttpResponse r = QCoro::waitFor(http->send(request));
  EXPECT_EQ(r.outcome, c.expected) << name(r.outcome) << " " << r.error.toStdString();
  EXPECT_EQ(r.status, c.status);
  // The body of a refused status stays readable (a "detail" to show).
  if (c.status != 204) {
    EXPECT_EQ(r.body, R"({"detail":"why"})");
  }
  if (c.expected == OvHttpOutcome::badStatus) {
    EXPECT_TRUE(r.error.startsWith(QString("HTTP %1").arg(c.status))) << r.error.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, HttpStatusTest,
                         ::testing::Values(StatusCase{200, false, OvHttpOutcome::answered},
                                           StatusCase{204, false, OvHttpOutcome::answered},
                                           StatusCase{400, false, OvHttpOutcome::badStatus},
                                           StatusCase{404, false, OvHttpOutcome::badStatus},
                                           StatusCase{500, false, OvHttpOutcome::badStatus},
                                           StatusCase{201, true, OvHttpOutcome::answered},
                                           StatusCase{401, true, OvHttpOutcome::answered},
                                           StatusCase{422, true, OvHttpOutcome::answered},
                                           StatusCase{499, true, OvHttpOutcome::answered},
                                           StatusCase{500, true, OvHttpOutcome::badStatus},
                                           StatusCase{503, true, OvHttpOutcome::badStatus}));

TEST_F(HttpTest, ClientRuleAppliesWhenRequestHasNone) {
  server.setResponse("/s", FixtureResponse::json("{}", 404));
  http->setStatusRule(OvStatusRules::belowServerError);
  EXPECT_EQ(QCoro::waitFor(http->get("/s")).outcome, OvHttpOutcome::answered);
}

TEST_F(HttpTest, JsonBodiesAndMethods) {
  server.setResponse("POST", "/notifications/places", FixtureResponse::json(R"({"id":5})", 201));
  server.setResponse("PATCH", "/notifications/places/5", FixtureResponse::json("{}"));
  server.setResponse("DELETE", "/notifications/places/5", FixtureResponse::json("", 204));
  http->setStatusRule(OvStatusRules::belowServerError);

  const nlohmann::json body = {{"label", "Home"}, {"lat", 35.0}, {"lon", -97.5125}};
  EXPECT_EQ(QCoro::waitFor(http->send(OvHttpRequest::post("/notifications/places", body))).status,
            201);
  EXPECT_EQ(
      QCoro::waitFor(http->send(OvHttpRequest::patch("/notifications/places/5", body))).status,
      200);
  EXPECT_EQ(QCoro::waitFor(http->send(OvHttpRequest::del("/notifications/places/5"))).status, 204);

  ASSERT_EQ(server.requests().size(), 3);
  const FixtureRequest& post = server.requests()[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.header("content-type"), "application/json");
  EXPECT_EQ(nlohmann::json::parse(post.body.toStdString()), body);
  EXPECT_EQ(server.requests()[1].method, "PATCH");
  EXPECT_EQ(server.requests()[2].method, "DELETE");
  EXPECT_TRUE(server.requests()[2].body.isEmpty());
}

TEST_F(HttpTest, FormBodyIsFullyEncoded) {
  server.setResponse("POST", "/token", FixtureResponse::json("{}"));
  auto request = OvHttpRequest::get("/token").withForm({{"code", "a+b c"}, {"grant", "x"}});
  request.method = "POST";
  ASSERT_TRUE(QCoro::waitFor(http->send(request)).ok());
  const FixtureRequest& seen = server.requests()[0];
  EXPECT_EQ(seen.body, "code=a%2Bb%20c&grant=x");
  EXPECT_EQ(seen.header("content-type"), "application/x-www-form-urlencoded");
}

TEST_F(HttpTest, AbortAllEndsEveryRequestInFlightAndKeepsTheClient) {
  server.setResponse("/stall", FixtureResponse::stalled());
  server.setResponse("/ok", FixtureResponse::json("{}"));
  std::vector<QCoro::Task<OvHttpResponse>> tasks;
  for (int i = 0; i < 3; ++i) tasks.push_back(http->get("/stall"));
  ASSERT_TRUE(waitForRequests(3));
  EXPECT_EQ(http->inFlight(), 3);

  http->abortAll();
  EXPECT_EQ(http->inFlight(), 0);
  for (auto& t : tasks) EXPECT_EQ(QCoro::waitFor(std::move(t)).outcome, OvHttpOutcome::cancelled);
  EXPECT_TRUE(QCoro::waitFor(http->get("/ok")).ok());
}

TEST_F(HttpTest, CloseEndsRequestsAndRefusesLaterOnes) {
  server.setResponse("/stall", FixtureResponse::stalled());
  server.setResponse("/ok", FixtureResponse::json("{}"));
  auto task = http->get("/stall");
  ASSERT_TRUE(waitForRequests(1));
  http->close();
  EXPECT_EQ(QCoro::waitFor(std::move(task)).outcome, OvHttpOutcome::cancelled);
  EXPECT_EQ(QCoro::waitFor(http->get("/ok")).outcome, OvHttpOutcome::cancelled);
  EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(HttpTest, DestroyingTheClientCompletesItsRequests) {
  server.setResponse("/stall", FixtureResponse::stalled());
  auto task = http->get("/stall");
  ASSERT_TRUE(waitForRequests(1));
  http.reset();
  EXPECT_EQ(QCoro::waitFor(std::move(task)).outcome, OvHttpOutcome::cancelled);
}

TEST_F(HttpTest, RefusedConnectionIsANetworkError) {
  QString address;
  {
    FixtureServer gone;
    ASSERT_TRUE(gone.listen());
    address = gone.baseUrl();
  }  // the port is free again and nobody listens
  OvHttp client(address, {5s, 5s});
  const OvHttpResponse r = QCoro::waitFor(client.get("/x"));
  EXPECT_EQ(r.outcome, OvHttpOutcome::networkError) << name(r.outcome);
  EXPECT_FALSE(r.error.isEmpty());
}

TEST_F(HttpTest, InvalidAddressIsANetworkErrorWithoutRequest) {
  OvHttp client("ftp://127.0.0.1:1");
  const OvHttpResponse r = QCoro::waitFor(client.get("/x"));
  EXPECT_EQ(r.outcome, OvHttpOutcome::networkError);
  EXPECT_TRUE(r.error.startsWith("invalid address")) << r.error.toStdString();
}

TEST_F(HttpTest, AbsoluteAddressBypassesTheBase) {
  server.setResponse("/.well-known/openid-configuration", FixtureResponse::json("{}"));
  OvHttp client("https://example.invalid/api");
  const OvHttpResponse r = QCoro::waitFor(
      client.get(server.baseUrl() + "/.well-known/openid-configuration", {{"a", "1"}}));
  EXPECT_TRUE(r.ok()) << r.error.toStdString();
}

TEST_F(HttpTest, BodyLimitDropsALongerAnswerWhileItArrives) {
  // Declared lengths: at the limit passes, one byte over is refused.
  server.setResponse("/fits", FixtureResponse::json(QByteArray(1000, 'x')));
  server.setResponse("/over", FixtureResponse::json(QByteArray(1001, 'x')));
  const OvHttpResponse fits =
      QCoro::waitFor(http->send(OvHttpRequest::get("/fits").withBodyLimit(1000)));
  EXPECT_TRUE(fits.ok()) << fits.error.toStdString();
  EXPECT_EQ(fits.body.size(), 1000);
  const OvHttpResponse over =
      QCoro::waitFor(http->send(OvHttpRequest::get("/over").withBodyLimit(1000)));
  EXPECT_EQ(over.outcome, OvHttpOutcome::networkError) << name(over.outcome);
  EXPECT_EQ(over.error, "answer larger than 1000 bytes");
  EXPECT_TRUE(over.body.isEmpty());

  // No declared length and a server that keeps sending: cut off once past
  // the limit, long before the receive time-out.
  QTcpServer endless;
  ASSERT_TRUE(endless.listen(QHostAddress::LocalHost));
  QObject::connect(&endless, &QTcpServer::newConnection, [&] {
    QTcpSocket* s = endless.nextPendingConnection();
    QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
      s->readAll();
      s->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nConnection: close\r\n\r\n");
      for (int i = 1; i <= 8; ++i) QTimer::singleShot(i * 50, s, [s] { s->write(QByteArray(500, 'x')); });
    });
  });
  http->setTimeouts({5s, 20s});
  QElapsedTimer clock;
  clock.start();
  const OvHttpResponse cut = QCoro::waitFor(http->send(
      OvHttpRequest::get(QStringLiteral("http://127.0.0.1:%1/photo").arg(endless.serverPort()))
          .withBodyLimit(1000)));
  EXPECT_EQ(cut.error, "answer larger than 1000 bytes");
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_EQ(http->inFlight(), 0);
}

}  // namespace
