// The real program on the recorded world with the map's data layers remembered on (storm
// cells, stations, storm reports, other spotters, the outlook and the places): the rail's
// map entry opens the map, which draws the outlook, the cells and the spotters over Iowa.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "core/prefs.h"
#include "support/program_environment.h"
#include "support/program_screen.h"
#include "support/saved_places.h"

TEST(MapLayersApp, TheMapDrawsTheDataLayersOnTheWorld) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  {
    OvIniPrefs prefs(home.filePath("config/orvanta/orvanta.ini"));
    ASSERT_TRUE(ovPlantPlaces(prefs, {ovNormanPlace()}));
    ASSERT_TRUE(prefs.setStringList(QStringLiteral("ov.map.layers"),
                                    {"radar", "borders", "storms", "outlook", "stations", "lsr",
                                     "spotters", "spotterPositions", "places"}));
  }
  const QString log = home.filePath("world.log");
  QProcess script;
  ovStartWorld(script, home, log);
  ASSERT_TRUE(script.waitForStarted());
  const auto stop = qScopeGuard([&] {
    script.terminate();
    if (!script.waitForFinished(15000)) script.kill();
  });
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return ovReadText(log).contains(QStringLiteral("GET /alerts/at")); }, 30000))
      << ovReadText(log).toStdString();

  QImage screen;
  QRect window;
  ASSERT_TRUE(ovWaitForWindow(screen, window));
  // The map is the rail's second entry.
  ovClickAt(window.topLeft() + QPoint(28, 108));
  // The layers' answers are asked for once the map has a camera.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QString text = ovReadText(log);
        return text.contains(QStringLiteral("GET /spotter/positions")) &&
               text.contains(QStringLiteral("GET /storms/active/geojson")) &&
               text.contains(QStringLiteral("GET /outlooks/"));
      },
      30000))
      << ovReadText(log).toStdString();
  // The spotters' green and the cells' magenta-orange ramp show over the map.
  const QRect map = window.adjusted(400, 60, -20, -60);
  const bool drawn = QTest::qWaitFor(
      [&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return ovPixelsNear(screen, map, qRgb(0x3F, 0xB6, 0x8B), 12) >= 30;
      },
      20000);
  QTest::qWait(1000);  // the opening fit and the tiles' fade
  screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  screen.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/map-layers.png"));
  EXPECT_TRUE(drawn) << "see map-layers.png";
}
