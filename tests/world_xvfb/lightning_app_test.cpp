// The real program on the recorded world (scripts/run, a saved place at Norman) in a shown
// 1280 × 860 window: the rail's Lightning entry opens the dashboard, which draws the world's
// flashes with a connected feed; leaving for the map ends the connection in the broker's log.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "core/prefs.h"
#include "theme/colors.h"
#include "support/program_environment.h"
#include "support/program_screen.h"
#include "support/norman_world.h"

TEST(LightningApp, TheRailOpensTheDashboardOnTheWorldsFlashes) {
  OvNormanWorld world;
  ASSERT_TRUE(world.started);
  const QString& log = world.log;

  // The program is up once it asks the world for the place's alerts, and its home holds
  // the lightning console: one client subscribed.
  static const QRegularExpression subscribed(QStringLiteral(R"(broker: subscribe (orvanta-app-\S+))"));
  QString client;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto m = subscribed.match(ovReadText(log));
        if (m.hasMatch()) client = m.captured(1);
        return m.hasMatch();
      },
      30000))
      << ovReadText(log).toStdString();

  QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  const QRect window = ovWindowOn(screen);
  ASSERT_TRUE(window.isValid());
  ASSERT_GE(window.width(), 1200);
  ovClickRailEntry(window, 4);  // Lightning
  // Within 5 s: the feed's green dot (connected and live) in the right column, and flash
  // dots in accent 200 on the plot at its left.
  const QRect right = window.adjusted(window.width() - 420, 60, 0, 0);
  const QRect plot = window.adjusted(60, 120, -420, -100);
  const bool shown = QTest::qWaitFor(
      [&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return ovPixelsNear(screen, right, 0xFF3FA66A, 8) >= 3 &&
               ovPixelsNear(screen, plot, OvColors::accent200().rgb(), 24) >= 10;
      },
      5000);
  screen.save(QStringLiteral(ORVANTA_BINARY_DIR "/lightning-app.png"));
  EXPECT_TRUE(shown) << "see lightning-app.png";
  EXPECT_EQ(ovReadText(log).count(QStringLiteral("broker: connect ") + client), 1);
  EXPECT_FALSE(ovReadText(log).contains(QStringLiteral("broker: disconnect ") + client));

  // The map holds no start of the console: its connection ends.
  ovClickRailEntry(window, 2);  // Map
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return ovReadText(log).contains(QStringLiteral("broker: disconnect ") + client); }, 15000))
      << ovReadText(log).toStdString();
}
