// The real program on the recorded world (scripts/run, a saved place at Norman): the rail's
// Map entry, then the window narrowed to 600 × 860 as a user would drag it: the phone layout
// with its list sheet holding the world's Iowa alerts; a click on the first alert opens the
// detail sheet with its product text.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <utility>

#include "core/prefs.h"
#include "support/norman_world.h"
#include "support/program_environment.h"
#include "support/program_screen.h"
#include "theme/palette.h"
#include "x_windows.h"

namespace {
// The lowest line of the list sheet's grab pill (28 wide, in either palette's neutral 700)
// on the window's middle column, found from the bottom up; -1 when none.
int pillLine(const QImage& img, const QRect& window) {
  const int x = window.center().x();
  for (int y = window.bottom() - 4; y > window.top(); --y)
    for (const OvPalette* p : {&OvPalette::dark, &OvPalette::light})
      if (ovPixelsNear(img, QRect(x - 10, y, 20, 1), p->neutral700.rgb(), 8) == 20 &&
          ovPixelsNear(img, QRect(x + 20, y, 10, 1), p->neutral700.rgb(), 8) == 0)
        return y;
  return -1;
}

QImage shot() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

// A warning's or a watch's ink in either palette: red or orange well above green and blue.
bool alertInk(QRgb c) { return qRed(c) - std::max(qGreen(c), qBlue(c)) > 60; }

int alertInkPixels(const QImage& img, const QRect& area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += alertInk(img.pixel(x, y));
  return n;
}

// The first line of `area` whose left edge carries an alert row's stripe, below the count
// badges (whose stripes stand inset); -1 when none.
int firstStripe(const QImage& img, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    if (alertInk(img.pixel(area.left() + 1, y))) return y;
  return -1;
}

// The first line from `top` down that is one dark line across the window: the top border of
// the bars under the map; -1 when none.
int barsTop(const QImage& img, const QRect& window, int top) {
  for (int y = top; y < window.bottom(); ++y) {
    const QRgb c = img.pixel(window.center().x(), y);
    if (qGray(c) < 80 && ovPixelsNear(img, QRect(window.left(), y, window.width(), 1), c, 8) >=
                             window.width() * 95 / 100)
      return y;
  }
  return -1;
}
}  // namespace

TEST(MapPhoneApp, ANarrowWindowShowsTheSheetsOfTheMap) {
  OvNormanWorld world;
  ASSERT_TRUE(world.started);
  ASSERT_TRUE(world.waitForFirstPoll()) << world.text().toStdString();

  QImage screen;
  QRect window;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        screen = shot();
        window = ovWindowOn(screen);
        return window.isValid() && window.width() >= 1200;
      },
      15000));
  ovClickRailEntry(window, 2);  // Map
  ASSERT_TRUE(world.waitFor({QStringLiteral("GET /alerts/in-bounds")}, 15000))
      << world.text().toStdString();

  ASSERT_TRUE(ovNarrowWindow(600, screen, window)) << window.width();

  // The sheet's grab row sits on the layer bar, and on the loop controls once the radar's loop
  // is ready; on a slow machine they come up after the row was found (even in two shots in a
  // row), lift it, and the click lands on them instead. So the row is found again and clicked
  // again until the sheet stands at its middle stop, where the alerts' stripes show.
  QRect list;
  const auto showsList = [&] {
    screen = shot();
    return firstStripe(screen, list) >= 0 && alertInkPixels(screen, list) >= 100;
  };
  bool listed = false;
  for (int attempt = 0; attempt < 4 && !listed; ++attempt) {
    int pill = -1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          screen = shot();
          const int seen = std::exchange(pill, pillLine(screen, window));
          return pill > 0 && pill == seen;
        },
        30000));
    // Risen after all (the lowered row stands within the bottom 260 px): its list is drawing.
    if (attempt > 0 && pill < window.bottom() - 260) {
      listed = QTest::qWaitFor(showsList, 30000);
      break;
    }
    // The pill's lowest full line is the 7th of the 38-high row.
    const int sheetBottom = pill - 6 + 38;
    ovClickAt(QPoint(window.center().x(), pill + 8));
    const int layerBar = window.bottom() + 1 - sheetBottom;
    const int middle = qRound(0.59 * (0.88 * 860 - layerBar));
    list = QRect(window.left(), sheetBottom - middle + 38, 600, middle - 38);
    listed = QTest::qWaitFor(showsList, 10000);
  }
  QTest::qWait(500);  // the tiles' fade
  shot().copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/map-phone-app.png"));
  ASSERT_TRUE(listed) << "see map-phone-app.png";

  // A click on the first alert row opens the detail sheet over the bottom 66 %.
  const int row = firstStripe(screen, list);
  ASSERT_GE(row, 0);
  ovClickAt(QPoint(window.left() + 200, row + 14));
  const int detailTop = window.top() + 860 - qRound(0.66 * 860);
  const QRect band(window.left() + 20, detailTop + 120, 560, 200);
  const bool opened = QTest::qWaitFor(
      [&] {
        screen = shot();
        const int flat = std::max(ovPixelsNear(screen, band, OvPalette::dark.surface.rgb(), 3),
                                  ovPixelsNear(screen, band, OvPalette::light.surface.rgb(), 3));
        return flat >= band.width() * band.height() / 2;
      },
      10000);
  QTest::qWait(300);
  shot().copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/map-phone-app-detail.png"));
  EXPECT_TRUE(opened) << "see map-phone-app-detail.png";
}

// A map first shown in a narrow window (made 420 x 860 on Home, then Map from the drawer):
// the list sheet stands on the bars under the map at once, and one click on it raises it with
// the alerts listed.
TEST(MapPhoneApp, ANewNarrowMapOpensItsSheetOnTheFirstClick) {
  OvNormanWorld world;
  ASSERT_TRUE(world.started);
  ASSERT_TRUE(world.waitForFirstPoll()) << world.text().toStdString();
  QImage screen;
  QRect window;
  ASSERT_TRUE(ovWaitForWindow(screen, window));
  ASSERT_TRUE(ovNarrowWindow(420, screen, window)) << window.width();
  // The drawer from the menu button; Map is its second entry.
  ovClickAt(window.topLeft() + QPoint(27, 27));
  const QPoint mapEntry = window.topLeft() + QPoint(67, 232);
  const QRect drawerFoot(window.left() + 10, window.top() + 560, 260, 200);  // empty when open
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        screen = shot();
        return ovPixelsNear(screen, drawerFoot, screen.pixel(drawerFoot.topLeft()), 2) ==
               drawerFoot.width() * drawerFoot.height();
      },
      5000));
  ovClickAt(mapEntry);
  ASSERT_TRUE(world.waitFor({QStringLiteral("GET /alerts/in-bounds")}, 15000))
      << world.text().toStdString();

  // The sheet's bottom (38 under its top, the pill's lowest line 6 under the top) is the bars'
  // top border.
  int pill = -1, bars = -1;
  const bool resting = QTest::qWaitFor(
      [&] {
        screen = shot();
        pill = pillLine(screen, window);
        bars = pill > 0 ? barsTop(screen, window, pill) : -1;
        return pill > 0 && pill - 6 + 38 == bars;
      },
      10000);
  if (!resting)
    shot().copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/map-narrow-sheet.png"));
  ASSERT_TRUE(resting) << "pill " << pill << ", bars " << bars << "; see map-narrow-sheet.png";

  // One click on the grab row raises the sheet to its middle stop, the alerts listed.
  ovClickAt(QPoint(window.center().x(), pill + 8));
  const int layerBar = window.bottom() + 1 - bars;
  const int middle = qRound(0.59 * (0.88 * 860 - layerBar));
  const QRect list(window.left(), bars - middle + 38, window.width(), middle - 38);
  const bool listed = QTest::qWaitFor(
      [&] {
        screen = shot();
        return pillLine(screen, window) == bars - middle + 6 && firstStripe(screen, list) >= 0 &&
               alertInkPixels(screen, list) >= 100;
      },
      10000);
  screen.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/map-narrow-sheet-first-tap.png"));
  EXPECT_TRUE(listed) << "see map-narrow-sheet-first-tap.png";
}
