// The real program on the recorded world as a new, signed-out user finds the radar choices:
// the map remembered over Oklahoma City at zoom 8 with "Radar sites" on; the bar's radar
// button opens the radar pane, whose Level II rows wait for a sign-in, and a click on the
// mark at the map's middle opens that radar's dialog.
#include <gtest/gtest.h>

#include <QElapsedTimer>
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

QImage siteScreenShot() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

// Whether `area` changed from `before` in a good part of its pixels.
bool paneChanged(const QImage& before, const QImage& after, const QRect& area) {
  int differ = 0, total = 0;
  for (int y = area.top(); y <= area.bottom(); y += 3)
    for (int x = area.left(); x <= area.right(); x += 3) {
      ++total;
      differ += before.pixel(x, y) != after.pixel(x, y);
    }
  return differ > total / 4;
}

// The middle of the pixels of a mark's ring (a feed colour of the light palette, or the grey
// of an unknown feed) near `around`; none when none is found.
std::optional<QPoint> markNear(const QImage& screen, QPoint around) {
  const QRgb inks[] = {0xFF007B43, 0xFF8C6200, 0xFFCB4E45};
  long long sx = 0, sy = 0, n = 0;
  const QRect box(around - QPoint(120, 120), QSize(240, 240));
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) {
      const QRgb c = screen.pixel(x, y);
      for (QRgb ink : inks)
        if (std::abs(qRed(c) - qRed(ink)) + std::abs(qGreen(c) - qGreen(ink)) +
                std::abs(qBlue(c) - qBlue(ink)) <=
            12) {
          sx += x;
          sy += y;
          ++n;
        }
    }
  if (n < 8) return std::nullopt;
  return QPoint(int(sx / n), int(sy / n));
}

}  // namespace

TEST(RadarSitesApp, TheRadarPaneAndASiteDialogSignedOut) {
  OvNormanWorld world([](OvIniPrefs& prefs) {
    // KTLX, Oklahoma City, in the middle of the map at zoom 8.
    return ovPlantMap(prefs, {"radar", "borders", "radarSites"}, OvMapView{35.3331, -97.2778, 8});
  });
  ASSERT_TRUE(world.started);
  ASSERT_TRUE(world.waitForFirstPoll()) << world.text().toStdString();
  QRect window;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        window = ovWindowOn(siteScreenShot());
        return window.width() >= 1200 && window.height() > 600;
      },
      20000));
  QTest::qWait(1500);
  window = ovWindowOn(siteScreenShot());
  ovClickRailEntry(window, 2);  // Map
  ASSERT_TRUE(world.waitFor({QStringLiteral("GET /sites.json"),
                             QStringLiteral("GET /orvanta-basemap/"),
                             QStringLiteral("GET /alerts/in-bounds")},
                            20000))
      << "the map never asked for its sites, basemap and alerts";
  // The picture the dialogs below are told apart from: KTLX's mark at the map's middle, and
  // the middle unchanged for a second and a half (the basemap drawn and faded in).
  const QRect middle(window.center() - QPoint(150, 150), QSize(300, 300));
  const QPoint centre(window.left() + 839, window.top() + 378);
  QImage shot = siteScreenShot();
  QElapsedTimer still;
  still.start();
  const bool steady = QTest::qWaitFor(
      [&] {
        const QImage now = siteScreenShot();
        if (now.copy(middle) != shot.copy(middle) || !markNear(now, centre)) still.restart();
        shot = now;
        return still.elapsed() >= 1500;
      },
      30000);
  shot.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/radar-sites-app.png"));
  ASSERT_TRUE(steady) << "no steady map with KTLX's mark at its middle; see radar-sites-app.png";

  // The radar button, first on the bar: the layers dialog opens on the radar pane.
  ovClickAt(QPoint(window.left() + 535, window.bottom() - 70));
  ASSERT_TRUE(QTest::qWaitFor([&] { return paneChanged(shot, siteScreenShot(), middle); }, 10000))
      << "the layers dialog never came";
  QTest::qWait(600);
  QImage pane = siteScreenShot();
  pane.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/radar-pane-app.png"));
  ovClickAt(QPoint(window.left() + 5, window.top() + 5));  // the barrier closes it
  ASSERT_TRUE(QTest::qWaitFor([&] { return !paneChanged(shot, siteScreenShot(), middle); }, 10000));

  // The mark of KTLX at the map's middle opens its dialog.
  // The map fills the window right of the side list, above the transport and the bar.
  ovClickAt(*markNear(shot, centre));
  ASSERT_TRUE(QTest::qWaitFor([&] { return paneChanged(shot, siteScreenShot(), middle); }, 10000))
      << "no dialog on a click at the mark";
  QTest::qWait(600);
  siteScreenShot().copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/site-dialog-app.png"));
}
