// OvSpotterQueue over the loopback fake, an INI file and a fake clock: back-off, passes,
// the lock, expiry, what is stored, and stored values that cannot be read.
#include "data/spotter_queue.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/prefs.h"
#include "core/secure_store.h"
#include "data/auth.h"
#include "fixture_server.h"
#include "support/print.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/run_task.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const QString kReports = QStringLiteral("/spotter/reports");

// The ref returned here becomes part of the photo upload path. Passing an empty string gives an
// accepted report that has no such path.
FixtureResponse filed(const char* ref = "r1") {
  return FixtureResponse::json(QByteArray(R"({"ref":")") + ref + R"("})", 201);
}

// Retry timers run on the fake clock while requests use real sockets. A test therefore advances
// the clock to make a pass due and then spins the event loop until the pass has ended.
class SpotterQueueTest : public ::testing::Test {
 protected:
  // The server listens before its base URL is read, and the token is written before auth loads it.
  // The queue is left without load(), so tests of stored data can fill prefs first.
  void SetUp() override {
    ASSERT_TRUE(server.listen());
    ovRunTask(secure.write(OvAuth::kAccessTokenKey, QStringLiteral("tok")));
    auth = std::make_unique<OvAuth>(&secure, ovAuthFlow(), clock);
    ovRunTask(auth->load());
    api = std::make_unique<OvSpotterApi>(server.baseUrl(), clock);
    // With these limits a stalled answer ends quickly, and the queue records the try as offline.
    api->http().setTimeouts({2s, 300ms, 2s});
    prefs = std::make_unique<OvIniPrefs>(dir.filePath("prefs.ini"));
    queue = make();
  }

  // Builds another queue over the same API client, auth and prefs, which is how a test plays a
  // restart. The new queue stays empty until load() is called.
  std::unique_ptr<OvSpotterQueue> make() {
    return std::make_unique<OvSpotterQueue>(api.get(), auth.get(), clock, prefs.get());
  }

  // The key is what tests use to address a report later. Without queuedAt the draft has no age, so
  // the day limit at load does not apply to it.
  OvSpotterDraft draft(const QString& key, std::optional<OvInstant> queuedAt = std::nullopt) {
    OvSpotterDraft d;
    d.eventType = OvEventType::hail;
    d.occurredAt = clock.now() - 10min;
    d.submissionKey = key;
    d.queuedAt = queuedAt;
    return d;
  }

  // Produces the stored text directly, without going through add(), so that a test can place
  // reports of a chosen age in prefs before load().
  QString storedRows(const std::vector<OvSpotterDraft>& drafts) {
    json list = json::array();
    for (const auto& d : drafts) list.push_back(json(d.toStored()));
    return QString::fromStdString(list.dump());
  }

  // Counts tries, including refused and stalled ones, not accepted reports. Photo uploads go to
  // another path and are left out.
  int posts() const { return int(server.requestsTo("POST", kReports).size()); }

  // Waits for a pass started by the retry timer to end.
  void waitIdle(int postsBefore) {
    // Both conditions are needed: right after the clock step the queue may not be busy yet, so
    // idleness alone could be seen before the pass has sent anything.
    EXPECT_TRUE(QTest::qWaitFor([&] { return posts() > postsBefore && !queue->busy(); }, 3000));
  }

  // The queue is declared last and so destroyed first, while the API client, auth, prefs and clock
  // it was built on still exist.
  QTemporaryDir dir;
  OvFakeClock clock;
  FixtureServer server;
  OvMemorySecureStore secure;
  std::unique_ptr<OvAuth> auth;
  std::unique_ptr<OvSpotterApi> api;
  std::unique_ptr<OvIniPrefs> prefs;
  std::unique_ptr<OvSpotterQueue> queue;
};

TEST_F(SpotterQueueTest, ServerErrorsBackOffThenStop) {
  server.setResponse("POST", kReports, FixtureResponse::json("", 503));
  // Adding a report with a failure records the filing that has already failed. It starts with one
  // attempt and one server error, and so with the first delay of 60 s.
  ovRunTask(queue->add(draft("a"), OvSendFailure::serverError));
  const QList<std::chrono::seconds> delays = {60s, 300s, 900s, 1800s, 3600s};
  for (int i = 0; i < delays.size(); ++i) {
    SCOPED_TRACE(i);
    // Read anew in each round, because the pass at the end of the previous round has replaced the
    // record.
    const OvOutboxDelivery rec = queue->deliveryOf("a");
    EXPECT_EQ(rec.serverErrors, i + 1);
    ASSERT_TRUE(rec.nextTryAt);
    EXPECT_EQ(*rec.nextTryAt - *rec.lastTriedAt, delays[i]);
    EXPECT_EQ(queue->retryAt(), rec.nextTryAt);
    const int before = posts();
    // Stops one second short of the due time to show that the delay is not cut short; the
    // remaining second then starts the pass.
    clock.advance(delays[i] - 1s);
    EXPECT_EQ(posts(), before);
    clock.advance(1s);
    waitIdle(before);
  }
  const OvOutboxDelivery rec = queue->deliveryOf("a");
  // One failure from add() plus five timed tries. The five delays are used up, so the sixth
  // failure gets no next time and the report counts as stuck.
  EXPECT_EQ(rec.serverErrors, 6);
  EXPECT_EQ(rec.attempts, 6);
  EXPECT_FALSE(rec.nextTryAt);
  EXPECT_FALSE(queue->retryAt());
  EXPECT_EQ(clock.activeTimerCount(), 0);
  ASSERT_EQ(queue->stuck().size(), 1u);
  ASSERT_EQ(queue->unnoticedStuck().size(), 1u);
  EXPECT_EQ(ovRunTask(queue->flush()), 0);  // the stuck report is not retried by itself

  // Noticing takes the report off the unnoticed list only; it stays stuck and stays in the queue.
  ovRunTask(queue->markStuckNoticed("a"));
  EXPECT_TRUE(queue->unnoticedStuck().empty());
  EXPECT_EQ(queue->stuck().size(), 1u);
  // Send now ignores the limit; a further server error only raises the count.
  EXPECT_EQ(ovRunTask(queue->sendNow("a")), OvOutboxSend::serverError);
  EXPECT_EQ(queue->deliveryOf("a").serverErrors, 7);
  // A further failure keeps the noticed mark, so the report does not turn up again among the
  // unnoticed ones.
  EXPECT_TRUE(queue->deliveryOf("a").noticed);
}

TEST_F(SpotterQueueTest, OfflineAfterServerErrorsClearsTheRetry) {
  server.setResponse("POST", kReports, FixtureResponse::json("", 503));
  ovRunTask(queue->add(draft("a"), OvSendFailure::serverError));
  // Runs the first timed retry, which also gets a 503 and raises the server errors from 1 to 2.
  clock.advance(60s);
  waitIdle(0);
  ASSERT_EQ(queue->deliveryOf("a").serverErrors, 2);
  server.setResponse("POST", kReports, FixtureResponse::stalled());
  EXPECT_EQ(ovRunTask(queue->sendNow("a")), OvOutboxSend::offline);
  const auto rec = queue->deliveryOf("a");
  // Going offline counts as an attempt, the third after add() and the timed retry, but leaves the
  // number of server errors alone.
  EXPECT_EQ(rec.serverErrors, 2);
  EXPECT_EQ(rec.attempts, 3);
  EXPECT_EQ(rec.lastFailure, OvSendFailure::offline);
  EXPECT_FALSE(rec.nextTryAt);
  // No server-error schedule any more: the timer of offline failures.
  EXPECT_EQ(queue->retryAt(), *rec.lastTriedAt + spotterOfflineRetry);
  server.setResponse("POST", kReports, filed());
  // The clock has not moved since the offline try: the one-minute wait governs the timer, while an
  // explicit flush() takes the report right away.
  EXPECT_EQ(ovRunTask(queue->flush()), 1);  // due at the next flush
  EXPECT_TRUE(queue->waiting().empty());
}

// Two reports saved offline 20 s apart, the service unreachable, then answering: no try at
// once, one pass a minute after the latest offline try, and another a minute after that
// pass's own offline try, which sends both. Every try is recorded; no retry time is stored.
TEST_F(SpotterQueueTest, AnOfflineFailureIsTriedAgainAMinuteAfterTheLatestTry) {
  server.setResponse("POST", kReports, FixtureResponse::stalled());
  ovRunTask(queue->add(draft("a"), OvSendFailure::offline));
  clock.advance(20s);
  ovRunTask(queue->add(draft("b"), OvSendFailure::offline));
  const OvInstant latest = clock.now();
  // The first report alone would be due 60 s after its own failure. Counting from the second one,
  // 20 s later, puts the shared pass 80 s after the first failure.
  EXPECT_EQ(queue->retryAt(), latest + 60s);
  // One timer serves the whole queue, however many reports wait.
  EXPECT_EQ(clock.activeTimerCount(), 1);
  clock.advance(60s - 1ms);
  // Real time, not fake: a pass started too early would need the event loop to reach the server,
  // and without this wait the check could miss it.
  QTest::qWait(50);
  EXPECT_EQ(posts(), 0);

  clock.advance(1ms);  // still unreachable: the pass stops at the first report
  ASSERT_TRUE(QTest::qWaitFor([&] { return posts() == 1 && !queue->busy(); }, 5000));
  const OvInstant tried = clock.now();
  EXPECT_EQ(queue->deliveryOf("a").attempts, 2);
  EXPECT_EQ(queue->deliveryOf("a").lastTriedAt, tried);
  // The pass ended at the first report, so the second was not tried and keeps its old record.
  EXPECT_EQ(queue->deliveryOf("b").attempts, 1);
  EXPECT_EQ(queue->deliveryOf("b").lastTriedAt, latest);
  EXPECT_EQ(queue->retryAt(), tried + 60s);
  const json stored = json::parse(prefs->getString(OvSpotterQueue::kDeliveryKey)->toStdString());
  for (const char* key : {"a", "b"}) {
    EXPECT_TRUE(stored[key]["next_try_at"].is_null()) << key;
    EXPECT_EQ(stored[key]["last_failure"], "offline") << key;
  }

  server.setResponse("POST", kReports, filed());
  clock.advance(60s);
  ASSERT_TRUE(QTest::qWaitFor([&] { return queue->waiting().empty() && !queue->busy(); }, 5000));
  // One stalled try of the first report, then one accepted try for each of the two.
  EXPECT_EQ(posts(), 3);
  EXPECT_FALSE(queue->retryAt());
  EXPECT_EQ(clock.activeTimerCount(), 0);
  EXPECT_FALSE(prefs->contains(OvSpotterQueue::kOutboxKey));
}

// A timed flush without an access token sends nothing and waits another minute; with the
// token back, the next one sends. Reports that last failed signed out, or that stopped
// retrying, arm no timer; an offline one behind a report due after a server error does not
// make the timer fire over and over when the pass stops before it.
TEST_F(SpotterQueueTest, TheOfflineTimerWithoutATokenAndWithoutOfflineReports) {
  ovRunTask(queue->add(draft("a"), OvSendFailure::offline));
  const OvInstant failedAt = clock.now();
  ovRunTask(auth->signOut());
  clock.advance(60s);
  QTest::qWait(50);
  EXPECT_EQ(posts(), 0);
  // The timer fired at 60 s, found no token and was armed for another 60 s. The attempt count
  // stays at 1 because nothing was tried.
  EXPECT_EQ(queue->retryAt(), failedAt + 120s);
  EXPECT_EQ(queue->deliveryOf("a").attempts, 1);

  ovRunTask(secure.write(OvAuth::kAccessTokenKey, QStringLiteral("tok")));
  // Writing the token to the store is not enough; auth has to load it before the next timed flush
  // can use it.
  ovRunTask(auth->load());
  server.setResponse("POST", kReports, filed());
  clock.advance(60s);
  ASSERT_TRUE(QTest::qWaitFor([&] { return queue->waiting().empty() && !queue->busy(); }, 5000));
  EXPECT_EQ(posts(), 1);
  EXPECT_FALSE(queue->retryAt());

  // Signed out, and one that stopped retrying after its last try went offline: no timer.
  ovRunTask(queue->add(draft("s1"), OvSendFailure::signedOut));
  ovRunTask(queue->add(draft("s2"), OvSendFailure::signedOut));
  server.setResponse("POST", kReports, FixtureResponse::json("", 503));
  ovRunTask(queue->add(draft("stuck"), OvSendFailure::serverError));
  // Together with the failure recorded by add() this makes six server errors, one more than there
  // are delays, so the report is stuck.
  for (int i = 0; i < 5; ++i) ovRunTask(queue->sendNow("stuck"));
  server.setResponse("POST", kReports, FixtureResponse::stalled());
  EXPECT_EQ(ovRunTask(queue->sendNow("stuck")), OvOutboxSend::offline);
  // The offline try that came last does not undo this, so the report arms neither the server-error
  // schedule nor the offline timer.
  ASSERT_TRUE(queue->deliveryOf("stuck").stuck());
  EXPECT_FALSE(queue->retryAt());
  EXPECT_EQ(clock.activeTimerCount(), 0);

  // An offline report first, one due after a server error behind it: the pass that stops at
  // the first leaves the second's time behind it, which waits for the next round.
  for (const char* key : {"s1", "s2", "stuck"}) ovRunTask(queue->discard(key));
  ovRunTask(queue->add(draft("offline"), OvSendFailure::offline));
  ovRunTask(queue->add(draft("server"), OvSendFailure::serverError));
  // Both reports fall due at the same moment: the offline wait and the first server-error delay
  // are 60 s each.
  const OvInstant due = clock.now() + 60s;
  EXPECT_EQ(queue->retryAt(), due);
  const int before = posts();
  clock.advance(60s);
  ASSERT_TRUE(QTest::qWaitFor([&] { return posts() == before + 1 && !queue->busy(); }, 5000));
  QTest::qWait(50);
  EXPECT_EQ(posts(), before + 1);
  // The second report's own time has now passed without a try. If that past time set the timer, it
  // would fire at once, again and again; the next round follows the new offline try instead.
  EXPECT_EQ(queue->retryAt(), due + 60s);
  EXPECT_EQ(queue->deliveryOf("server").attempts, 1);
}

TEST_F(SpotterQueueTest, PassStopsWhenOfflineAndGoesOnAfterARefusal) {
  // Added without a failure, these reports have no delay to wait out and are due at the first
  // flush.
  for (const char* k : {"a", "b", "c"}) ovRunTask(queue->add(draft(k)));
  server.setSequence("POST", kReports, {FixtureResponse::stalled(), filed()});
  EXPECT_EQ(ovRunTask(queue->flush()), 0);
  // One POST for three reports: the stalled try ends the pass, because the others would meet the
  // same dead connection.
  EXPECT_EQ(posts(), 1);
  EXPECT_EQ(queue->waiting().size(), 3u);

  server.clearRequests();
  server.setSequence("POST", kReports,
                     {FixtureResponse::json(
                          R"({"detail":{"message":"No.","reason":"certification_expired"}})", 403),
                      filed()});
  // The first report is refused, and the other two are sent. The sequence holds one accepted
  // answer, and its last entry goes on serving later requests.
  EXPECT_EQ(ovRunTask(queue->flush()), 2);
  EXPECT_TRUE(queue->waiting().empty());
  ASSERT_EQ(queue->refusals().size(), 1u);
  EXPECT_EQ(queue->refusals()[0].draft.submissionKey, "a");
  EXPECT_EQ(queue->refusals()[0].message, "No.");
  EXPECT_EQ(queue->refusals()[0].reason, "certification_expired");
  EXPECT_EQ(queue->unseenRefusals().size(), 1u);
  // Seen and dismissed are separate steps: the first takes the refusal off the unseen list, the
  // second deletes it.
  ovRunTask(queue->markRefusalSeen("a"));
  EXPECT_TRUE(queue->unseenRefusals().empty());
  ovRunTask(queue->dismissRefusal("a"));
  EXPECT_TRUE(queue->refusals().empty());
  // With every list empty nothing is left in the store.
  for (const char* key :
       {OvSpotterQueue::kOutboxKey, OvSpotterQueue::kRefusedKey, OvSpotterQueue::kDeliveryKey})
    EXPECT_FALSE(prefs->contains(key)) << key;
}

TEST_F(SpotterQueueTest, SecondFlushGivesUpWhileSendNowWaits) {
  ovRunTask(queue->add(draft("a")));
  ovRunTask(queue->add(draft("b"), OvSendFailure::serverError));  // not due for 60 s
  FixtureResponse slow = filed();
  // The delay holds the lock long enough for the second flush and sendNow() to arrive while the
  // first flush is still sending.
  slow.delay = 100ms;
  server.setResponse("POST", kReports, slow);

  std::optional<int> first;
  std::optional<OvOutboxSend> now;
  QList<QString> order;
  // A coroutine lambda keeps its captures in the lambda object, not in the coroutine frame. Being
  // a named local, the object outlives the suspended coroutine.
  auto runFlush = [&]() -> QCoro::Task<> {
    first = co_await queue->flush();
    order.append("flush");
  };
  auto runSendNow = [&]() -> QCoro::Task<> {
    now = co_await queue->sendNow("b");
    order.append("sendNow");
  };
  auto f = runFlush();
  ASSERT_TRUE(QTest::qWaitFor([&] { return queue->busy(); }, 2000));
  // A flush that meets a running pass returns 0 at once, whereas sendNow() below waits for its
  // turn, since it was asked for one particular report.
  EXPECT_EQ(ovRunTask(queue->flush()), 0);
  auto s = runSendNow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return first && now; }, 3000));
  // The flush sent just "a". The other report was waiting out its 60 s, which sendNow()
  // disregards.
  EXPECT_EQ(*first, 1);
  EXPECT_EQ(*now, OvOutboxSend::sent);
  EXPECT_EQ(order, QList<QString>({"flush", "sendNow"}));
  EXPECT_EQ(posts(), 2);
  EXPECT_FALSE(queue->busy());
}

TEST_F(SpotterQueueTest, SendNowGoneAndExpired) {
  EXPECT_EQ(ovRunTask(queue->sendNow("nope")), OvOutboxSend::gone);
  ovRunTask(queue->add(draft("old", clock.now() - 25h)));
  // At 25 hours the report is past the 24-hour limit. The queue refuses it itself, without a
  // request, and moves it from the outbox to the refusals.
  EXPECT_EQ(ovRunTask(queue->sendNow("old")), OvOutboxSend::refused);
  EXPECT_EQ(posts(), 0);
  ASSERT_EQ(queue->refusals().size(), 1u);
  EXPECT_TRUE(queue->refusals()[0].expired());
  EXPECT_TRUE(prefs->contains(OvSpotterQueue::kRefusedKey));
  EXPECT_FALSE(prefs->contains(OvSpotterQueue::kOutboxKey));

  // Without a token nothing is sent or recorded.
  ovRunTask(auth->signOut());
  ovRunTask(queue->add(draft("c")));
  EXPECT_EQ(ovRunTask(queue->sendNow("c")), OvOutboxSend::signedOut);
  EXPECT_EQ(ovRunTask(queue->flush()), 0);
  // The record is still blank: without a token neither sendNow() nor flush() counts an attempt.
  EXPECT_EQ(queue->deliveryOf("c"), OvOutboxDelivery{});
}

TEST_F(SpotterQueueTest, DayLimitsAtLoad) {
  const OvInstant now = clock.now();
  // The smallest step used here past the limit. Exactly 24 h is still kept, while 24 h and one
  // microsecond is too old.
  const auto us = std::chrono::microseconds(1);
  prefs->setString(
      OvSpotterQueue::kOutboxKey,
      storedRows({draft("edge", now - 24h), draft("late", now - 24h - us), draft("never")}));
  // The same limit applies to stored refusals, counted from refusedAt: "r1" sits exactly on it and
  // stays, "r2" is one microsecond over and is dropped.
  OvOutboxRefusal kept;
  kept.draft = draft("r1");
  kept.message = "m";
  kept.refusedAt = now - 24h;
  OvOutboxRefusal old = kept;
  old.draft.submissionKey = "r2";
  old.refusedAt = now - 24h - us;
  prefs->setString(
      OvSpotterQueue::kRefusedKey,
      QString::fromStdString(json::array({json(kept.toStored()), json(old.toStored())}).dump()));
  // The record is stored for a report that stays, one that expires and one that is in no list.
  // Only the first record should survive the load.
  OvOutboxDelivery rec = OvOutboxDelivery{}.failed(OvSendFailure::offline, now);
  prefs->setString(OvSpotterQueue::kDeliveryKey,
                   QString::fromStdString(json({{"late", json(rec.toStored())},
                                                {"edge", json(rec.toStored())},
                                                {"ghost", json(rec.toStored())}})
                                              .dump()));
  ovRunTask(queue->load());
  ASSERT_EQ(queue->waiting().size(), 2u);
  EXPECT_EQ(queue->waiting()[0].submissionKey, "edge");
  EXPECT_EQ(queue->waiting()[1].submissionKey, "never");
  ASSERT_EQ(queue->refusals().size(), 2u);
  EXPECT_EQ(queue->refusals()[0].draft.submissionKey, "r1");
  // The expired report is appended after the stored refusals, so the order of the list is kept.
  EXPECT_EQ(queue->refusals()[1].draft.submissionKey, "late");
  EXPECT_EQ(queue->refusals()[1].reason, "outbox_expired");
  EXPECT_EQ(queue->deliveryOf("edge").attempts, 1);
  EXPECT_EQ(queue->deliveryOf("late"), OvOutboxDelivery{});
  EXPECT_EQ(queue->deliveryOf("ghost"), OvOutboxDelivery{});
  // Persisted at once.
  const json stored = json::parse(prefs->getString(OvSpotterQueue::kOutboxKey)->toStdString());
  // Load has already written the trimmed lists back, with no add() or flush() in between.
  // Otherwise the next start would have to expire the same report again.
  EXPECT_EQ(stored.size(), 2u);
  const json refused = json::parse(prefs->getString(OvSpotterQueue::kRefusedKey)->toStdString());
  EXPECT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[1]["reason"], "outbox_expired");
  EXPECT_EQ(refused[1]["draft"]["submission_key"], "late");
}

TEST_F(SpotterQueueTest, ANewInstanceRestoresListsAndTimer) {
  server.setResponse("POST", kReports, FixtureResponse::json("", 500));
  ovRunTask(queue->add(draft("a"), OvSendFailure::serverError));
  ovRunTask(queue->add(draft("b")));
  const auto retry = queue->retryAt();
  ASSERT_TRUE(retry);
  // Disposing of the queue must also cancel its retry timer on the shared clock, which the timer
  // count below checks.
  queue->dispose();
  queue.reset();
  EXPECT_EQ(clock.activeTimerCount(), 0);

  prefs = std::make_unique<OvIniPrefs>(dir.filePath("prefs.ini"));
  queue = make();
  EXPECT_TRUE(queue->waiting().empty());  // nothing read before load
  ovRunTask(queue->load());
  ASSERT_EQ(queue->waiting().size(), 2u);
  // The retry time comes back as the stored moment. It is not counted anew from the load, so a
  // restart does not postpone the try.
  EXPECT_EQ(queue->retryAt(), retry);
  EXPECT_EQ(queue->deliveryOf("a").serverErrors, 1);
  const auto stored = prefs->getString(OvSpotterQueue::kDeliveryKey);
  ASSERT_TRUE(stored);
  // An ordered parse keeps the fields in their stored order, so the text comparison below covers
  // order as well as values.
  const auto d = nlohmann::ordered_json::parse(stored->toStdString());
  EXPECT_EQ(
      d["a"].dump(),
      R"({"attempts":1,"server_errors":1,"last_failure":"serverError",)"
      R"("last_tried_at":"2024-05-01T12:00:00.000Z","next_try_at":"2024-05-01T12:01:00.000Z",)"
      R"("noticed":false})");
  server.setResponse("POST", kReports, filed());
  // The pass that "a" makes due also sends "b", which was waiting without any delay.
  clock.advance(60s);
  waitIdle(0);
  EXPECT_TRUE(queue->waiting().empty());
}

TEST_F(SpotterQueueTest, ADamagedRowIsDroppedAloneAndDamagedTextKept) {
  // Must exist before load(), which is where the messages it looks for are logged.
  OvLogCapture log;
  json rows = json::array(
      {json(draft("a").toStored()), json(draft("b").toStored()), json(draft("c").toStored())});
  // The outbox stays valid JSON with one bad row, whereas the refusals below are cut off in the
  // middle and cannot be parsed at all. The two kinds of damage are handled differently.
  rows[1]["remarks"] = 42;  // wrong type
  prefs->setString(OvSpotterQueue::kOutboxKey, QString::fromStdString(rows.dump()));
  prefs->setString(OvSpotterQueue::kRefusedKey, QStringLiteral("[{\"draft\":"));
  ovRunTask(queue->load());
  ASSERT_EQ(queue->waiting().size(), 2u);
  EXPECT_EQ(log.matching("spotter outbox: dropped an unreadable row").size(), 1);
  EXPECT_EQ(log.matching("spotter outbox refusals unreadable, discarding: ").size(), 1);

  // Adding a report rewrites the outbox without the dropped row. The .bad keys must still hold the
  // original texts afterwards, or the damaged data would be lost.
  ovRunTask(queue->add(draft("d")));
  EXPECT_EQ(prefs->getString(QStringLiteral("ov.spotter.outbox.refused.bad")), "[{\"draft\":");
  EXPECT_EQ(prefs->getString(QStringLiteral("ov.spotter.outbox.bad")),
            QString::fromStdString(rows.dump()));
  server.setResponse("POST", kReports, filed());
  // The two readable rows and the report added later.
  EXPECT_EQ(ovRunTask(queue->flush()), 3);
}

// A report whose first filing is out is held in its own key, stamped with the time of the
// hold: no list shows it, no pass sends it, and the outbox's writes keep it until it is let go.
TEST_F(SpotterQueueTest, AHeldReportIsKeptApartFromTheWaitingOnes) {
  // Gives a null value when the key is missing, so the size check on it fails plainly instead of
  // reading an absent text.
  const auto held = [&] {
    const auto text = prefs->getString(OvSpotterQueue::kSendingKey);
    return text ? json::parse(text->toStdString()) : json();
  };
  ovRunTask(queue->hold(draft("held")));
  ASSERT_EQ(held().size(), 1u);
  const auto stored = OvSpotterDraft::fromStored(held()[0]);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->submissionKey, "held");
  // The draft was made without queuedAt, so this time can only come from hold().
  EXPECT_EQ(stored->queuedAt, clock.now());
  EXPECT_TRUE(queue->waiting().empty());

  server.setResponse("POST", kReports, filed());
  ovRunTask(queue->add(draft("a")));
  EXPECT_EQ(ovRunTask(queue->flush()), 1);
  EXPECT_EQ(posts(), 1);
  // Sending the last waiting report removes the outbox key but must leave the held one, whose
  // first filing may still be under way.
  EXPECT_EQ(held().size(), 1u);
  EXPECT_FALSE(prefs->contains(OvSpotterQueue::kOutboxKey));

  queue->release("held");
  EXPECT_FALSE(prefs->contains(OvSpotterQueue::kSendingKey));
}

// What an earlier run held and never let go: the report nobody has joins the waiting ones
// after one try without signal; one held over a day ago is dropped as expired; copies of
// reports that wait or were refused are left; a row that is no report is kept aside. All of it
// is written at once.
TEST_F(SpotterQueueTest, ReportsAnEarlierRunHeldAreTakenInAtLoad) {
  const OvInstant now = clock.now();
  prefs->setString(OvSpotterQueue::kOutboxKey, storedRows({draft("waits", now - 1h)}));
  OvOutboxRefusal refused;
  refused.draft = draft("refused", now - 1h);
  refused.message = "No.";
  refused.refusedAt = now - 30min;
  prefs->setString(OvSpotterQueue::kRefusedKey,
                   QString::fromStdString(json::array({json(refused.toStored())}).dump()));
  // Five rows for the different outcomes: a copy of a waiting report, a copy of a refused one, one
  // held a microsecond too long, one that is no report, and one to take in.
  const json held = json::array(
      {json(draft("waits", now - 2min).toStored()), json(draft("refused", now - 2min).toStored()),
       json(draft("old", now - 24h - 1us).toStored()), json({{"event_type", "hail"}}),
       json(draft("good", now - 2min).toStored())});
  const QString heldText = QString::fromStdString(held.dump());
  prefs->setString(OvSpotterQueue::kSendingKey, heldText);

  ovRunTask(queue->load());
  ASSERT_EQ(queue->waiting().size(), 2u);
  EXPECT_EQ(queue->waiting()[0].submissionKey, "waits");
  EXPECT_EQ(queue->waiting()[1].submissionKey, "good");
  // The report keeps the time of the hold, so its day limit runs from there and is not extended by
  // the restart.
  EXPECT_EQ(queue->waiting()[1].queuedAt, now - 2min);
  EXPECT_EQ(queue->deliveryOf("good"), OvOutboxDelivery{}.failed(OvSendFailure::offline, now));
  // The copy neither replaces the waiting report nor adds a failure to its record.
  EXPECT_EQ(queue->deliveryOf("waits"), OvOutboxDelivery{});
  ASSERT_EQ(queue->refusals().size(), 2u);
  EXPECT_EQ(queue->refusals()[0].draft.submissionKey, "refused");
  EXPECT_EQ(queue->refusals()[1].draft.submissionKey, "old");
  EXPECT_EQ(queue->refusals()[1].reason, "outbox_expired");
  // The failure recorded for "good" is dated at load, so the first automatic try comes one offline
  // wait after the start.
  EXPECT_EQ(queue->retryAt(), now + spotterOfflineRetry);

  EXPECT_EQ(json::parse(prefs->getString(OvSpotterQueue::kOutboxKey)->toStdString()).size(), 2u);
  EXPECT_EQ(json::parse(prefs->getString(OvSpotterQueue::kRefusedKey)->toStdString()).size(), 2u);
  EXPECT_FALSE(prefs->contains(OvSpotterQueue::kSendingKey));
  // One unreadable row is enough for the whole original text to be kept, including the rows that
  // were taken in.
  EXPECT_EQ(prefs->getString(QStringLiteral("ov.spotter.outbox.sending.bad")), heldText);

  // Text that is no list at all is kept aside whole; nothing joins.
  prefs->setString(OvSpotterQueue::kSendingKey, QStringLiteral("[{\"event_type\":"));
  queue = make();
  ovRunTask(queue->load());
  // These two come from the outbox written by the previous load; the damaged text adds nothing to
  // them.
  EXPECT_EQ(queue->waiting().size(), 2u);
  EXPECT_FALSE(prefs->contains(OvSpotterQueue::kSendingKey));
  // The newer damaged text has replaced the one kept before, as there is a single .bad key for
  // held reports.
  EXPECT_EQ(prefs->getString(QStringLiteral("ov.spotter.outbox.sending.bad")), "[{\"event_type\":");
}

TEST_F(SpotterQueueTest, RateLimitedReportWaitsForItsRetry) {
  FixtureResponse limited = FixtureResponse::json(R"({"detail":"Too many"})", 429);
  limited.headers = {{"retry-after", "900"}};
  server.setResponse("POST", kReports, limited);
  ovRunTask(queue->add(draft("a")));
  EXPECT_EQ(ovRunTask(queue->flush()), 0);
  EXPECT_EQ(queue->waiting().size(), 1u);
  EXPECT_TRUE(queue->refusals().empty());
  // A 429 is treated as a passing failure, not as a refusal, so the report stays in the queue. The
  // 900 s from the header take the place of the first delay of 60 s.
  EXPECT_EQ(queue->deliveryOf("a").lastFailure, OvSendFailure::serverError);
  EXPECT_EQ(queue->retryAt(), clock.now() + 900s);
}

TEST_F(SpotterQueueTest, PhotosAfterAcceptanceAndOnDiscard) {
  // Writes a real file and returns its path, so that the checks below can look for it on disk.
  auto photo = [&](const QString& name) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("jpeg");
    return f.fileName();
  };
  OvSpotterDraft withPhoto = draft("a");
  withPhoto.photoPath = photo("a.jpg");
  withPhoto.photoLiveCapture = true;
  ovRunTask(queue->add(withPhoto));
  server.setResponse("POST", kReports, filed("ref-a"));
  server.setResponse("POST", "/spotter/reports/ref-a/photos", FixtureResponse::json("", 500));
  // The report counts as sent although the upload got a 500. It is filed before the photo goes
  // out, so a failed photo must not put it back in the queue.
  EXPECT_EQ(ovRunTask(queue->flush()), 1);
  EXPECT_EQ(server.requestsTo("/spotter/reports/ref-a/photos").size(), 1);
  EXPECT_TRUE(queue->waiting().empty());
  EXPECT_TRUE(QFile::exists(*withPhoto.photoPath));  // filing keeps the file

  // An empty ref uploads nothing.
  withPhoto.submissionKey = "b";
  ovRunTask(queue->add(withPhoto));
  server.setResponse("POST", kReports, filed(""));
  server.clearRequests();
  EXPECT_EQ(ovRunTask(queue->flush()), 1);
  // Requests to any path count here, so a single one, the report itself, rules out an upload
  // attempt.
  EXPECT_EQ(server.requests().size(), 1);

  // Discard deletes a live capture only; a missing file is no error.
  OvSpotterDraft picked = draft("p");
  picked.photoPath = photo("picked.jpg");
  OvSpotterDraft live = draft("l");
  live.photoPath = photo("live.jpg");
  live.photoLiveCapture = true;
  OvSpotterDraft gone = draft("g");
  // This file is not created, so the discard has to cope with a live capture that is already
  // missing.
  gone.photoPath = dir.filePath("gone.jpg");
  gone.photoLiveCapture = true;
  for (const auto& d : {picked, live, gone}) ovRunTask(queue->add(d));
  int changes = 0;
  queue->addListener(queue.get(), [&] { ++changes; });
  OvLogCapture log;
  for (const char* k : {"p", "l", "g", "nothing"}) ovRunTask(queue->discard(k));
  EXPECT_TRUE(queue->waiting().empty());
  // One notification for each call, including the key that is in no list.
  EXPECT_EQ(changes, 4);
  EXPECT_TRUE(QFile::exists(*picked.photoPath));
  EXPECT_FALSE(QFile::exists(*live.photoPath));
  EXPECT_TRUE(log.matching("photo not deleted").isEmpty());
}

TEST(OutboxRefusalTest, Texts) {
  OvOutboxRefusal r;
  r.draft.eventType = OvEventType::hail;
  r.draft.remarks = QStringLiteral("  see www.x.com NOW ok ");
  r.message = QStringLiteral("Those notes cannot be posted.");
  r.problems = {{"link", 4, 13, "l"}, {"all_caps", 14, 17, "c"}, {"profanity", 10, 99, "x"}};
  EXPECT_EQ(r.sentRemarks(), "see www.x.com NOW ok");
  EXPECT_EQ(r.explanation(), "Those notes cannot be posted. The words it refused: \"www.x.com\".");
  // A valid range does not suffice to quote words: for this code the explanation is just the
  // message.
  r.problems = {{"too_long", 0, 5, "t"}};
  EXPECT_EQ(r.explanation(), r.message);
  EXPECT_TRUE(r.headline().startsWith("Your hail report from "));
  EXPECT_TRUE(r.headline().endsWith(" was not sent."));

  // Stored form round trip, and a reader that falls back.
  r.refusedAt = OvInstant(std::chrono::seconds(1714564800));
  r.reason = QStringLiteral("remarks_rejected");
  r.draft.submissionKey = "k";
  const auto back = OvOutboxRefusal::fromStored(json(r.toStored()));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);
  json row = json(r.toStored());
  // A message of the wrong type is replaced by a fixed text, and a problem that lacks fields is
  // dropped, so the refusal itself can still be shown.
  row["message"] = 5;
  row["seen"] = "yes";
  row["problems"] = {{{"code", "x"}, {"start", 1}}};
  const auto lenient = OvOutboxRefusal::fromStored(row);
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->message, "The server would not take it.");
  EXPECT_TRUE(lenient->problems.empty());
  // Unlike the message, the time of refusal has no fallback, so the whole row is given up.
  row["refused_at"] = "yesterday";
  EXPECT_FALSE(OvOutboxRefusal::fromStored(row));

  const auto d = OvOutboxDelivery::fromStored(
      json::parse(R"({"attempts":2.9,"server_errors":"x","last_failure":"gone","noticed":1})"));
  // The fraction is cut off, not rounded: 2.9 becomes 2. Text in place of a number gives 0, an
  // unknown failure name gives none, and the number 1 is not accepted as true.
  EXPECT_EQ(d.attempts, 2);
  EXPECT_EQ(d.serverErrors, 0);
  EXPECT_FALSE(d.lastFailure);
  EXPECT_FALSE(d.noticed);
}

}  // namespace
