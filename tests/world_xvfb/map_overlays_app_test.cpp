// The real program on the recorded world with lightning, storm cells, storm reports and
// stations on over Iowa: looked at every 2 s for a minute while lightning notifies every 5 s
// and the world's alerts come and go, every look shows the cells' rings, the reports' markers
// and the stations' bubbles.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include "core/prefs.h"
#include "support/norman_world.h"
#include "support/program_screen.h"

namespace {
QImage shot() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }
}  // namespace

TEST(MapOverlaysApp, TheMarksStayDrawnWhileLightningNotifies) {
  OvNormanWorld world([](OvIniPrefs& prefs) {
    return ovPlantMap(prefs, {"lightning", "storms", "lsr", "stations"}, OvMapView{42.0, -94.3, 7});
  });
  ASSERT_TRUE(world.started);
  ASSERT_TRUE(world.waitForFirstPoll()) << world.text().toStdString();
  QImage screen;
  QRect window;
  ASSERT_TRUE(ovWaitForWindow(screen, window));
  ovClickRailEntry(window, 2);  // Map
  ASSERT_TRUE(world.waitFor({QStringLiteral("GET /storms/active/geojson"),
                             QStringLiteral("GET /lsr/reports"), QStringLiteral("GET /stations")}))
      << world.text().toStdString();

  // The map right of the side list and of the map key, above the layer bar.
  const QRect map(window.left() + 580, window.top() + 54, window.width() - 582, 696);
  const struct {
    const char* what;
    QRgb colour;
    int tolerance;
    int least;
  } marks[] = {
      {"cell rings", qRgb(0xFF, 0x88, 0x74), 16, 40},
      {"report markers", qRgb(0x5B, 0xD1, 0xE0), 10, 2000},
      {"station bubbles", qRgb(0xDF, 0xBF, 0x54), 10, 150},
  };
  const auto missing = [&] {
    QStringList out;
    for (const auto& m : marks)
      if (ovPixelsNear(screen, map, m.colour, m.tolerance) < m.least) out << m.what;
    return out;
  };
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        screen = shot();
        return missing().isEmpty();
      },
      20000))
      << missing().join(", ").toStdString();
  screen.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/map-overlays-steady.png"));
  // An empty part of the rail, as drawn now: an alert's arrival card, whose barrier dims the
  // window, is dismissed with a click on the barrier before a look, as a user would.
  const QRect rail(window.topLeft() + QPoint(20, 690), QSize(16, 16));
  const QRgb railColour = screen.pixel(rail.center());
  const auto look = [&] {
    const auto dimmed = [&] {
      screen = shot();
      return ovPixelsNear(screen, rail, railColour, 3) < rail.width() * rail.height();
    };
    for (int i = 0; i < 5 && dimmed(); ++i) {
      ovClickAt(rail.center());
      (void)QTest::qWaitFor([&] { return !dimmed(); }, 3000);
    }
    return missing();
  };
  // The program runs on the wall clock: a minute of its life, looked at every 2 s.
  for (int i = 1; i <= 30; ++i) {
    QTest::qWait(2000);
    const QStringList gone = look();
    if (!gone.isEmpty())
      screen.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/map-overlays-missing.png"));
    ASSERT_TRUE(gone.isEmpty()) << "after " << 2 * i << " s: no " << gone.join(", ").toStdString()
                                << "; see map-overlays-missing.png";
  }
}
