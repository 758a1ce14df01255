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
#include "support/norman_world.h"

TEST(MapLayersApp, TheMapDrawsTheDataLayersOnTheWorld) {
  OvNormanWorld world([](OvIniPrefs& prefs) {
    return prefs.setStringList(QStringLiteral("ov.map.layers"),
                               {"radar", "borders", "storms", "outlook", "stations", "lsr",
                                "spotters", "spotterPositions", "places"});
  });
  ASSERT_TRUE(world.started);
  ASSERT_TRUE(world.waitForFirstPoll()) << world.text().toStdString();

  QImage screen;
  QRect window;
  ASSERT_TRUE(ovWaitForWindow(screen, window));
  ovClickRailEntry(window, 2);  // Map
  // The layers' answers are asked for once the map has a camera.
  ASSERT_TRUE(world.waitFor({QStringLiteral("GET /spotter/positions"),
                             QStringLiteral("GET /storms/active/geojson"),
                             QStringLiteral("GET /outlooks/")}))
      << world.text().toStdString();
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
