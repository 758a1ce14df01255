// OvSpotterApi against the loopback fake: what each call sends, how it judges the answers,
// and how server errors, sign-outs and lost connections come back.
#include "data/spotter_api.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "fixture_server.h"
#include "support/print.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/run_task.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The parts of a multipart/form-data body by name (file parts carry their bytes).
struct FormPart {
  // The header value without its name but with all its parameters, so a test can look for the
  // filename in it.
  QByteArray disposition;
  QByteArray contentType;
  QByteArray body;
};

// Walks the body from delimiter to delimiter and files each part under its name. The map sorts its
// keys, so keys() is alphabetical whatever order was sent, and a repeated name keeps the last
// part. A request without a boundary gives an empty map.
QMap<QString, FormPart> formParts(const FixtureRequest& request) {
  QMap<QString, FormPart> out;
  const QByteArray type = request.header("content-type");
  const int at = type.indexOf("boundary=");
  if (at < 0) return out;
  // Takes the rest of the header after the 9 characters of "boundary=", so the boundary has to be
  // its last parameter. Quotes around it are stripped next, since they don't appear in the body.
  QByteArray boundary = type.mid(at + 9);
  if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
  const QByteArray delimiter = "--" + boundary;
  qsizetype pos = request.body.indexOf(delimiter);
  while (pos >= 0) {
    pos += delimiter.size();
    // Two dashes right after a delimiter mark the closing one, with no part behind it.
    if (request.body.mid(pos, 2) == "--") break;
    pos += 2;  // CRLF
    const qsizetype headEnd = request.body.indexOf("\r\n\r\n", pos);
    // The line break before a delimiter belongs to the delimiter and not to the content. Searching
    // for both together keeps two stray bytes out of the part, which matters for the byte-exact
    // photo comparison.
    const qsizetype next = request.body.indexOf("\r\n" + delimiter, headEnd);
    // A part without a blank line or a following delimiter ends the walk; the parts read so far
    // are still returned.
    if (headEnd < 0 || next < 0) break;
    FormPart part;
    // Splitting at the line feed leaves a carriage return that trimmed() removes. Only the
    // comparison is lower-cased, so values keep their case; 20 and 13 are the lengths of the two
    // header names with their colons.
    for (const QByteArray& line : request.body.mid(pos, headEnd - pos).split('\n')) {
      const QByteArray l = line.trimmed();
      if (l.toLower().startsWith("content-disposition:")) part.disposition = l.mid(20).trimmed();
      if (l.toLower().startsWith("content-type:")) part.contentType = l.mid(13).trimmed();
    }
    part.body = request.body.mid(headEnd + 4, next - headEnd - 4);
    // For `form-data; name="file"; filename="photo.jpg"` n is 11, the value starts at 17 and its
    // closing quote is at 21, so 21 - 11 - 6 gives the 4 characters of "file". The search text
    // also occurs inside filename=, so name has to come first.
    const int n = part.disposition.indexOf("name=\"");
    const QByteArray name =
        part.disposition.mid(n + 6, part.disposition.indexOf('"', n + 6) - n - 6);
    out.insert(QString::fromLatin1(name), part);
    // Steps over the line break so that pos is on the next delimiter, where the loop expects it.
    pos = next + 2;
  }
  return out;
}

// A draft without a photo, with fixed values the tests look for again: the filing test searches
// the sent body for "key-1", and the photo test uses the missing photo as a case of its own.
OvSpotterDraft draft() {
  OvSpotterDraft d;
  d.eventType = OvEventType::hail;
  d.occurredAt = OvInstant(std::chrono::seconds(1714564000));
  d.submissionKey = QStringLiteral("key-1");
  d.remarks = QStringLiteral("Quarter hail");
  return d;
}

class SpotterApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The assertion ends SetUp here if the server can't listen, before an api is built on its
    // address.
    ASSERT_TRUE(server.listen());
    // The extra slash checks that a base address ending in one still gives paths with a single
    // slash; the routes set below would not match otherwise.
    api = std::make_unique<OvSpotterApi>(server.baseUrl() + "/", clock);
  }
  // Needs at least one recorded request, because constLast() may not be called on an empty list.
  const FixtureRequest& last() const { return server.requests().constLast(); }

  // Members are destroyed in reverse order, so the api goes before the server and the clock it was
  // built with.
  OvFakeClock clock;
  FixtureServer server;
  std::unique_ptr<OvSpotterApi> api;
};

// Answers fall into two groups. 401, 404, 405, 408, 410, 429 and 503 come back as unreachable with
// a failure and no message, while 400, 409 and 422 are refusals with a text to show. A 201 that
// holds no object is a refusal too.
TEST_F(SpotterApiTest, FilingJudgesEachAnswer) {
  struct Case {
    const char* name;
    FixtureResponse response;
    bool unreachable;
    std::optional<OvSendFailure> failure;
    // The server's own text is used where there is one. A validation list gives its first message,
    // "bad lat", and not the "x" after it; an empty body gives the default text of the call.
    std::optional<QString> message;
    std::optional<QString> reason;
    // Counts only the problems that could be read. In the "remarks rejected" row there are four:
    // "x" has its start as text and "y" has none, and both lack a message, which leaves 2.
    qsizetype problems;
  };
  // Serves twice: as a table row for the failure kind, and at the end of the test for the waiting
  // time taken from its header.
  FixtureResponse throttled = FixtureResponse::json(R"({"detail":"slow down"})", 429);
  throttled.headers = {{"Retry-After", "120"}};
  const QList<Case> cases = {
      {"201 object",
       FixtureResponse::json(R"({"ref":"r-9","visibility":"org"})", 201),
       false,
       {},
       {},
       {},
       0},
      {"201 empty",
       FixtureResponse::json("", 201),
       false,
       {},
       QStringLiteral("The server would not take that report."),
       {},
       0},
      {"validation list",
       FixtureResponse::json(R"({"detail":[{"loc":["body"],"msg":"bad lat"},{"msg":"x"}]})", 422),
       false,
       {},
       QStringLiteral("bad lat"),
       {},
       0},
      {"remarks rejected",
       FixtureResponse::json(
           R"({"detail":{"message":"Those notes cannot be posted.","reason":"remarks_rejected",)"
           R"("problems":[{"code":"link","start":0,"end":4,"message":"m"},{"code":"x","start":"1","end":2},)"
           R"({"code":"y","end":3},{"code":"all_caps","start":5,"end":9,"message":"n"}]}})",
           400),
       false,
       {},
       QStringLiteral("Those notes cannot be posted."),
       QStringLiteral("remarks_rejected"),
       2},
      {"server error", FixtureResponse::json("", 503), true, OvSendFailure::serverError, {}, {}, 0},
      {"signed out",
       FixtureResponse::json(R"({"detail":"no"})", 401),
       true,
       OvSendFailure::signedOut,
       {},
       {},
       0},
      {"rate limited", throttled, true, OvSendFailure::serverError, {}, {}, 0},
      {"request time-out",
       FixtureResponse::json("", 408),
       true,
       OvSendFailure::serverError,
       {},
       {},
       0},
      // A missing or misrouted endpoint is the server's fault, whatever its body says.
      {"not found",
       FixtureResponse::json(R"({"detail":"Not Found"})", 404),
       true,
       OvSendFailure::serverError,
       {},
       {},
       0},
      {"method not allowed",
       FixtureResponse::json(R"({"detail":"Method Not Allowed"})", 405),
       true,
       OvSendFailure::serverError,
       {},
       {},
       0},
      {"gone", FixtureResponse::json("", 410), true, OvSendFailure::serverError, {}, {}, 0},
      {"conflict",
       FixtureResponse::json(R"({"detail":"Already filed."})", 409),
       false,
       {},
       QStringLiteral("Already filed."),
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.setResponse("POST", "/spotter/reports", c.response);
    const auto result = ovRunTask(api->file(draft(), QStringLiteral("tok-1")));
    EXPECT_EQ(result.unreachable, c.unreachable);
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(result.reason, c.reason);
    EXPECT_EQ(qsizetype(result.problems.size()), c.problems);
    // Checked for each row, since the request must be the same whatever the server then answers.
    EXPECT_EQ(last().header("authorization"), "Bearer tok-1");
    EXPECT_EQ(last().header("accept"), "application/json");
    EXPECT_EQ(last().header("content-type"), "application/json");
    EXPECT_EQ(json::parse(last().body.toStdString())["submission_key"], "key-1");
  }
  // The table ended on the 409, so the accepted answer is set again to look inside the receipt.
  server.setResponse("POST", "/spotter/reports",
                     FixtureResponse::json(R"({"ref":"r-9","visibility":"org"})", 201));
  const auto ok = ovRunTask(api->file(draft(), QStringLiteral("t")));
  ASSERT_TRUE(ok.value);
  EXPECT_EQ(ok.value->ref, "r-9");
  // Visibility "org" limits the report to an organisation, so it doesn't count as public.
  EXPECT_FALSE(ok.value->isPublic());

  server.setResponse("POST", "/spotter/reports", throttled);
  EXPECT_EQ(ovRunTask(api->file(draft(), QStringLiteral("t"))).retryAfter, 120s);
}

TEST_F(SpotterApiTest, FilingThatTimesOutIsOffline) {
  // Short limits make the stalled answer fail quickly instead of holding up the test run.
  api->http().setTimeouts({2s, 200ms, 2s});
  server.setResponse("POST", "/spotter/reports", FixtureResponse::stalled());
  const auto result = ovRunTask(api->file(draft(), QStringLiteral("t")));
  EXPECT_TRUE(result.unreachable);
  // A time-out on this side means no answer came, hence offline. A 408 in the table above is an
  // answer from the server, hence serverError.
  EXPECT_EQ(result.failure, OvSendFailure::offline);
}

TEST_F(SpotterApiTest, NothingAnsweringIsOfflineForEveryCall) {
  // Nothing is expected to listen on port 1 of the loopback address, so connections fail at once
  // without any outside network.
  OvSpotterApi gone(QStringLiteral("http://127.0.0.1:1"));
  // Has to exist before the calls, as their log lines are counted afterwards.
  OvLogCapture log;
  EXPECT_EQ(ovRunTask(gone.file(draft(), "t")).failure, OvSendFailure::offline);
  // A lost connection takes the form each result type has for it: a failure, a position kind,
  // false or an empty optional.
  EXPECT_EQ(ovRunTask(gone.sendPosition("t", 1, 2)).kind, OvPositionKind::unreachable);
  EXPECT_FALSE(ovRunTask(gone.clearPosition("t")));
  EXPECT_FALSE(ovRunTask(gone.standing("secret-token")).has_value());
  EXPECT_EQ(ovRunTask(gone.profile("t")).failure, OvSendFailure::offline);
  EXPECT_EQ(ovRunTask(gone.directory("a", "t")).failure, OvSendFailure::offline);
  EXPECT_FALSE(ovRunTask(gone.eventTypePopularity()).has_value());
  // The calls whose results carry no failure value each leave one log line with the cause.
  EXPECT_EQ(log.matching("spotter position failed: ").size(), 1);
  EXPECT_EQ(log.matching("spotter position clear failed: ").size(), 1);
  EXPECT_EQ(log.matching("spotter standing failed: ").size(), 1);
  EXPECT_EQ(log.matching("spotter type popularity failed: ").size(), 1);
  // The unusual token passed to standing() makes this search meaningful: an error text must not
  // carry the account's token into the log.
  EXPECT_TRUE(log.matching("secret-token").isEmpty());
}

TEST_F(SpotterApiTest, PositionOutcomes) {
  struct Case {
    int status;
    // An empty value means the header is not sent at all, which differs from sending one that
    // can't be read.
    QByteArray retryAfter;
    QByteArray body;
    // Only status 200 counts as sent. 201 and 204 are successes in HTTP terms but are refused
    // here, while 401 and 502 count as unreachable.
    OvPositionKind kind;
    // Set only for 429. Whole seconds are used as given, so "120" is 120 s; a date, "1.5" or a
    // missing header gives 30 s.
    std::optional<std::chrono::seconds> wait;
    std::optional<QString> reason;
  };
  const QList<Case> cases = {
      {200, {}, "{}", OvPositionKind::sent, {}, {}},
      {429, "120", "", OvPositionKind::throttled, 120s, {}},
      {429, "Wed, 21 Oct 2026 07:28:00 GMT", "", OvPositionKind::throttled, 30s, {}},
      {429, {}, "", OvPositionKind::throttled, 30s, {}},
      {429, "1.5", "", OvPositionKind::throttled, 30s, {}},
      {201, {}, "{}", OvPositionKind::refused, {}, {}},
      {204, {}, "", OvPositionKind::refused, {}, {}},
      {403,
       {},
       R"({"detail":{"reason":"certification_expired"}})",
       OvPositionKind::refused,
       {},
       QStringLiteral("certification_expired")},
      {401, {}, "", OvPositionKind::unreachable, {}, {}},
      {502, {}, "", OvPositionKind::unreachable, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    FixtureResponse r = FixtureResponse::json(c.body, c.status);
    // The name is in lower case here and capitalised in the filing test; both must be read, since
    // HTTP header names ignore case.
    if (!c.retryAfter.isEmpty()) r.headers = {{"retry-after", c.retryAfter}};
    server.setResponse("POST", "/spotter/position", r);
    const auto out = ovRunTask(api->sendPosition("t", 41.5, -88.25));
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_EQ(out.retryAfter, c.wait);
    EXPECT_EQ(out.reason, c.reason);
  }
  // Comparing parsed objects ignores member order but not extra members, so the body must hold the
  // two coordinates and nothing else.
  EXPECT_EQ(json::parse(last().body.toStdString()), json({{"lat", 41.5}, {"lon", -88.25}}));
  // Clearing accepts 204 as well as 200, unlike sending; a 404 is reported as not cleared.
  for (int status : {200, 204, 404}) {
    server.setResponse("DELETE", "/spotter/position", FixtureResponse::json("", status));
    EXPECT_EQ(ovRunTask(api->clearPosition("t")), status != 404);
  }
}

TEST_F(SpotterApiTest, AccountCalls) {
  // Directory: blanks send no "q"; a 401 is offline; a list keeps readable objects.
  server.setResponse("/spotter/directory",
                     FixtureResponse::json(R"([{"user_id":4,"handle":"a"},7,{"handle":"x"},)"
                                           R"({"user_id":"bad"},{"user_id":5}])"));
  auto dir = ovRunTask(api->directory(QStringLiteral("  \t "), "t"));
  EXPECT_TRUE(last().rawQuery.isEmpty());
  ASSERT_TRUE(dir.value);
  // Two of the five entries are readable: 7 is no object, one object has no user_id, and another
  // has it as text. The last needs no handle to be kept.
  ASSERT_EQ(dir.value->size(), 2u);
  EXPECT_EQ((*dir.value)[1].userId, 5);
  ovRunTask(api->directory(QStringLiteral(" ann b+c "), "t"));
  // The outer blanks are trimmed, but the inner one and the plus sign must survive encoding; an
  // unescaped plus in a query is commonly read as a space.
  EXPECT_EQ(last().queryValue("q"), "ann b+c");
  server.setResponse("/spotter/directory", FixtureResponse::json("", 401));
  // A 401 means offline here, whereas filing reports the same status as signedOut.
  EXPECT_EQ(ovRunTask(api->directory("a", "t")).failure, OvSendFailure::offline);
  server.setResponse("/spotter/directory", FixtureResponse::json("{}", 400));
  // The body has no detail, so the default text of this call is shown; the profile calls below
  // have their own.
  EXPECT_EQ(ovRunTask(api->directory("a", "t")).message,
            "The spotter directory could not be searched.");

  server.setResponse("/spotter/orgs/12/roster", FixtureResponse::json(R"([{"user_id":1}])"));
  auto roster = ovRunTask(api->roster(12, "", "t"));
  ASSERT_TRUE(roster.value);
  EXPECT_EQ(roster.value->size(), 1u);

  // Profile: 404 offline, 403 without a body refused with the default.
  server.setResponse("/spotter/profile", FixtureResponse::json("", 404));
  auto p = ovRunTask(api->profile("t"));
  EXPECT_TRUE(p.unreachable);
  EXPECT_EQ(p.failure, OvSendFailure::offline);
  server.setResponse("/spotter/profile", FixtureResponse::json("", 403));
  p = ovRunTask(api->profile("t"));
  EXPECT_FALSE(p.unreachable);
  EXPECT_EQ(p.message, "This account cannot have a spotter profile yet.");

  server.setResponse("PUT", "/spotter/profile", FixtureResponse::json("", 409));
  EXPECT_EQ(ovRunTask(api->saveProfile({}, "t")).message, "That could not be saved.");

  server.setResponse("POST", "/spotter/callsign/verify",
                     FixtureResponse::json(R"({"verified":true})"));
  // The callsign is trimmed and upper-cased before it is sent, as the request body below shows.
  auto v = ovRunTask(api->verifyCallsign(QStringLiteral("  kd9abc "), "t"));
  EXPECT_EQ(json::parse(last().body.toStdString()), json({{"callsign", "KD9ABC"}}));
  ASSERT_TRUE(v.value);
  EXPECT_EQ((*v.value)["verified"], true);

  server.setResponse("/spotter/me", FixtureResponse::json(R"({"can_submit":true})"));
  EXPECT_TRUE(ovRunTask(api->standing("t")).has_value());
  // A 200 whose body is a list and not an object gives no standing.
  server.setResponse("/spotter/me", FixtureResponse::json("[]"));
  EXPECT_FALSE(ovRunTask(api->standing("t")).has_value());
}

TEST_F(SpotterApiTest, PopularityKeepsTextsAndSendsNoAccount) {
  server.setResponse("/spotter/event-types/popularity",
                     FixtureResponse::json(R"({"order":["hail",3,"tornado",null]})"));
  // The 3 and the null are dropped and the remaining texts keep the server's order.
  EXPECT_EQ(ovRunTask(api->eventTypePopularity()), QStringList({"hail", "tornado"}));
  EXPECT_FALSE(last().hasHeader("authorization"));
  EXPECT_EQ(last().header("accept"), "application/json");
  // An "order" that isn't a list gives no value at all, so a caller can tell it from an empty
  // ranking.
  server.setResponse("/spotter/event-types/popularity", FixtureResponse::json(R"({"order":{}})"));
  EXPECT_FALSE(ovRunTask(api->eventTypePopularity()).has_value());
}

TEST_F(SpotterApiTest, PhotoUpload) {
  QTemporaryDir dir;
  const QString path = dir.filePath("IMG 1.jpg");
  QByteArray bytes(300'000, '\0');
  // 7 and 256 share no factor, so each byte value occurs, zero and line breaks included, and a
  // text conversion on the way would show. Neighbouring bytes always differ by 7 modulo 256, so
  // the data can't contain a line break followed by a delimiter that would mislead formParts.
  for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
  {
    // The inner scope closes the file, which flushes the bytes to disk before the upload reads
    // them.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  OvSpotterDraft d = draft();
  d.photoPath = path;
  d.photoLiveCapture = true;
  d.photoCapturedAt = OvInstant(std::chrono::seconds(1714564000));
  d.photoPoint = LatLng{41.25, -88.5};
  d.photoHeadingDeg = -90;

  // A reference with slashes, dots and a question mark must stay one path segment. Unescaped, it
  // would reach another path and turn "x" into a query.
  const QString ref = QStringLiteral("a/../b?x");
  server.setResponse("POST", "/spotter/reports/a/../b?x/photos",
                     FixtureResponse::json(R"({"provenance":"exif"})", 201));
  auto result = ovRunTask(api->attachPhoto(d, ref, "tok"));
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(last().rawPath, "/spotter/reports/a%2F..%2Fb%3Fx/photos");
  EXPECT_TRUE(last().rawQuery.isEmpty());
  EXPECT_EQ(result.value, "exif");
  EXPECT_EQ(last().header("authorization"), "Bearer tok");
  EXPECT_TRUE(last().header("content-type").startsWith("multipart/form-data"));
  const auto parts = formParts(last());
  EXPECT_EQ(parts.keys(), QStringList({"capture_heading_deg", "capture_lat", "capture_lon",
                                       "captured_at", "file", "live_capture"}));
  EXPECT_EQ(parts["file"].body, bytes);
  // The fixed name is sent in place of the local "IMG 1.jpg".
  EXPECT_TRUE(parts["file"].disposition.contains("filename=\"photo.jpg\""));
  EXPECT_EQ(parts["file"].contentType, "image/jpeg");
  EXPECT_EQ(parts["live_capture"].body, "true");
  // The 1714564000 seconds of the draft as UTC text with milliseconds.
  EXPECT_EQ(parts["captured_at"].body, "2024-05-01T11:46:40.000Z");
  EXPECT_EQ(parts["capture_lat"].body, "41.25");
  // Headings are brought into the range of a full circle: -90 becomes 270.
  EXPECT_EQ(parts["capture_heading_deg"].body, "270");

  // A picked photo sends no heading; an answer without provenance is "unknown".
  d.photoLiveCapture = false;
  // Without a point both coordinate fields are left out. The heading is still -90 in the draft but
  // is not sent once the photo isn't a live capture, so three fields remain.
  d.photoPoint.reset();
  server.setResponse("POST", "/spotter/reports/r1/photos", FixtureResponse::json("{}", 200));
  result = ovRunTask(api->attachPhoto(d, "r1", "tok"));
  EXPECT_EQ(result.value, "unknown");
  EXPECT_EQ(formParts(last()).keys(), QStringList({"captured_at", "file", "live_capture"}));

  server.setResponse("POST", "/spotter/reports/r1/photos", FixtureResponse::json("", 413));
  EXPECT_EQ(ovRunTask(api->attachPhoto(d, "r1", "tok")).message,
            "That photo could not be attached.");
  // As with filing, these statuses are the server's fault, and the "Not Found" text in the body
  // must not be shown as a refusal.
  for (int status : {500, 404, 405, 410}) {
    server.setResponse("POST", "/spotter/reports/r1/photos",
                       FixtureResponse::json(R"({"detail":"Not Found"})", status));
    const auto fault = ovRunTask(api->attachPhoto(d, "r1", "tok"));
    EXPECT_TRUE(fault.unreachable) << status;
    EXPECT_EQ(fault.failure, OvSendFailure::serverError) << status;
  }

  // Refused here, nothing sent: an empty ref, no photo, a photo gone from the disk.
  server.clearRequests();
  OvLogCapture log;
  EXPECT_EQ(ovRunTask(api->attachPhoto(d, "", "tok")).message, "That photo could not be attached.");
  EXPECT_EQ(log.matching("spotter photo not sent").size(), 1);
  OvSpotterDraft none = draft();
  EXPECT_EQ(ovRunTask(api->attachPhoto(none, "r1", "tok")).message, "No photo to send.");
  // The draft still holds the path, so the missing file is noticed only when the upload tries to
  // use it.
  ASSERT_TRUE(QFile::remove(path));
  EXPECT_EQ(ovRunTask(api->attachPhoto(d, "r1", "tok")).message,
            "That photo is no longer on this device.");
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST(SpotterResultTest, DerivedValuesAndReaders) {
  EXPECT_TRUE(ovIsCertificationReason(QStringLiteral("certification_required")));
  EXPECT_TRUE(ovIsCertificationReason(QStringLiteral("certification_expired")));
  EXPECT_FALSE(ovIsCertificationReason(QStringLiteral("training_required")));
  EXPECT_FALSE(ovIsCertificationReason(std::nullopt));
  // A refusal's reason decides which follow-up applies: training and certification are separate,
  // and one must not be taken for the other.
  auto r = OvSpotterResult<int>::refused("m", QStringLiteral("training_required"));
  EXPECT_TRUE(r.trainingRequired());
  EXPECT_FALSE(r.certificationRefused());
  EXPECT_EQ(OvSpotterResult<int>::unreachableBy().failure, OvSendFailure::offline);

  // The reader accepts a message nested inside detail. An empty list, a list without objects or a
  // body that isn't an object gives no text, which is what lets each call fall back to its
  // default.
  EXPECT_EQ(OvSpotterApi::_detail(json::parse(R"({"detail":{"message":"m"}})")), "m");
  EXPECT_FALSE(OvSpotterApi::_detail(json::parse(R"({"detail":[]})")));
  EXPECT_FALSE(OvSpotterApi::_detail(json::parse(R"({"detail":[7]})")));
  EXPECT_FALSE(OvSpotterApi::_detail(json::parse(R"(["detail"])")));
  // A reason that isn't text is ignored, not converted.
  EXPECT_FALSE(OvSpotterApi::_reason(json::parse(R"({"detail":{"reason":3}})")));
  // A segment of just two dots would be resolved as a step up the path, so its dots are escaped as
  // well. Inside a longer reference, as in the upload test, they stay as they are.
  EXPECT_EQ(OvSpotterApi::_photoPath(".."), "/spotter/reports/%2E%2E/photos");
}

}  // namespace
