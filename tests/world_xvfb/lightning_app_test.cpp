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
#include "support/saved_places.h"

namespace {


void click(const QPoint& at) {
  QProcess::execute(QStringLiteral("python3"),
                    {QStringLiteral(ORVANTA_SOURCE_DIR "/tools/xctl.py"), QStringLiteral("click"),
                     QString::number(at.x()), QString::number(at.y())});
}

// Pixels of `area` within a few levels of `rgb`.
int pixelsNear(const QImage& img, const QRect& area, QRgb rgb, int tolerance = 6) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb c = img.pixel(x, y);
      if (std::abs(qRed(c) - qRed(rgb)) <= tolerance && std::abs(qGreen(c) - qGreen(rgb)) <= tolerance &&
          std::abs(qBlue(c) - qBlue(rgb)) <= tolerance)
        ++n;
    }
  return n;
}

}  // namespace

TEST(LightningApp, TheRailOpensTheDashboardOnTheWorldsFlashes) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  OvIniPrefs prefs(home.filePath("config/orvanta/orvanta.ini"));
  ASSERT_TRUE(ovPlantPlaces(prefs, {ovNormanPlace()}));
  const QString log = home.filePath("world.log");
  QProcessEnvironment env = ovProgramEnvironment(home);
  env.insert("ORVANTA_NO_BUILD", "1");
  env.insert("ORVANTA_BUILD_DIR", ORVANTA_BINARY_DIR);
  env.insert("ORVANTA_WORLD_LOG", log);
  QProcess script;
  script.setProcessEnvironment(env);
  script.setProgram(QStringLiteral(ORVANTA_SOURCE_DIR "/scripts/run"));
  script.start();
  ASSERT_TRUE(script.waitForStarted());
  const auto stop = qScopeGuard([&] {
    script.terminate();
    if (!script.waitForFinished(15000)) script.kill();
  });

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
  // Lightning is the rail's fourth entry, two rows of 42 under the map's.
  click(window.topLeft() + QPoint(28, 108 + 2 * 42));
  // Within 5 s: the feed's green dot (connected and live) in the right column, and flash
  // dots in accent 200 on the plot at its left.
  const QRect right = window.adjusted(window.width() - 420, 60, 0, 0);
  const QRect plot = window.adjusted(60, 120, -420, -100);
  const bool shown = QTest::qWaitFor(
      [&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return pixelsNear(screen, right, 0xFF3FA66A, 8) >= 3 &&
               pixelsNear(screen, plot, OvColors::accent200().rgb(), 24) >= 10;
      },
      5000);
  screen.save(QStringLiteral(ORVANTA_BINARY_DIR "/lightning-app.png"));
  EXPECT_TRUE(shown) << "see lightning-app.png";
  EXPECT_EQ(ovReadText(log).count(QStringLiteral("broker: connect ") + client), 1);
  EXPECT_FALSE(ovReadText(log).contains(QStringLiteral("broker: disconnect ") + client));

  // The map holds no start of the console: its connection ends.
  click(window.topLeft() + QPoint(28, 108));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return ovReadText(log).contains(QStringLiteral("broker: disconnect ") + client); }, 15000))
      << ovReadText(log).toStdString();
}
