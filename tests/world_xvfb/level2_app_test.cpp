// The whole root signed in, shown at 1280 × 860 over the recorded world with its Level II
// replay and a broker: the map opens over Chicago, the radar button's pane offers Level II,
// and its Reflectivity row draws KLOT's sweep (the live volume's first chunks) on the map.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QTest>

#include "level2_replay.h"
#include "screens/radar_map/widgets/radar_choice.h"
#include "screens/radar_map/widgets/radar_pane.h"
#include "state/level2_watch.h"
#include "state/radar_console.h"
#include "state/sweep_texture.h"
#include "state/sweep_texture_holder.h"
#include "support/root_on_world.h"
#include "support/test_broker.h"

using namespace std::chrono_literals;

namespace {

// Pixels of `area` that `after` paints in saturated colour where `before` had none, as
// radar echoes come over the map.
int echoPixels(const QImage& before, const QImage& after, const QRect& area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); y += 2)
    for (int x = area.left(); x <= area.right(); x += 2) {
      const QColor c = after.pixelColor(x, y);
      n += c.hsvSaturation() > 120 && c.value() > 100 && before.pixel(x, y) != after.pixel(x, y);
    }
  return n;
}

}  // namespace

TEST(Level2App, TheRadarPanesLevelTwoRowDrawsTheSweepSignedIn) {
  OvTestBroker broker;
  ASSERT_TRUE(broker.start()) << broker.errors().toStdString();
  OvRootOnWorld root;
  ASSERT_TRUE(root.ready);
  OvEndpoints endpoints = OvEndpoints::current();
  endpoints.mqtt = QStringLiteral("ws://127.0.0.1:%1").arg(broker.port());
  OvEndpoints::setCurrent(endpoints);
  Level2Replay replay;
  QString error;
  ASSERT_TRUE(replay.load(
      QStringLiteral(ORVANTA_SOURCE_DIR "/tools/fixture-backend/level2/sites.json"), &error))
      << error.toStdString();
  replay.start(root.server, QStringLiteral("http://127.0.0.1:%1").arg(broker.port()), 1h);
  // The map over KLOT, radar only.
  ASSERT_TRUE(root.prefs.setDouble(QStringLiteral("ov.map.lat"), 41.6044));
  ASSERT_TRUE(root.prefs.setDouble(QStringLiteral("ov.map.lon"), -88.0847));
  ASSERT_TRUE(root.prefs.setDouble(QStringLiteral("ov.map.zoom"), 7.5));
  ASSERT_TRUE(root.prefs.setStringList(QStringLiteral("ov.map.layers"),
                                       {QStringLiteral("radar"), QStringLiteral("borders")}));
  root.signIn();
  ASSERT_TRUE(root.start({1280, 860}));
  OrvantaAppState* s = root.state();
  RadarConsole* console = s->radar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->level2SignedIn(); }, 10000));
  ASSERT_TRUE(root.go(OvDestination::radarMap));
  QAbstractButton* radarButton = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        radarButton = root.window.findChild<QAbstractButton*>(QStringLiteral("bar-radar"));
        return radarButton && radarButton->isVisible() && !console->catalog().sites.empty();
      },
      15000));

  OvRootOnWorld::turn();
  const QImage before = root.window.grab().toImage();

  // The radar button opens the layers dialog on the radar pane, whose Level II rows are
  // open to a signed-in account. An arrival popup of the world's warnings may come first
  // and hold the window: dismissed, and the button pressed again.
  RadarSection* section = nullptr;
  const auto paneShown = [&] {
    RadarPane* pane = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (!pane) pane = top->findChild<RadarPane*>();
    section = pane ? pane->section() : nullptr;
    return section && section->isVisible() && !section->level2Rows().empty();
  };
  for (int attempt = 0; attempt < 5 && !paneShown(); ++attempt) {
    root.dismissArrivals();
    // The strip's kinetic scroller holds back a synthetic press; the button's own click
    // is what a tap or the keyboard gives it.
    radarButton->click();
    (void)QTest::qWaitFor(paneShown, 3000);
  }
  ASSERT_TRUE(paneShown())
      << root.window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/level2-pane-app.png"));
  RadarChoiceRow* reflectivity = section->level2Rows().front();
  ASSERT_TRUE(reflectivity->isEnabled());
  EXPECT_EQ(reflectivity->choice().label, QStringLiteral("Reflectivity"));
  QTest::mouseClick(reflectivity, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->level2Product().has_value(); }, 5000));
  OvRootOnWorld::turn();
  root.window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/level2-pane-app.png"));
  root.navigator()->top()->close();

  // The watched site's sweep reaches its texture and the map paints its echoes.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const auto& w : console->level2Watches())
          if (w->texture && w->texture->texture() && !w->texture->texture()->image().isNull())
            return true;
        return false;
      },
      90000))
      << "no sweep reached its texture; " << broker.errors().right(2000).toStdString();
  // Map only: right of the corner keys, above the transport.
  const QRect map(560, 60, 380, 600);
  QImage shot;
  const bool drawn = QTest::qWaitFor(
      [&] {
        shot = root.window.grab().toImage();
        return echoPixels(before, shot, map) >= 200;
      },
      20000);
  shot.save(QStringLiteral(ORVANTA_BINARY_DIR "/level2-app.png"));
  EXPECT_TRUE(drawn) << "see level2-app.png";
}
