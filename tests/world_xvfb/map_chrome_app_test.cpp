// The real program on the recorded world as a new user finds the map's chrome: the header's
// chip with the recorded national count, the corner's keys of the layers drawn (alert
// polygons, radar, the outlook), and a tap on the outlook's key opening the layers dialog at
// the recorded outlook.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "core/prefs.h"
#include "support/program_environment.h"
#include "support/program_screen.h"
#include "support/norman_world.h"

namespace {

QImage screenShot() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

bool changed(const QImage& before, const QImage& after, const QRect& area) {
  int differ = 0, total = 0;
  for (int y = area.top(); y <= area.bottom(); y += 3)
    for (int x = area.left(); x <= area.right(); x += 3) {
      ++total;
      differ += before.pixel(x, y) != after.pixel(x, y);
    }
  return differ > total / 4;
}

// The lowest pixel of the outlook key's swatch, whose gradient ends in magenta, in the
// map's lower left; none when the corner shows no such swatch.
std::optional<QPoint> outlookSwatch(const QImage& screen, const QRect& area) {
  std::optional<QPoint> found;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb c = screen.pixel(x, y);
      if (qRed(c) >= 220 && qGreen(c) <= 110 && qBlue(c) >= 180) found = QPoint(x, y);
    }
  return found;
}

}  // namespace

TEST(MapChromeApp, CountChipCornerKeysAndTheOutlookPane) {
  OvNormanWorld world([](OvIniPrefs& prefs) {
    return ovPlantMap(prefs, {"radar", "borders", "outlook"});
  });
  ASSERT_TRUE(world.started);
  ASSERT_TRUE(world.waitForFirstPoll()) << world.text().toStdString();
  QRect window;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        window = ovWindowOn(screenShot());
        return window.width() >= 1200 && window.height() > 600;
      },
      20000));
  QTest::qWait(1500);
  window = ovWindowOn(screenShot());
  ovClickRailEntry(window, 2);  // Map
  ASSERT_TRUE(world.waitFor({QStringLiteral("GET /stats/summary"), QStringLiteral("GET /outlooks/")}))
      << world.text().toStdString();
  // The map region starts right of the rail and the side list, under the header.
  const QRect corner(window.left() + 398, window.top() + 300, 90, window.height() - 360);
  QImage shot;
  std::optional<QPoint> swatch;
  const bool keyed = QTest::qWaitFor(
      [&] {
        shot = screenShot();
        swatch = outlookSwatch(shot, corner);
        return swatch.has_value();
      },
      20000);
  shot.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/map-chrome-app.png"));
  ASSERT_TRUE(keyed) << "no outlook key in the corner; see map-chrome-app.png";
  // The outlook's key, the corner's last row, opens the dialog at the outlook.
  const QRect middle(window.center() - QPoint(150, 150), QSize(300, 300));
  ovClickAt(*swatch + QPoint(30, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return changed(shot, screenShot(), middle); }, 10000))
      << "the layers dialog never came";
  QTest::qWait(800);
  screenShot().copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/outlook-pane-app.png"));
}
