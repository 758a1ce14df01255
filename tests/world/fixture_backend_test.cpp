// The loopback fake and the fixture backend's folder of recorded answers.
#include <gtest/gtest.h>

#include <vector>
#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "core/http.h"
#include "fixture_folder.h"
#include "fixture_server.h"

using namespace std::chrono_literals;

namespace {

// Parsing runs with exceptions off, so a body that isn't JSON comes back as a discarded value, for
// which `is_array()` is false, instead of throwing.
nlohmann::json bodyOf(const OvHttpResponse& r) {
  return nlohmann::json::parse(r.body.toStdString(), nullptr, false);
}

// Five polls run against three entries: polls 1 to 3 take them in order, and polls 4 and 5 get the
// third again. Status and body belong to the same entry, so the 503 appears once, beside body "2".
TEST(FixtureServer, SequenceIsServedInTurnAndTheLastRepeats) {
  FixtureServer server;
  ASSERT_TRUE(server.listen());
  server.setSequence(
      "GET", "/poll",
      {FixtureResponse::json("1"), FixtureResponse::json("2", 503), FixtureResponse::json("3")});
  OvHttp http(server.baseUrl());
  QList<QByteArray> bodies;
  QList<int> statuses;
  for (int i = 0; i < 5; ++i) {
    const OvHttpResponse r = QCoro::waitFor(http.get("/poll"));
    bodies.append(r.body);
    statuses.append(r.status);
  }
  EXPECT_EQ(bodies, (QList<QByteArray>{"1", "2", "3", "3", "3"}));
  EXPECT_EQ(statuses, (QList<int>{200, 503, 200, 200, 200}));

  // A path without a route answers 404 but is still logged: it becomes the last request, while the
  // count for `/poll` stays at five.
  const OvHttpResponse missing = QCoro::waitFor(http.get("/nothing"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(server.requestsTo("/poll").size(), 5);
  EXPECT_EQ(server.requests().last().method, "GET");
}

TEST(FixtureServer, WithoutALogRequestsAreAnsweredAndSignalledButNotKept) {
  // The fixture-backend program reads no request back: it keeps none, bodies included.
  FixtureServer server;
  ASSERT_TRUE(server.listen());
  server.setResponse("POST", "/upload", FixtureResponse::json("{}", 201));
  QList<qsizetype> signalled;
  // The signal is counted apart from the server's log, so the sizes gathered here show which
  // requests were announced even while nothing is kept.
  QObject::connect(&server, &FixtureServer::requestReceived,
                   [&](const FixtureRequest& r) { signalled.append(r.body.size()); });
  OvHttp http(server.baseUrl());
  auto post = [&](const QString& path) {
    OvHttpRequest request = OvHttpRequest::post(path, {});
    request.body = QByteArray(1 << 20, 'x');
    return QCoro::waitFor(http.send(request)).status;
  };
  EXPECT_EQ(post("/upload"), 201);
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests()[0].body.size(), 1 << 20);

  // Switching the log off also drops what it already holds: the one upload kept above is gone
  // before another request arrives.
  server.setLogRequests(false);
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(post("/upload"), 201);
  EXPECT_EQ(post("/elsewhere"), 404);
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_TRUE(server.requestsTo("/upload").isEmpty());
  // One upload with the log on, one with it off and the unrouted 404 each signalled once, with the
  // full 1048576-byte body.
  EXPECT_EQ(signalled, (QList<qsizetype>{1 << 20, 1 << 20, 1 << 20}));
}

// Offsets on `now` count seconds and those on `today` count days. At +05:00 the fixed instant is
// 00:34 on 22 May, so `today+1` gives the 23rd. A `today` without a zone stays as written.
TEST(FixtureFolder, RelativeTimesAreFilledIn) {
  const QDateTime now = QDateTime::fromString("2024-05-21T19:34:12Z", Qt::ISODate);
  // 252 seconds are 4 min 12 s, which takes 19:34:12 back to 19:30:00. `$now` without braces is no
  // placeholder and passes through unchanged.
  EXPECT_EQ(
      fillRelativeTimes(R"({"a":"${now}","b":"${now-252}","c":"${now+3600}","d":"$now"})", now),
      R"({"a":"2024-05-21T19:34:12Z","b":"2024-05-21T19:30:00Z","c":"2024-05-21T20:34:12Z","d":"$now"})");
  // On a place's clock: an instant with its offset, and calendar dates there (19:34Z is
  // already tomorrow at +05:00).
  EXPECT_EQ(fillRelativeTimes(R"(["${now+60@-06:00}","${now@+05:30}","${today@-06:00}",)"
                              R"("${today+1@+05:00}","${today+1}"])",
                              now),
            R"(["2024-05-21T13:35:12-06:00","2024-05-22T01:04:12+05:30","2024-05-21",)"
            R"("2024-05-23","${today+1}"])");
}

TEST(FixtureFolder, FileNamesMapToRoutes) {
  QTemporaryDir dir;
  // The `ASSERT_TRUE` inside leaves only this lambda, so after a failed open the test carries on.
  // The file is closed as `f` goes out of scope, so its content is on disk before the folder is
  // loaded.
  const auto put = [&](const QString& name, const QByteArray& body) {
    QDir().mkpath(QFileInfo(dir.filePath(name)).path());
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(body);
  };
  put("weather.json", R"({"w":1})");
  // Only the last `.json` is dropped from the name, so this file answers
  // `/obsfield/manifest.json`.
  put("obsfield/manifest.json.json", R"({"m":1})");
  put("notifications/places.POST.json", R"({"id":7})");
  // The numbers before the extension order the answers of one route, `/alerts/at`, which then
  // behaves like a sequence: "[1]", then "[2]" from there on.
  put("alerts/at.1.json", "[1]");
  put("alerts/at.2.json", "[2]");
  put("alerts/README.md", "not served");
  put("noextension", "x");

  FixtureServer server;
  QStringList warnings;
  // Routes are counted, not files: five files are served, but the two `alerts/at` files share a
  // route, giving 4. The README is skipped silently, while the name without an extension earns a
  // warning.
  EXPECT_EQ(loadFixtureFolder(server, dir.path(), &warnings), 4);
  EXPECT_EQ(warnings, QStringList{"noextension: name fits no route"});
  ASSERT_TRUE(server.listen());
  OvHttp http(server.baseUrl());
  // The route matches on the path alone; the query doesn't keep it from being found.
  EXPECT_EQ(QCoro::waitFor(http.get("/weather", {{"lat", "35.0"}})).body, R"({"w":1})");
  EXPECT_EQ(QCoro::waitFor(http.get("/obsfield/manifest.json")).body, R"({"m":1})");
  EXPECT_EQ(QCoro::waitFor(http.send(OvHttpRequest::post("/notifications/places", {}))).body,
            R"({"id":7})");
  // The `.POST` file answers that method only, so a GET of the same path is a 404.
  EXPECT_EQ(QCoro::waitFor(http.get("/notifications/places")).status, 404);
  EXPECT_EQ(QCoro::waitFor(http.get("/alerts/at")).body, "[1]");
  EXPECT_EQ(QCoro::waitFor(http.get("/alerts/at")).body, "[2]");
  EXPECT_EQ(QCoro::waitFor(http.get("/alerts/at")).body, "[2]");
  // A folder that doesn't exist gives -1, distinct from a count of zero, and the warnings pointer
  // may be null.
  EXPECT_EQ(loadFixtureFolder(server, dir.filePath("missing"), nullptr), -1);
}

// The recorded scenario people start the app against: a new warning appears
// at the point on the poll after start-up (whose three requests the app makes
// as it starts see the same list), with times that are current.
TEST(FixtureFolder, RecordedAlertsGainAWarningAfterStartUp) {
  FixtureServer server;
  ASSERT_GT(
      loadFixtureFolder(server, QStringLiteral(ORVANTA_SOURCE_DIR) + "/tools/fixture-backend/data",
                        nullptr),
      0);
  ASSERT_TRUE(server.listen());
  OvHttp http(server.baseUrl());
  const OvHttpQuery point = {{"lat", "41.11"}, {"lon", "-95.2"}};
  std::vector<nlohmann::json> polls;
  for (int i = 0; i < 5; ++i)
    polls.push_back(bodyOf(QCoro::waitFor(http.get("/alerts/at", point))));
  const nlohmann::json& first = polls[0];
  // Index 3 is the fourth poll, the first one expected to carry the new warning. Both references
  // stay valid because `polls` no longer grows.
  const nlohmann::json& second = polls[3];
  ASSERT_TRUE(first.is_array() && second.is_array());
  // Times are filled in at each answer and may cross a second between polls: the lists are
  // compared by their alerts.
  const auto ids = [](const nlohmann::json& list) {
    // The ids keep the list's order, so the comparisons below also fail if alerts are merely
    // reordered.
    std::vector<nlohmann::json> out;
    for (const auto& alert : list) out.push_back(alert["id"]);
    return out;
  };
  EXPECT_EQ(ids(polls[1]), ids(first));
  EXPECT_EQ(ids(polls[2]), ids(first));
  EXPECT_EQ(second.size(), first.size() + 1);
  EXPECT_EQ(ids(polls[4]), ids(second));

  // The new warning is expected at the head of the list; the loop over `first` below confirms that
  // its id wasn't there before.
  const nlohmann::json& warning = second[0];
  EXPECT_EQ(warning["event"], "Tornado Warning");
  EXPECT_EQ(warning["phenomena"], "TO");
  EXPECT_EQ(warning["significance"], "W");
  EXPECT_EQ(warning["office"], "KOAX");
  EXPECT_TRUE(warning["id"].is_number_integer());
  for (const auto& alert : first) EXPECT_NE(alert["id"], warning["id"]);

  const QDateTime issued =
      QDateTime::fromString(QString::fromStdString(warning["issued_at"]), Qt::ISODate);
  const QDateTime ends =
      QDateTime::fromString(QString::fromStdString(warning["ends"]), Qt::ISODate);
  ASSERT_TRUE(issued.isValid() && ends.isValid());
  // The clock is read after the polls, so an issue time filled in from the server's clock is
  // already past. Fixed recorded times would fail the check on `ends` once that moment had gone
  // by.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  EXPECT_LT(issued, now);
  EXPECT_GT(ends, now);

  // The warning can be opened by its id.
  const OvHttpResponse byId =
      QCoro::waitFor(http.get("/alerts/" + QString::number(warning["id"].get<qint64>())));
  EXPECT_EQ(bodyOf(byId)["vtec_key"], "KOAX.TO.W.0076");
}

}  // namespace
