// The whole root shown at 1280 × 720 on the recorded world's answers, with a test account
// and an outbox file left by an earlier run: one report dropped after a day, one the outbox
// stopped retrying. Both notices come in turn over the home screen; the second opens the
// outbox, where "Send now" gets the report through.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "core/http.h"
#include "data/auth.h"
#include "data/spotter_session.h"
#include "screens/spotter/notice_host.h"
#include "screens/spotter/outbox_screen.h"
#include "support/root_on_world.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

using namespace std::chrono_literals;

namespace {

const QString kReports = QStringLiteral("/spotter/reports");

OvSpotterDraft draft(const QString& key, OvEventType type, OvInstant queuedAt) {
  OvSpotterDraft d;
  d.eventType = type;
  d.occurredAt = queuedAt - 5min;
  d.queuedAt = queuedAt;
  d.submissionKey = key;
  d.remarks = QStringLiteral("Quarter hail on Main Street.");
  return d;
}

// Leaves in `prefs` what a run of the app a while ago left: a report that waited past a
// day (refused as expired at its next try) and one that met six server errors in a row.
void leaveAnEarlierRun(OvPrefs& prefs, FixtureServer& server, OvClock& clock,
                       OvSecureStore& secrets) {
  OvAuth auth(&secrets, ovAuthFlow(), clock);
  ovRunTask(auth.load());
  OvSpotterSessionParts parts;
  parts.apiBase = server.baseUrl();
  parts.clock = &clock;
  parts.prefs = &prefs;
  OvSpotterSession session(&auth, nullptr, false, std::move(parts));
  OvSpotterQueue& queue = session.queue();
  ovRunTask(queue.add(draft("expired", OvEventType::hail, clock.now() - 25h),
                      OvSendFailure::offline));
  ovRunTask(queue.sendNow("expired"));
  server.setResponse("POST", kReports, FixtureResponse::json("", 503));
  ovRunTask(queue.add(draft("stuck", OvEventType::funnelCloud, clock.now() - 40min),
                      OvSendFailure::serverError));
  for (int i = 0; i < 5; ++i) ovRunTask(queue.sendNow("stuck"));
  ASSERT_EQ(queue.refusals().size(), 1u);
  ASSERT_EQ(queue.unnoticedStuck().size(), 1u);
  session.dispose();
}

template <class W = QWidget>
W* topContent(OvNavigator* nav) {
  OvRoute* top = nav ? nav->top() : nullptr;
  return top ? qobject_cast<W*>(top->content()) : nullptr;
}

QPushButton* actionOf(SpotterNoticeDialog* dialog, const QString& label) {
  for (QPushButton* b : dialog->actions())
    if (b->text() == label) return b;
  return nullptr;
}

}  // namespace

TEST(OutboxApp, NoticesOfAnEarlierRunLeadToTheOutboxWhereSendNowSends) {
  OvRootOnWorld root;
  ASSERT_TRUE(root.ready);
  FixtureServer& server = root.server;
  root.server.setResponse("/spotter/me",
                          FixtureResponse::json(R"({"certified":true,"can_submit":true,)"
                                                R"("profile_complete":true,"handle":"prairie_eyes"})"));
  root.signIn();
  leaveAnEarlierRun(root.prefs, server, root.clock, root.secrets);
  if (HasFatalFailure()) return;
  server.clearRequests();
  ASSERT_TRUE(root.start({1280, 720}));
  OvNavigator* nav = root.navigator();
  QWidget& window = root.window;

  // First the refusal of the report dropped after a day.
  SpotterNoticeDialog* notice = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (notice = topContent<SpotterNoticeDialog>(nav)) != nullptr; }, 15000));
  EXPECT_EQ(notice->objectName(), "outbox-refusal-dialog");
  EXPECT_TRUE(notice->title().startsWith("Your hail report from ")) << notice->title().toStdString();
  QTest::mouseClick(actionOf(notice, "OK"), Qt::LeftButton);

  // Then the stopped one, which opens the outbox.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        notice = topContent<SpotterNoticeDialog>(nav);
        return notice && notice->objectName() == "outbox-stuck-dialog";
      },
      5000));
  EXPECT_TRUE(notice->title().startsWith("Your funnel cloud report from "))
      << notice->title().toStdString();
  ASSERT_TRUE(actionOf(notice, "Open the outbox"));
  QTest::mouseClick(actionOf(notice, "Open the outbox"), Qt::LeftButton);
  SpotterOutboxScreen* outbox = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (outbox = topContent<SpotterOutboxScreen>(nav)) != nullptr; }, 5000));
  QWidget* card = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (card = outbox->findChild<QWidget*>("outbox-queued-stuck")) != nullptr; },
      5000));
  EXPECT_TRUE(outbox->findChild<QWidget*>("outbox-refused-expired"));

  server.setResponse("POST", kReports, FixtureResponse::json(R"({"ref":"r-1"})", 201));
  auto* send = card->findChild<QPushButton*>("send");
  ASSERT_TRUE(send);
  QTest::mouseClick(send, Qt::LeftButton);
  const auto snack = [&] {
    OvSnackBarView* v = nav->snackBars()->current();
    return v ? v->text() : QString();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return snack() == "Sent."; }, 5000)) << snack().toStdString();
  // The map's refresh of the public reports shares the path; one after the send is not it.
  OvHttp map(server.baseUrl());
  (void)QCoro::waitFor(map.get(kReports));
  QList<FixtureRequest> sent;
  for (const FixtureRequest& r : server.requestsTo("POST", kReports))
    if (r.body.contains(R"("submission_key":"stuck")")) sent << r;
  ASSERT_FALSE(sent.isEmpty());
  EXPECT_EQ(sent.last().header("authorization"), "Bearer test-token");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return outbox->findChild<QWidget*>("outbox-queued-stuck") == nullptr; }, 5000));
  // No further notice: both were marked when they closed.
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(topContent<SpotterOutboxScreen>(nav), outbox);
  for (OvRoute* r : nav->routes()) r->settle();
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/outbox-app.png")));
}
