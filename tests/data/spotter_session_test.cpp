// OvSpotterSession over the loopback fake, a memory keychain, an INI file and a fake clock:
// filing and its fall-back to the outbox, the standing, the popularity order, the searches
// and the photo pick.
#include "data/spotter_session.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorosignal.h>

#include "core/instant.h"
#include "core/prefs.h"
#include "core/secure_store.h"
#include "data/auth.h"
#include "fixture_server.h"
#include "platform/file_selector.h"
#include "screens/spotter/outbox_screen.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/print.h"
#include "support/run_task.h"
#include "widgets/scopes.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const QString kReports = QStringLiteral("/spotter/reports");
const QString kMe = QStringLiteral("/spotter/me");
const QString kPopularity = QStringLiteral("/spotter/event-types/popularity");

// Tests set the server's answers, call make(), then drive `session`. The keychain, prefs, clock
// and server belong to the fixture and outlive each session, so a test that calls make() more than
// once must clear whatever the earlier session left in them.
class SpotterSessionTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so make() does not run against a server
  // that is not listening. The two answers serve the requests the session makes by itself, and a
  // test replaces them where they matter.
  void SetUp() override {
    ASSERT_TRUE(server.listen());
    server.setResponse(kPopularity, FixtureResponse::json(R"({"order":["hail"]})"));
    server.setResponse(kMe, FixtureResponse::json(R"({"can_submit":true})"));
  }

  // The account holds `token` (none: signed out) before the session is made; `flow`
  // answers its refreshes.
  void make(std::optional<QString> token = QStringLiteral("tok"),
            std::unique_ptr<OvAuthFlow> flow = ovAuthFlow()) {
    // Passing no token leaves the keychain as it is; it does not erase one. A test that goes from
    // signed in to signed out has to write std::nullopt to this key first, as the loops below do.
    if (token) ovRunTask(secure.write(OvAuth::kAccessTokenKey, *token));
    // This destroys the previous OvAuth while the previous session still exists and holds a
    // pointer to it. Whoever calls make() again must dispose the old session first.
    auth = std::make_unique<OvAuth>(&secure, std::move(flow), clock);
    ovRunTask(auth->load());
    OvSpotterSessionParts parts;
    parts.apiBase = server.baseUrl();
    parts.clock = &clock;
    parts.prefs = &prefs;
    // The picker reads `picked` and `pickFails` at each call, so a test can change them between
    // picks on one session. As a coroutine it delivers the throw through the awaited task, the way
    // a failing dialog would.
    parts.picker = [this]() -> QCoro::Task<std::optional<QString>> {
      if (pickFails) throw std::runtime_error("dialog gone");
      co_return picked;
    };
    session = std::make_unique<OvSpotterSession>(auth.get(), nullptr, false, std::move(parts));
    // Short limits keep the cases with a stalled answer brief; each of them has to run into a
    // timeout before the session reports an outcome.
    session->api().http().setTimeouts({2s, 300ms, 2s});
  }

  // The event lies 10 minutes before the fake clock's present, so the report is not in the future.
  // Tests that have two reports around at once must pass different keys, because the queue looks
  // reports up by submission key.
  OvSpotterDraft draft(const QString& key = QStringLiteral("k1")) {
    OvSpotterDraft d;
    d.eventType = OvEventType::hail;
    d.occurredAt = clock.now() - 10min;
    d.submissionKey = key;
    return d;
  }

  // A photo file of 1000 bytes; empty when it could not be written.
  QString photoFile() {
    QFile f(dir.filePath("hail.jpg"));
    if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(1000, 'x')) != 1000) return {};
    return f.fileName();
  }

  // The submission keys the store holds as sending, in order.
  QStringList heldKeys() const {
    QStringList keys;
    const auto text = prefs.getString(OvSpotterQueue::kSendingKey);
    if (!text) return keys;
    for (const json& row : json::parse(text->toStdString()))
      keys << QString::fromStdString(row.value("submission_key", std::string()));
    return keys;
  }

  // Waits until the background work the session started has settled.
  void waitIdle() {
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !session->loading() && !session->queue().busy(); }, 3000));
  }

  QTemporaryDir dir;
  OvFakeClock clock;
  FixtureServer server;
  OvMemorySecureStore secure;
  // Built from `dir`, which therefore has to be declared above it. The path is fixed for the whole
  // test, so every session made in one test shares this store.
  OvIniPrefs prefs{dir.filePath("prefs.ini")};
  // `auth` and `session` come after the clock, server, keychain and prefs they point to. Members
  // are destroyed in reverse order, so the session goes first, then the account, then the rest.
  std::unique_ptr<OvAuth> auth;
  std::unique_ptr<OvSpotterSession> session;
  std::optional<QString> picked;
  bool pickFails = false;
};

// Each case is a different reason why a report cannot go: no account, no answer in time, a server
// fault and a rejected token. All must end as queued and not refused, with one report waiting, and
// differ in the sentence and the recorded failure.
TEST_F(SpotterSessionTest, ReportsThatCannotGoAreQueuedWithTheirSentence) {
  struct Case {
    const char* name;
    bool signedIn;
    FixtureResponse answer;
    // Empty when nothing was sent: the signed out case makes no try, so there is no failure to
    // record, while the 401 case did ask the server and records signedOut. Both give the same
    // sentence.
    std::optional<OvSendFailure> recorded;
    QString message;
  };
  const QString notSignedIn = QStringLiteral(
      "You are not signed in. Your report is saved and will go as soon as you sign in.");
  const QList<Case> cases = {
      {"signed out", false, FixtureResponse::json("{}", 201), std::nullopt, notSignedIn},
      {"timed out", true, FixtureResponse::stalled(), OvSendFailure::offline,
       "No signal. Your report is saved and will send itself when you are back online."},
      {"503", true, FixtureResponse::json("", 503), OvSendFailure::serverError,
       "The server could not take it just now. Your report is saved in the outbox and will be "
       "sent again in a minute."},
      {"401", true, FixtureResponse::json("", 401), OvSendFailure::signedOut, notSignedIn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case's token and its waiting k1 are still in the shared stores. Left there, the
    // signed out case could find a token and the count of waiting reports would not start from
    // nothing.
    ovRunTask(secure.write(OvAuth::kAccessTokenKey, std::nullopt));
    prefs.remove(OvSpotterQueue::kOutboxKey);
    prefs.remove(OvSpotterQueue::kDeliveryKey);
    server.clearRequests();
    server.setResponse("POST", kReports, c.answer);
    make(c.signedIn ? std::optional<QString>("tok") : std::nullopt);
    const OvFileOutcome out = ovRunTask(session->file(draft()));
    EXPECT_TRUE(out.queued);
    EXPECT_FALSE(out.refused());
    EXPECT_FALSE(out.filed);
    EXPECT_EQ(out.photo, OvPhotoOutcome::none);
    EXPECT_EQ(out.message, c.message);
    ASSERT_EQ(session->queue().waiting().size(), 1u);
    EXPECT_EQ(session->queue().waiting()[0].submissionKey, "k1");
    EXPECT_EQ(session->queue().deliveryOf("k1").lastFailure, c.recorded);
    // The signed out case would be answered 201 if it asked, so a count of 0 shows that the
    // missing account stopped it before the network. The others count 1: the clock stands still,
    // so no second try falls due.
    EXPECT_EQ(server.requestsTo("POST", kReports).size(), c.signedIn ? 1 : 0);
    session->dispose();
  }
}

// The outbox cannot be written (a folder where its file goes): the report waits in memory
// only, and the sentence says so instead of calling it saved.
TEST_F(SpotterSessionTest, AReportTheOutboxCouldNotKeepIsNotCalledSaved) {
  const QString kept = QStringLiteral(
      "Your report could not be saved on this device. Keep Orvanta open until it sends.");
  const QString signIn = QStringLiteral(
      "Your report could not be saved on this device. Keep Orvanta open and sign in to send it.");
  struct Case {
    const char* name;
    bool signedIn;
    FixtureResponse answer;
    QString message;
  };
  const QList<Case> cases = {
      {"signed out", false, FixtureResponse::json("{}", 201), signIn},
      {"timed out", true, FixtureResponse::stalled(), kept},
      {"503", true, FixtureResponse::json("", 503), kept},
      {"401", true, FixtureResponse::json("", 401), signIn},
  };
  // With a directory at the INI file's own path, writing the file fails on any platform, without
  // touching permissions.
  ASSERT_TRUE(QDir().mkpath(prefs.path()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ovRunTask(secure.write(OvAuth::kAccessTokenKey, std::nullopt));
    server.setResponse("POST", kReports, c.answer);
    make(c.signedIn ? std::optional<QString>("tok") : std::nullopt);
    // Requests are not cleared between these cases, so each one compares with the count before it:
    // the timed out case goes from 0 to 1 and the 503 case from 1 to 2.
    const qsizetype before = server.requestsTo("POST", kReports).size();
    const OvFileOutcome out = ovRunTask(session->file(draft()));
    EXPECT_TRUE(out.queued);
    EXPECT_EQ(out.message, c.message);
    // The report still counts as queued, since it waits in memory. This flag is what tells that
    // state from a report the store really holds.
    EXPECT_FALSE(session->queue().outboxHeld());
    // A hold the store could not take does not stop the filing.
    EXPECT_EQ(server.requestsTo("POST", kReports).size(), before + (c.signedIn ? 1 : 0));
    session->dispose();
  }
}

// The loop covers the first try and the automatic second one for both statuses; the part after it
// covers a report that is filed while its photo meets the server fault. In both, a 404 has to be
// treated like a 500 and not as a refusal.
TEST_F(SpotterSessionTest, AServerFaultKeepsTheReportAndItsPhotoInTheOutbox) {
  const QString path = photoFile();
  ASSERT_FALSE(path.isEmpty());
  const QString saved = QStringLiteral(
      "The server could not take it just now. Your report is saved in the outbox and will be "
      "sent again in a minute.");
  // A missing endpoint answers 404 with a body that reads like a verdict; it is none.
  for (const int status : {404, 500}) {
    SCOPED_TRACE(status);
    prefs.remove(OvSpotterQueue::kOutboxKey);
    prefs.remove(OvSpotterQueue::kDeliveryKey);
    server.setResponse("POST", kReports,
                       FixtureResponse::json(R"({"detail":"Not Found"})", status));
    make();
    OvSpotterDraft d = draft();
    d.photoPath = path;
    const OvFileOutcome out = ovRunTask(session->file(d));
    EXPECT_TRUE(out.queued);
    EXPECT_FALSE(out.refused());
    EXPECT_EQ(out.message, saved);
    ASSERT_EQ(session->queue().waiting().size(), 1u);
    EXPECT_EQ(session->queue().waiting()[0].photoPath, path);
    // The background work must end before the clock moves, or the retry below could meet a queue
    // that is still busy with the first try.
    waitIdle();

    // The outbox tries again a minute later by itself, answered 404 again: still waiting.
    server.setResponse("POST", kReports, FixtureResponse::json(R"({"detail":"Not Found"})", 404));
    // One second past the minute the message promises, so the retry is due. Nothing else in the
    // test asks for it.
    clock.advance(61s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // The error count starts at 1 from the filing and reaches 2 with the retry. Waiting for
          // the queue to be idle as well makes sure the retry's outcome has been fully taken in
          // before the checks.
          return session->queue().deliveryOf("k1").serverErrors == 2 && !session->queue().busy();
        },
        3000));
    ASSERT_EQ(session->queue().waiting().size(), 1u);
    EXPECT_TRUE(session->queue().refusals().empty());
    EXPECT_EQ(session->queue().deliveryOf("k1").serverErrors, 2);
    EXPECT_EQ(session->queue().deliveryOf("k1").lastFailure, OvSendFailure::serverError);
    session->dispose();
  }

  // Filed, and the photo's endpoint answers 404: the server failed the photo.
  server.setResponse("POST", kReports, FixtureResponse::json(R"({"ref":"r-2"})", 201));
  server.setResponse("POST", "/spotter/reports/r-2/photos",
                     FixtureResponse::json(R"({"detail":"Not Found"})", 404));
  make();
  // The loop ended with k1 still waiting and the prefs were not cleared after it, so this report
  // gets a key of its own.
  OvSpotterDraft d = draft(QStringLiteral("k2"));
  d.photoPath = path;
  const OvFileOutcome out = ovRunTask(session->file(d));
  ASSERT_TRUE(out.filed);
  // A failed photo does not undo the filing. The extra flag marks the cause as the server's fault;
  // compare the 415 in PhotoOutcomesOfAFiledReport, which counts as the photo being refused.
  EXPECT_EQ(out.photo, OvPhotoOutcome::failed);
  EXPECT_TRUE(out.photoServerFault);
}

// From Send until the answer the report is held in the outbox's store, stamped with the time
// of the hold, and sent without it. A second outbox loaded from that store then (the next
// start after a quit or a crash) takes it in as waiting after one try without signal. The
// answer lets go of it: at once when filed (before the photo goes up) or refused, and once the
// outbox holds it when the server could not be reached; so it waits once, not twice.
TEST_F(SpotterSessionTest, AReportIsHeldInTheStoreUntilItsFilingIsAnswered) {
  const QString path = photoFile();
  ASSERT_FALSE(path.isEmpty());
  const QString photos = QStringLiteral("/spotter/reports/r-1/photos");
  struct Case {
    const char* name;
    FixtureResponse answer;
    bool photo;
    // How many reports the outbox must hold afterwards: 0 when the server gave a verdict, 1 when
    // it gave none. It also decides whether the outcome must say queued.
    size_t waiting;
  };
  const QList<Case> cases = {
      {"filed", FixtureResponse::json(R"({"ref":"r-1"})", 201), false, 0},
      {"filed with a photo", FixtureResponse::json(R"({"ref":"r-1"})", 201), true, 0},
      {"refused", FixtureResponse::json(R"({"detail":"Reports need a place."})", 422), false, 0},
      {"offline", FixtureResponse::stalled(), false, 1},
      {"server error", FixtureResponse::json("", 503), false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& key : prefs.keys()) prefs.remove(key);
    server.clearRequests();
    make();
    int filings = 0;
    // Three states: empty if no photo was sent, true if the report was still held when the photo
    // arrived, false if the hold was already gone. The check at the end tells all three apart.
    std::optional<bool> heldAtPhoto;
    // The responder runs while file() is still waiting for its answer, which is the one moment
    // when the hold can be seen in the store.
    server.setResponder([&](const FixtureRequest& r) -> std::optional<FixtureResponse> {
      if (r.method == "POST" && r.path == photos) {
        heldAtPhoto = prefs.contains(OvSpotterQueue::kSendingKey);
        return FixtureResponse::json(R"({"provenance":"upload"})", 201);
      }
      // Just the report's own POST gets past this line, so `filings` does not count the requests
      // the session makes in the background.
      if (r.method != "POST" || r.path != kReports) return std::nullopt;
      ++filings;
      EXPECT_FALSE(json::parse(r.body.toStdString()).contains("queued_at"));
      const auto text = prefs.getString(OvSpotterQueue::kSendingKey);
      EXPECT_TRUE(text);
      // The lambda returns a value, so ASSERT cannot be used here. Returning the case's answer
      // lets the filing finish after the failed check.
      if (!text) return c.answer;
      const json held = json::parse(text->toStdString());
      EXPECT_EQ(held.size(), 1u);
      const auto stored = OvSpotterDraft::fromStored(held.at(0));
      EXPECT_TRUE(stored && stored->submissionKey == "k1" && stored->queuedAt == clock.now());
      // While it is being sent the report is held but not waiting, so the running session does not
      // show it in the outbox or send it a second time from there.
      EXPECT_TRUE(session->queue().waiting().empty());

      // A copy of the store as a quit at this very moment would leave it. The second queue loads
      // from the copy, so taking the report in does not disturb the hold of the session that is
      // still sending.
      OvMemoryPrefs nextStart;
      for (const QString& key : prefs.keys()) nextStart.setString(key, *prefs.getString(key));
      OvSpotterQueue next(&session->api(), auth.get(), clock, &nextStart);
      ovRunTask(next.load());
      EXPECT_EQ(next.waiting().size(), 1u);
      const OvOutboxDelivery rec = next.deliveryOf("k1");
      // The interrupted send counts as one try that ended without signal, although its real answer
      // is not known. That is why the texts below speak of one try and of being offline.
      EXPECT_EQ(rec.attempts, 1);
      EXPECT_EQ(rec.lastFailure, OvSendFailure::offline);
      EXPECT_EQ(SpotterOutboxScreen::_attemptsText(rec), "Tried once. No signal on the last try.");
      EXPECT_EQ(ovOutboxStatus(rec, clock.now(), true).text,
                "It will send itself when you are back online.");
      next.dispose();
      return c.answer;
    });
    OvSpotterDraft d = draft();
    if (c.photo) d.photoPath = path;
    const OvFileOutcome out = ovRunTask(session->file(d));
    // The responder refers to `c`, `filings` and `heldAtPhoto`, which end with this round, so it
    // has to be removed before any later request could call it.
    server.setResponder({});
    EXPECT_EQ(filings, 1);
    EXPECT_FALSE(prefs.contains(OvSpotterQueue::kSendingKey));
    // With a photo the value must be false: the hold was gone before the upload began. Without one
    // it must be empty, which shows that no upload was made.
    EXPECT_EQ(heldAtPhoto, c.photo ? std::optional<bool>(false) : std::nullopt);
    EXPECT_EQ(out.queued, c.waiting == 1);
    ASSERT_EQ(session->queue().waiting().size(), c.waiting);
    if (c.waiting) {
      // One and not two: the hold and the failed filing describe the same try, so moving the
      // report to the outbox must not count it again.
      EXPECT_EQ(session->queue().deliveryOf("k1").attempts, 1);
    }
    waitIdle();
    session->dispose();
  }
}

// The seam: a token refresh that waits until the test answers it, with fresh tokens, a
// refusal (the sign-in ends) or a network failure (the sign-in stays).
class HeldRefreshFlow : public OvAuthFlow {
 public:
  enum class Answer { token, refused, offline };
  explicit HeldRefreshFlow(OvClock& clock) : _clock(clock) {}
  QCoro::Task<OvTokenSet> authorize() override {
    throw OvAuthException(QStringLiteral("no browser here"));
    // Not reached, but a co_return is what makes this function a coroutine. Without it the
    // exception would leave the call itself instead of arriving through the awaited task.
    co_return OvTokenSet{};
  }
  QCoro::Task<OvTokenSet> refresh(QString) override {
    // Set just before the wait. No event loop turn lies between the two, so once the test sees
    // `asked`, the coroutine is already listening to `gate` and the notification cannot be missed.
    asked = true;
    co_await qCoro(&gate, &OvNotifier::changed);
    // `answer` is read after the wait, so the test may choose it while the refresh is pending. The
    // second argument sets the refusal, which ends the sign-in, apart from the network failure,
    // which does not.
    if (answer == Answer::refused) throw OvAuthException(QStringLiteral("refused"), true);
    if (answer == Answer::offline) throw OvAuthException(QStringLiteral("no network"));
    // An expiry one hour ahead on the fake clock keeps the new token from being due for refresh
    // again during the same filing.
    co_return OvTokenSet{QStringLiteral("fresh"), QStringLiteral("R2"), _clock.now() + 1h, {}};
  }
  bool asked = false;
  Answer answer = Answer::token;
  OvNotifier gate;

 private:
  OvClock& _clock;
};

// Send with a token due for refresh: the report is in the store before the refresh goes
// out, so a quit during it loses nothing.
TEST_F(SpotterSessionTest, AReportIsHeldBeforeItsTokenIsRefreshed) {
  const QString notSignedIn = QStringLiteral(
      "You are not signed in. Your report is saved and will go as soon as you sign in.");
  struct Case {
    const char* name;
    HeldRefreshFlow::Answer answer;
    bool filed;
  };
  const QList<Case> cases = {
      {"a fresh token", HeldRefreshFlow::Answer::token, true},
      {"no token: the refresh refused", HeldRefreshFlow::Answer::refused, false},
      {"the refresh failed for want of the network", HeldRefreshFlow::Answer::offline, false},
  };
  server.setResponse("POST", kReports, FixtureResponse::json(R"({"ref":"r-1"})", 201));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& key : prefs.keys()) prefs.remove(key);
    server.clearRequests();
    // Written anew in each round, because the round before may have replaced these entries or
    // cleared them with the sign-in.
    ovRunTask(secure.write(OvAuth::kRefreshTokenKey, QStringLiteral("R1")));
    // The old token is still valid for 30 seconds, which is close enough to its end that filing
    // asks for a new one before sending.
    ovRunTask(secure.write(OvAuth::kExpiresAtKey, ovIso8601Utc(clock.now() + 30s)));
    auto flow = std::make_unique<HeldRefreshFlow>(clock);
    // The account takes ownership of the flow, so the test keeps a plain pointer to steer it. It
    // is good until the next make() replaces the account.
    HeldRefreshFlow* refresh = flow.get();
    make(QStringLiteral("old"), std::move(flow));
    // The task starts running at the call and is not awaited yet, so the test can look at the
    // store while the filing is stuck in the refresh.
    auto filing = session->file(draft());
    ASSERT_TRUE(QTest::qWaitFor([&] { return refresh->asked; }, 3000));
    EXPECT_EQ(heldKeys(), QStringList{"k1"});
    EXPECT_TRUE(session->queue().waiting().empty());
    // The answer must be set before the notification, since waking the coroutine makes it read the
    // value.
    refresh->answer = c.answer;
    refresh->gate.notifyListeners();
    const OvFileOutcome out = ovRunTask(std::move(filing));
    EXPECT_FALSE(prefs.contains(OvSpotterQueue::kSendingKey));
    EXPECT_EQ(bool(out.filed), c.filed);
    EXPECT_EQ(server.requestsTo("POST", kReports).size(), c.filed ? 1 : 0);
    if (c.filed) {
      EXPECT_EQ(server.requestsTo("POST", kReports).at(0).header("authorization"),
                "Bearer fresh");
    } else {
      // Both failed refreshes leave the filing without a usable token, so nothing is sent. They
      // give the same sentence, even though the network failure does not end the sign-in.
      EXPECT_TRUE(out.queued);
      EXPECT_EQ(out.message, notSignedIn);
      ASSERT_EQ(session->queue().waiting().size(), 1u);
      EXPECT_EQ(session->queue().waiting()[0].submissionKey, "k1");
    }
    waitIdle();
    session->dispose();
  }
}

// Two reports filed at once are each held, and each let go by its own answer.
TEST_F(SpotterSessionTest, TwoFilingsAtOnceHoldTheirOwnReports) {
  make();
  FixtureResponse slow = FixtureResponse::json(R"({"ref":"r-1"})", 201);
  // The delay keeps the first filing unanswered long enough for both reports to be seen in the
  // store together. With an immediate answer the first hold could be gone before the second
  // appeared.
  slow.delay = 150ms;
  server.setResponse("POST", kReports, slow);
  auto first = session->file(draft("k1"));
  auto second = session->file(draft("k2"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return heldKeys() == QStringList({"k1", "k2"});
      },
      3000))
      << heldKeys().join(',').toStdString();
  EXPECT_TRUE(ovRunTask(std::move(first)).filed);
  EXPECT_TRUE(ovRunTask(std::move(second)).filed);
  EXPECT_TRUE(heldKeys().isEmpty());
  // A stricter check than the one above: heldKeys() is also empty for a stored empty list, while
  // this demands that the key itself is removed.
  EXPECT_FALSE(prefs.contains(OvSpotterQueue::kSendingKey));
}

// A refusal is a verdict on the report, so sending it again would not help and nothing may wait in
// the outbox. The cases differ in the shape of the body: a message with a reason, a reason with
// problems, and a bare text.
TEST_F(SpotterSessionTest, RefusalsAreNotQueued) {
  make();
  server.setResponse(
      "POST", kReports,
      FixtureResponse::json(
          R"({"detail":{"message":"Your certification has lapsed.","reason":"certification_expired"}})",
          403));
  QSignalSpy changed(session.get(), &OvNotifier::changed);
  OvFileOutcome out = ovRunTask(session->file(draft()));
  EXPECT_TRUE(out.refused());
  EXPECT_FALSE(out.queued);
  EXPECT_EQ(out.reason, "certification_expired");
  EXPECT_EQ(out.message, "Your certification has lapsed.");
  EXPECT_FALSE(out.remarksRejected());
  EXPECT_TRUE(session->queue().waiting().empty());
  // The standing is reloaded in the background.
  EXPECT_TRUE(QTest::qWaitFor([&] { return session->standing() != nullptr; }, 3000));
  EXPECT_EQ(server.requestsTo(kMe).size(), 1);
  waitIdle();

  server.setResponse("POST", kReports,
                     FixtureResponse::json(R"({"detail":{"reason":"remarks_rejected","problems":[)"
                                           R"({"start":0,"end":4,"code":"profanity"}]}})",
                                           422));
  out = ovRunTask(session->file(draft()));
  EXPECT_TRUE(out.remarksRejected());
  ASSERT_EQ(out.problems.size(), 1u);
  EXPECT_EQ(out.problems[0].code, "profanity");
  // The body carries a reason and a list of problems but no message, so the outcome falls back to
  // a general sentence.
  EXPECT_EQ(out.message, "The server would not take that report.");
  EXPECT_EQ(server.requestsTo(kMe).size(), 1);  // no reload for other reasons
  EXPECT_TRUE(session->queue().waiting().empty());

  // A refusal in a bare phrase reads as a sentence; one in a sentence stays as it is.
  for (const auto& [body, sentence] : std::vector<std::pair<const char*, const char*>>{
           {R"({"detail":"occurred_at is in the future"})",
            "The server would not take that report: occurred_at is in the future."},
           {R"({"detail":"Reports need a place in the United States."})",
            "Reports need a place in the United States."}}) {
    server.setResponse("POST", kReports, FixtureResponse::json(body, 422));
    out = ovRunTask(session->file(draft()));
    EXPECT_TRUE(out.refused());
    EXPECT_EQ(out.message, sentence);
  }
  EXPECT_TRUE(session->queue().waiting().empty());
}

TEST_F(SpotterSessionTest, PhotoOutcomesOfAFiledReport) {
  const QString path = photoFile();
  ASSERT_FALSE(path.isEmpty());
  make();
  // The reference contains a space on purpose. It has to be encoded when it becomes part of the
  // photo's address, or the upload would not reach the path registered below.
  server.setResponse("POST", kReports, FixtureResponse::json(R"({"ref":"r 1"})", 201));
  const QString photos = QStringLiteral("/spotter/reports/r 1/photos");
  struct Case {
    FixtureResponse answer;
    OvPhotoOutcome photo;
  };
  const QList<Case> cases = {
      {FixtureResponse::json(R"({"provenance":"exif"})", 201), OvPhotoOutcome::attached},
      {FixtureResponse::stalled(), OvPhotoOutcome::failed},
      {FixtureResponse::json("", 415), OvPhotoOutcome::refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.photo));
    server.setResponse("POST", photos, c.answer);
    OvSpotterDraft d = draft();
    d.photoPath = path;
    const OvFileOutcome out = ovRunTask(session->file(d));
    ASSERT_TRUE(out.filed);
    EXPECT_EQ(out.filed->ref, "r 1");
    // A filed report carries no message even when its photo failed or was refused; `photo` alone
    // tells the caller about that.
    EXPECT_FALSE(out.message);
    EXPECT_FALSE(out.queued);
    EXPECT_FALSE(out.refused());
    EXPECT_EQ(out.photo, c.photo);
  }
  EXPECT_EQ(server.requestsTo(photos).size(), 3);  // none retried
  const OvFileOutcome plain = ovRunTask(session->file(draft()));
  EXPECT_EQ(plain.photo, OvPhotoOutcome::none);
  EXPECT_TRUE(session->queue().waiting().empty());
}

TEST_F(SpotterSessionTest, ConcurrentRefreshesShareOneRequest) {
  // The response is built in a lambda that is called on the spot, so that a delay can be set on
  // it. The 50 ms keep the first refresh pending while the second is called.
  server.setResponse(kMe, [] {
    FixtureResponse r = FixtureResponse::json(R"({"can_submit":false})");
    r.delay = 50ms;
    return r;
  }());
  make();
  // Before the first load the map offers filing; signed out it never does.
  EXPECT_TRUE(session->mayOffer());
  bool secondDone = false;
  // Not awaited: the task runs up to its request at the call, which is why loading() is true on
  // the next line. The wait further down lets it finish.
  auto first = session->refresh();
  EXPECT_TRUE(session->loading());
  ovRunTask(session->refresh());
  secondDone = true;
  EXPECT_TRUE(session->loading());  // the second returned at once
  EXPECT_TRUE(QTest::qWaitFor([&] { return !session->loading(); }, 3000));
  EXPECT_TRUE(secondDone);
  EXPECT_EQ(server.requestsTo(kMe).size(), 1);
  ASSERT_TRUE(session->standing());
  EXPECT_FALSE(session->mayOffer());

  // A failed reload keeps the last standing; a new one is a new record.
  const auto before = session->standing();
  server.setResponse(kMe, FixtureResponse::json("", 500));
  ovRunTask(session->refresh());
  EXPECT_EQ(session->standing(), before);
  server.setResponse(kMe, FixtureResponse::json(R"({"can_submit":true})"));
  ovRunTask(session->refresh());
  EXPECT_NE(session->standing(), before);
  EXPECT_TRUE(session->mayOffer());

  // Signing out forgets it.
  ovRunTask(auth->signOut());
  EXPECT_FALSE(session->standing());
  EXPECT_FALSE(session->mayOffer());
}

TEST_F(SpotterSessionTest, PopularityOrderSharesOneRequestAndBacksOff) {
  server.setResponse(kPopularity, FixtureResponse::json(R"({"order":[]})"));
  make();
  ovRunTask(session->loadTypeOrder());
  EXPECT_EQ(server.requestsTo(kPopularity).size(), 1);
  EXPECT_FALSE(session->typeOrder());
  // An empty order is treated as a failure and not as a result. The time of it, taken from the
  // fake clock, starts the pause before the next request.
  EXPECT_EQ(session->typeOrderFailedAt(), clock.now());

  server.setResponse(kPopularity, FixtureResponse::json(R"({"order":["hail","flood"]})"));
  // Five minutes after the failure the call makes no request. Another six bring it to eleven, past
  // the pause, and then the two overlapping calls add one request between them, so the total is 2
  // and not 3.
  clock.advance(5min);
  ovRunTask(session->loadTypeOrder());
  EXPECT_EQ(server.requestsTo(kPopularity).size(), 1);
  clock.advance(6min);
  auto a = session->loadTypeOrder();
  auto b = session->loadTypeOrder();
  ovRunTask(std::move(a));
  ovRunTask(std::move(b));
  EXPECT_EQ(server.requestsTo(kPopularity).size(), 2);
  ASSERT_TRUE(session->typeOrder());
  // The server named two types, yet the list has 24: the types it left out are added. Tornado
  // comes first although the server did not name it, and the server's hail and flood follow in
  // their order.
  ASSERT_EQ(session->typeOrder()->size(), 24u);
  EXPECT_EQ((*session->typeOrder())[0], OvEventType::tornado);
  EXPECT_EQ((*session->typeOrder())[1], OvEventType::hail);
  EXPECT_EQ((*session->typeOrder())[2], OvEventType::flood);
  // Kept once loaded, also across sign-outs.
  ovRunTask(auth->signOut());
  ovRunTask(session->loadTypeOrder());
  EXPECT_EQ(server.requestsTo(kPopularity).size(), 2);
  EXPECT_TRUE(session->typeOrder());
}

TEST_F(SpotterSessionTest, RefreshAsksForThePopularityOrderAndFlushesTheOutbox) {
  make();
  ovRunTask(session->refresh());
  // The order is loaded in the background, so it may still be missing when refresh() returns and
  // has to be waited for.
  EXPECT_TRUE(QTest::qWaitFor([&] { return session->typeOrder().has_value(); }, 3000));
  EXPECT_TRUE(session->queue().loaded());
}

TEST_F(SpotterSessionTest, SearchesNeedTheAccount) {
  make(std::nullopt);
  EXPECT_FALSE(session->mayOffer());
  const auto dir = ovRunTask(session->directory("ann"));
  // A missing account is not reported as a network failure: `unreachable` stays false, the value
  // is empty and the message asks for the sign-in. The check on the server below shows that
  // nothing was sent.
  EXPECT_FALSE(dir.unreachable);
  EXPECT_FALSE(dir.value);
  EXPECT_EQ(dir.message, "Sign in to search the directory.");
  const auto roster = ovRunTask(session->roster(12, "ann"));
  EXPECT_FALSE(roster.unreachable);
  EXPECT_EQ(roster.message, "Sign in to search the roster.");
  EXPECT_TRUE(server.requests().isEmpty());

  // Needed before the second make(), which replaces the account this session points to.
  session->dispose();
  make();
  server.setResponse("/spotter/directory", FixtureResponse::json(R"([{"user_id":4}])"));
  const auto found = ovRunTask(session->directory("ann"));
  ASSERT_TRUE(found.value);
  EXPECT_EQ(found.value->size(), 1u);
  ovRunTask(session->directory("bo"));  // the account hands its token out every time
  for (const FixtureRequest& r : server.requestsTo("/spotter/directory"))
    EXPECT_EQ(r.header("authorization"), "Bearer tok");
}

TEST_F(SpotterSessionTest, PickedPhotoTakesTheFilesTime) {
  make();
  const QString path = dir.filePath("pick.jpg");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("jpeg");
  }
  {
    // The time is set through a second, read-only handle after the first has closed. Set earlier,
    // it could be overwritten when the buffered bytes reach the disk.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
  }
  picked = path;
  auto photo = ovRunTask(session->pickSent());
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->path, path);
  EXPECT_EQ(photo->capturedAt, OvInstant(std::chrono::seconds(1700000000)));
  // A photo from the gallery has the file's time but is not a live capture, and it brings no
  // position.
  EXPECT_FALSE(photo->liveCapture);
  EXPECT_FALSE(photo->point);
  EXPECT_FALSE(photo->accuracyM);

  picked = dir.filePath("gone.jpg");  // unreadable time: now
  photo = ovRunTask(session->pickSent());
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->capturedAt, clock.now());

  picked.reset();  // cancelled
  EXPECT_FALSE(ovRunTask(session->pickSent()));

  // Set up before the failing pick so that it sees the log line. To the caller the exception looks
  // like a cancelled dialog, and the log is what tells the two apart.
  OvLogCapture log;
  pickFails = true;
  EXPECT_FALSE(ovRunTask(session->pickSent()));
  EXPECT_EQ(log.matching("spotter gallery pick failed: dialog gone").size(), 1);
}

// The system dialog opens in the user's pictures, wherever the user's folders file puts
// them, else at home; never in the program's working folder.
TEST(SpotterPhotoPick, TheDialogStartsInThePicturesElseAtHome) {
  // Stands in for the system dialog: it notes the folder it was asked to open in and answers at
  // once as if cancelled.
  struct Selector : OvFileSelector {
    QString startedIn;
    void openFile(const std::vector<OvFileTypeGroup>&, const QString& initialDirectory,
                  const QString&, std::function<void(std::optional<QString>)> done) override {
      startedIn = initialDirectory;
      done(std::nullopt);
    }
  };
  const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
  // Runs on every way out, including an ASSERT that returns early, so later tests get their
  // environment back. A null value means the variable was not set, and it is then removed instead
  // of being set to an empty text.
  const auto restore = qScopeGuard([&] {
    qputenv("HOME", home);
    if (config.isNull())
      qunsetenv("XDG_CONFIG_HOME");
    else
      qputenv("XDG_CONFIG_HOME", config);
  });
  // In the renamed case, for example, Photos is made under the home folder and the folders file
  // points to it, so the dialog must open in home + "/Photos". When the named folder does not
  // exist, `expected` is empty and the dialog must open in the home folder itself.
  const struct {
    const char* name;
    const char* folder;    // made under the home folder
    const char* userDirs;  // the user's folders file, or none
    const char* expected;  // under the home folder
  } cases[] = {
      {"no pictures folder", nullptr, nullptr, ""},
      {"Pictures", "Pictures", nullptr, "/Pictures"},
      {"renamed by the user", "Photos", "XDG_PICTURES_DIR=\"$HOME/Photos\"\n", "/Photos"},
      {"named but never made", nullptr, "XDG_PICTURES_DIR=\"$HOME/Photos\"\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    // The temporary folder may be reached through a symbolic link. The canonical form is used for
    // both the environment and the expected path, so that the comparison is between like
    // spellings.
    const QString at = QDir(dir.path()).canonicalPath();
    qputenv("HOME", at.toLocal8Bit());
    // Points the configuration into the temporary home too; otherwise the folders file of whoever
    // runs the test could decide the result.
    qputenv("XDG_CONFIG_HOME", (at + "/.config").toLocal8Bit());
    if (c.folder) {
      ASSERT_TRUE(QDir(at).mkpath(c.folder));
    }
    if (c.userDirs) {
      ASSERT_TRUE(QDir(at).mkpath(".config"));
      // `f` is local to this block, so the text is written out and the file closed before the
      // picker looks for it.
      QFile f(at + "/.config/user-dirs.dirs");
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.userDirs);
    }
    Selector selector;
    EXPECT_FALSE(ovRunTask(ovFileSelectorPicker(&selector)()));
    EXPECT_EQ(selector.startedIn, at + c.expected);
  }
}

TEST_F(SpotterSessionTest, WithoutADeviceThereIsNoFix) {
  make();
  // make() gives the session no device, and fix() must then come back with both fields empty
  // instead of throwing.
  const OvSpotterFix fix = ovRunTask(session->fix());
  EXPECT_FALSE(fix.point);
  EXPECT_FALSE(fix.accuracyM);
}

TEST_F(SpotterSessionTest, DisposedSessionStopsNotifying) {
  make();
  // The spy is attached before dispose(), so the count of 0 covers a signal from disposing as well
  // as one from the refresh. That refresh must still run to its end on a disposed session.
  QSignalSpy changed(session.get(), &OvNotifier::changed);
  session->dispose();
  ovRunTask(session->refresh());
  EXPECT_EQ(changed.count(), 0);
}

// The scope is provided on `holder` and found from its child, while `outside` has no such parent.
// There maybeOf() gives null and of() throws.
TEST(SpotterScope, FindsTheSessionAboveOrFailsWithAClearError) {
  OvMemorySecureStore secure;
  OvAuth auth(&secure, ovAuthFlow());
  OvSpotterSession session(&auth, nullptr, false);
  QWidget holder;
  auto* child = new QWidget(&holder);
  QWidget outside;
  OvSpotterScope::provide(&holder, &session);
  EXPECT_EQ(OvSpotterScope::maybeOf(child), &session);
  EXPECT_EQ(&OvSpotterScope::of(child), &session);
  EXPECT_EQ(OvSpotterScope::maybeOf(&outside), nullptr);
  // A plain try block instead of EXPECT_THROW, because the text of the error is checked too: it
  // has to name OvAppScopes so that a developer knows what to look for.
  try {
    OvSpotterScope::of(&outside);
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("OvAppScopes"), std::string::npos);
  }
}

}  // namespace
