// The whole root shown at 1280 × 720 on the recorded world's answers, with a test account
// and an outbox file left by an earlier run: one report dropped after a day, one the outbox
// stopped retrying. Both notices come in turn over the home screen; the second opens the
// outbox, where "Send now" gets the report through.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "app.h"
#include "core/prefs.h"
#include "core/secure_store.h"
#include "data/auth.h"
#include "data/serial_gps.h"
#include "data/settings.h"
#include "data/spotter_session.h"
#include "screens/spotter/notice_host.h"
#include "screens/spotter/outbox_screen.h"
#include "support/fake_clock.h"
#include "support/pty_serial_ports.h"
#include "support/recorded_world.h"
#include "support/run_task.h"
#include "support/saved_places.h"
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
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  OvIniPrefs prefs(dir.filePath("orvanta.ini"));
  OvPrefs::setInstance(&prefs);
  const auto restore = qScopeGuard([] {
    OvPrefs::setInstance(nullptr);
    OvEndpoints::setCurrent(OvEndpoints());
  });
  ASSERT_TRUE(ovPlantPlaces(prefs, {ovNormanPlace()}));
  {
    OvSettings settings(&prefs);
    QCoro::waitFor(settings.setThemeChoice(OvThemeChoice::dark));
  }

  FixtureServer server;
  ASSERT_TRUE(server.listen());
  ASSERT_GT(ovLoadRecordedWorld(server), 0);
  OvEndpoints endpoints;
  for (QString* address : {&endpoints.api, &endpoints.auth, &endpoints.level2, &endpoints.radar,
                           &endpoints.photo, &endpoints.basemap, &endpoints.website})
    *address = server.baseUrl();
  endpoints.mqtt = QStringLiteral("ws://127.0.0.1:9");  // no lightning broker here
  OvEndpoints::setCurrent(endpoints);
  server.setResponse("/spotter/me",
                     FixtureResponse::json(R"({"certified":true,"can_submit":true,)"
                                           R"("profile_complete":true,"handle":"prairie_eyes"})"));

  OvFakeClock clock(OvClock::system().now());
  OvMemorySecureStore secrets;
  ovRunTask(secrets.write(OvAuth::kAccessTokenKey, QStringLiteral("test-token")));
  leaveAnEarlierRun(prefs, server, clock, secrets);
  if (HasFatalFailure()) return;
  server.clearRequests();

  OvPtySerialPorts ports;
  OvSerialGps serial{ports, clock};
  QWidget window;
  window.setWindowTitle(QStringLiteral("Orvanta"));
  auto* box = new QVBoxLayout(&window);
  box->setContentsMargins(0, 0, 0, 0);
  OvRootPlatform platform;
  platform.secrets = &secrets;
  auto* app = new OrvantaApp(nullptr, &serial, nullptr, clock, std::move(platform));
  box->addWidget(app);
  window.resize(1280, 720);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const auto dispose = qScopeGuard([app] { app->dispose(); });
  OvNavigator* nav = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (nav = app->state()->navigator()) != nullptr; }));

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
  const auto posts = server.requestsTo(kReports);
  ASSERT_FALSE(posts.isEmpty());
  EXPECT_EQ(posts.last().header("authorization"), "Bearer test-token");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return outbox->findChild<QWidget*>("outbox-queued-stuck") == nullptr; }, 5000));
  // No further notice: both were marked when they closed.
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(topContent<SpotterOutboxScreen>(nav), outbox);
  for (OvRoute* r : nav->routes()) r->settle();
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/outbox-app.png")));
}
