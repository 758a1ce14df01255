// The real program on the recorded world (scripts/run, saved places at Norman and at Red Oak,
// Iowa) in a shown 1280 × 860 window: the rail's Places entry opens the places screen, where
// Red Oak's card carries the alert stripe of the world's alerts and the detail pane draws
// Norman's map.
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
#include "support/norman_world.h"
#include "support/saved_places.h"

TEST(PlacesApp, TheRailOpensThePlacesOnTheWorld) {
  // Norman first, and Red Oak, Iowa, under the world's alerts.
  OvNormanWorld world([](OvIniPrefs& prefs) {
    SavedLocation redOak = ovRedOakPlace();
    redOak.primary = false;
    return ovPlantPlaces(prefs, {ovNormanPlace(), redOak});
  });
  ASSERT_TRUE(world.started);
  ASSERT_TRUE(world.waitForFirstPoll()) << world.text().toStdString();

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
  ovClickRailEntry(window, 5);  // Places
  // The card's alert stripe in the list, and a drawn map (not one flat colour) in the pane.
  const QRect list = window.adjusted(60, 52, -400, -400);
  const QRect map(window.right() - 380, window.top() + 10, 360, 150);
  const bool shown = QTest::qWaitFor(
      [&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QRgb well = screen.pixel(map.topLeft());
        return ovPixelsNear(screen, list, kOvAlertRed, 10) >= 20 &&
               map.width() * map.height() - ovPixelsNear(screen, map, well, 4) >= 200;
      },
      10000);
  QTest::qWait(500);  // the tiles' fade
  screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  screen.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/places-app.png"));
  EXPECT_TRUE(shown) << "see places-app.png";
}
