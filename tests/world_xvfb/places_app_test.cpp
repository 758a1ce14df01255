// The real program on the recorded world (scripts/run, a saved place at Norman) in a shown
// 1280 × 860 window: the rail's Places entry opens the places screen, whose card carries the
// alert stripe of the world's alerts and whose detail pane draws the place's map.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "core/prefs.h"
#include "screens/places/location_card.h"
#include "support/program_environment.h"
#include "support/program_screen.h"
#include "support/saved_places.h"

namespace {

void click(const QPoint& at) {
  QProcess::execute(QStringLiteral("python3"),
                    {QStringLiteral(ORVANTA_SOURCE_DIR "/tools/xctl.py"), QStringLiteral("click"),
                     QString::number(at.x()), QString::number(at.y())});
}

int pixelsNear(const QImage& img, const QRect& area, QRgb rgb, int tolerance) {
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

TEST(PlacesApp, TheRailOpensThePlacesOnTheWorld) {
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return ovReadText(log).contains(QStringLiteral("GET /alerts/at")); },
                              30000))
      << ovReadText(log).toStdString();

  // The window may be mapped a moment after the first request.
  QImage screen;
  QRect window;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        window = ovWindowOn(screen);
        return window.isValid() && window.width() >= 1200;
      },
      15000));
  ASSERT_GE(window.width(), 1200);
  // Places is the rail's fifth entry, three rows of 42 under the map's.
  click(window.topLeft() + QPoint(28, 108 + 3 * 42));
  // The card's alert stripe in the list, and a drawn map (not one flat colour) in the pane.
  const QRect list = window.adjusted(60, 52, -400, -400);
  const QRect map(window.right() - 380, window.top() + 10, 360, 150);
  const bool shown = QTest::qWaitFor(
      [&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QRgb well = screen.pixel(map.topLeft());
        return pixelsNear(screen, list, kOvAlertRed, 10) >= 20 &&
               map.width() * map.height() - pixelsNear(screen, map, well, 4) >= 200;
      },
      10000);
  QTest::qWait(500);  // the tiles' fade
  screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  screen.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/places-app.png"));
  EXPECT_TRUE(shown) << "see places-app.png";
}
