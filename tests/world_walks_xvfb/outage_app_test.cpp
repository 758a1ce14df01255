// The real program on the recorded world (scripts/run, a saved place at Norman) in a shown
// 1280 × 860 window while the world's servers go down and come back on the same port, as an
// outage does: the lightning feed connects again by itself, the alarm says the feed is not
// watching while the broker is gone, and a report saved for want of a signal sends itself
// once the backend answers again.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "world_xvfb/accessible_texts.h"
#include "world_xvfb/session_keyring.h"
#include "support/norman_world.h"
#include "support/program_environment.h"
#include "support/program_screen.h"
#include "support/world_servers.h"
#include "theme/colors.h"

namespace {

constexpr QRgb kAmber = 0xFFE79C3C;  // the feed's dot while it is not connected
constexpr QRgb kGreen = 0xFF3FA66A;  // connected and live

QImage grab() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

// The box around the pixels of `area` near `rgb`; empty when there are none.
QRect pixelsAround(const QImage& img, const QRect& area, QRgb rgb) {
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (ovPixelsNear(img, QRect(x, y, 1, 1), rgb, 8) == 1) box |= QRect(x, y, 1, 1);
  return box;
}

// Clicks the first shown object named `name` once there is one.
[[nodiscard]] bool clickName(const OvAccessibleTexts& texts, const QString& name,
                             int timeoutMs = 20000) {
  std::optional<QRect> at;
  if (!QTest::qWaitFor(
          [&] {
            at = texts.extentsOf(name);
            return at && !at->isEmpty();
          },
          timeoutMs))
    return false;
  ovClickAt(at->center());
  return true;
}

// The shown names joined, for a failure message.
std::string shown(const OvAccessibleTexts& texts) {
  return texts.shownNames().join(QStringLiteral(" | ")).toStdString();
}

}  // namespace

// The Map shows the lightning layer, neither Home nor Lightning is open. The broker goes; the
// map's feed, switched off and on, cannot connect ("Lightning is down"), and Lightning opened
// from the rail cannot either. 20 s later the broker is back on its port: with no screen
// change the dashboard's feed connects, subscribes and draws flashes, and the map's feed is
// back too.
TEST(OutageApp, TheLightningFeedConnectsWhenTheBrokerComesBack) {
  OvAccessibleTexts texts;
  ASSERT_TRUE(texts.start()) << texts.error().toStdString();
  OvNormanWorld world(
      [](OvIniPrefs& prefs) {
        return ovPlantMap(prefs, {QStringLiteral("lightning")}, OvMapView{35.22, -97.44, 8});
      },
      texts.environment());
  ASSERT_TRUE(world.started);
  OvWorldServers servers(world.log);
  ASSERT_TRUE(servers.read()) << servers.error().toStdString();
  ASSERT_TRUE(world.waitFor({QStringLiteral("broker: subscribe orvanta-app-")}))
      << world.text().toStdString();
  QImage screen;
  QRect window;
  ASSERT_TRUE(ovWaitForWindow(screen, window));
  ovClickRailEntry(window, 2);  // Map
  ASSERT_TRUE(texts.waitForName(QStringLiteral("Hide GLM lightning"))) << shown(texts);

  ASSERT_TRUE(servers.stopBroker()) << servers.error().toStdString();
  // An established connection that dropped: the client reconnects by itself.
  ASSERT_TRUE(texts.waitForName(QStringLiteral("Lightning is reconnecting"))) << shown(texts);
  // Off and on, the map's feed connects anew and fails.
  ASSERT_TRUE(clickName(texts, QStringLiteral("Hide GLM lightning"))) << shown(texts);
  ASSERT_TRUE(clickName(texts, QStringLiteral("Show GLM lightning"))) << shown(texts);
  ASSERT_TRUE(texts.waitForName(QStringLiteral("Lightning is down"))) << shown(texts);

  ovClickRailEntry(window, 4);  // Lightning
  // The feed panel's stream line: its dot amber while the feed is not connected.
  const QRect right = window.adjusted(window.width() - 420, 60, 0, 0);
  const QRect plot = window.adjusted(60, 120, -420, -100);
  QRect dot;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        dot = pixelsAround(grab(), right, kAmber);
        return !dot.isEmpty();
      },
      20000));
  EXPECT_LE(std::max(dot.width(), dot.height()), 8) << "one dot";
  // An outage of 20 s: nothing connects meanwhile.
  QTest::qWait(20000);
  screen = grab();
  EXPECT_GT(ovPixelsNear(screen, dot, kAmber, 8), 0);
  EXPECT_TRUE(texts.shownNames().contains(QStringLiteral("Lightning is down")));
  // The plot holds its centre only; flashes come as more accent dots.
  const QRgb accent = OvColors::accent200().rgb();
  const int quiet = ovPixelsNear(screen, plot, accent, 24);

  const qsizetype restart = world.text().size();
  ASSERT_TRUE(servers.startBroker()) << servers.error().toStdString();
  const bool back = QTest::qWaitFor(
      [&] {
        screen = grab();
        return ovPixelsNear(screen, dot, kGreen, 8) > 0 &&
               ovPixelsNear(screen, dot, kAmber, 8) == 0 &&
               ovPixelsNear(screen, plot, accent, 24) >= quiet + 30;
      },
      70000);
  screen.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/lightning-feed-back.png"));
  EXPECT_TRUE(back) << "see lightning-feed-back.png";
  const QString after = world.text().mid(restart);
  EXPECT_TRUE(after.contains(QStringLiteral("broker: connect orvanta-app-")))
      << after.toStdString();
  EXPECT_TRUE(after.contains(QStringLiteral("broker: subscribe orvanta-app-")));
  // The map's feed came back as well: no trouble left on the rail.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const QStringList names = texts.shownNames();
        return !names.contains(QStringLiteral("Lightning is down")) &&
               !names.contains(QStringLiteral("Lightning is reconnecting"));
      },
      70000))
      << shown(texts);
}

// The broker's dense storm strikes 3 miles from Norman: the alarm holds. The broker goes; the
// alarm still stands, but the banner no longer counts down to an all clear that nothing
// watches.
TEST(OutageApp, TheAlarmSaysTheFeedIsDownInsteadOfCountingDown) {
  OvAccessibleTexts texts;
  ASSERT_TRUE(texts.start()) << texts.error().toStdString();
  QProcessEnvironment extra = texts.environment();
  extra.insert(QStringLiteral("ORVANTA_FLASHES"), QStringLiteral("dense"));
  OvNormanWorld world({}, extra);
  ASSERT_TRUE(world.started);
  OvWorldServers servers(world.log);
  ASSERT_TRUE(servers.read()) << servers.error().toStdString();
  ASSERT_TRUE(world.waitFor({QStringLiteral("broker: single flash at second 2")}))
      << world.text().toStdString();
  QImage screen;
  QRect window;
  ASSERT_TRUE(ovWaitForWindow(screen, window));
  ovClickRailEntry(window, 4);  // Lightning

  const QString title = QStringLiteral("Alarm · lightning within 8 mi");
  const auto bodyOf = [&](const QStringList& names) {
    for (const QString& name : names)
      if (name.startsWith(QStringLiteral("Last flash inside the radius "))) return name;
    return QString();
  };
  QString body;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QStringList names = texts.shownNames();
        body = bodyOf(names);
        return names.contains(title) &&
               body.endsWith(QStringLiteral(" min if nothing else strikes inside it."));
      },
      30000))
      << shown(texts);

  ASSERT_TRUE(servers.stopBroker()) << servers.error().toStdString();
  const QString waits = QStringLiteral(
      " ago. The feed is not delivering flashes for this place, so the all clear waits until it "
      "does.");
  QStringList names;
  const bool says = QTest::qWaitFor(
      [&] {
        names = texts.shownNames();
        body = bodyOf(names);
        return body.endsWith(waits);
      },
      20000);
  screen = grab();
  screen.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/lightning-alarm-feed-down.png"));
  EXPECT_TRUE(says) << "see lightning-alarm-feed-down.png; " << body.toStdString();
  EXPECT_TRUE(names.contains(title)) << shown(texts);
  EXPECT_FALSE(body.contains(QStringLiteral("All clear in"))) << body.toStdString();
}

// Signed in as the world's spotter, a wall cloud report is sent while the backend is down:
// "No signal", saved in the outbox. The backend comes back on its port, and with the window
// left alone the report reaches it within 90 s; the outbox is empty.
TEST(OutageApp, AReportSavedOfflineSendsItselfWhenTheBackendIsBack) {
  OvAccessibleTexts texts;
  ASSERT_TRUE(texts.start()) << texts.error().toStdString();
  QTemporaryDir keyring;
  ASSERT_TRUE(ovStartKeyring(texts.sessionAddress(), keyring));
  QProcessEnvironment extra = texts.environment();
  extra.insert(QStringLiteral("BROWSER"),
               QStringLiteral(ORVANTA_SOURCE_DIR "/tools/sign_in_browser.py"));
  OvNormanWorld world({}, extra);
  ASSERT_TRUE(world.started);
  OvWorldServers servers(world.log);
  ASSERT_TRUE(servers.read()) << servers.error().toStdString();
  QImage screen;
  QRect window;
  ASSERT_TRUE(ovWaitForWindow(screen, window));
  ASSERT_TRUE(world.waitForFirstPoll());

  // The rail's account row opens Account, whose button signs in through the browser.
  const QString signIn = QStringLiteral("Sign in");
  std::optional<QRect> row;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (row = texts.extentsOf(signIn)).has_value(); }, 20000))
      << shown(texts);
  // The row reaches under the collapsed rail's neighbours; its icon is at the left.
  ovClickAt(QPoint(window.left() + 28, row->center().y()));
  ASSERT_TRUE(clickName(texts, QStringLiteral("Sign in to Orvanta"))) << shown(texts);
  ASSERT_TRUE(texts.waitForName(QStringLiteral("spotter@example.org"), 30000)) << shown(texts);

  // The map's spotter button, then an own wall cloud report up to its last step.
  ovClickRailEntry(window, 2);  // Map
  const QString spotterButton = QStringLiteral("File a spotter report");
  ASSERT_TRUE(clickName(texts, spotterButton, 30000)) << shown(texts);
  for (const char* step : {"File my own report", "Wall cloud", "Rotation was visible and persisted",
                           "Next: Where", "Next: Photo", "Skip photo"}) {
    ASSERT_TRUE(clickName(texts, QString::fromUtf8(step))) << step << ": " << shown(texts);
  }
  ASSERT_TRUE(texts.waitForName(QStringLiteral("Send report"))) << shown(texts);
  ASSERT_TRUE(servers.stopBackend()) << servers.error().toStdString();
  ASSERT_TRUE(clickName(texts, QStringLiteral("Send report"))) << shown(texts);
  ASSERT_TRUE(texts.waitForName(QStringLiteral(
      "No signal. Your report is saved and will send itself when you are back online.")))
      << shown(texts);
  ASSERT_TRUE(texts.waitForName(spotterButton + QStringLiteral(". 1 report waiting to send")))
      << shown(texts);

  const qsizetype restart = world.text().size();
  ASSERT_TRUE(servers.startBackend()) << servers.error().toStdString();
  const QString post = QStringLiteral("POST /spotter/reports");
  EXPECT_TRUE(QTest::qWaitFor([&] { return world.text().mid(restart).contains(post); }, 90000))
      << world.text().mid(restart).toStdString();
  EXPECT_TRUE(texts.waitForName(spotterButton)) << shown(texts);

  // The outbox, from the notice's action: nothing waits.
  ASSERT_TRUE(clickName(texts, QStringLiteral("Outbox"))) << shown(texts);
  const bool empty =
      texts.waitForName(QStringLiteral("Nothing waiting. Every report you filed has gone."));
  screen = grab();
  screen.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/outbox-sent-after-outage.png"));
  EXPECT_TRUE(empty) << "see outbox-sent-after-outage.png; " << shown(texts);
  EXPECT_EQ(world.text().mid(restart).count(post), 1);
}
