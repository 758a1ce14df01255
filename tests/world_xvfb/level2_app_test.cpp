// The whole root signed in, shown at 1280 × 860 over the recorded world with its Level II
// replay and a broker: the map opens over Chicago, the radar button's pane offers Level II,
// and its Reflectivity row draws KLOT's sweep (the live volume's first chunks) on the map.
// While the sweep is drawn the loop's strip is gone and cannot be engaged, and Playback
// changes nothing; back on the tile mosaic the strip returns by itself and its Play runs
// through the frames.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QTest>
#include <QToolButton>

#include "level2_replay.h"
#include "screens/radar_map/widgets/radar_choice.h"
#include "screens/radar_map/widgets/radar_pane.h"
#include "screens/radar_map/widgets/radar_transport.h"
#include "state/level2_watch.h"
#include "state/radar_console.h"
#include "state/radar_loop.h"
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

// Requests, from `from` on, of the tiles of the loop's older frames: only the loop asks for a
// scan before the newest (the live tiles and the newest frame share the live scan).
qsizetype frameTileRequests(const FixtureServer& server, const RadarConsole& console,
                            qsizetype from) {
  const std::vector<RadarFrame> frames = console.radarFrames();
  QSet<QString> older;
  for (std::size_t i = 0; i + 1 < frames.size(); ++i)
    older << frames[i].urlOptions.value(QStringLiteral("s"));
  const QString tiles = QLatin1Char('/') + console.product().slug + QLatin1Char('/');
  qsizetype n = 0;
  const QList<FixtureRequest>& all = server.requests();
  for (qsizetype i = from; i < all.size(); ++i)
    n += all[i].method == "GET" && all[i].path.startsWith(tiles) &&
         older.contains(all[i].queryValue(QStringLiteral("s")));
  return n;
}

// The shown loop strip of the window, or null.
RadarTransport* shownTransport(QWidget& window) {
  for (RadarTransport* t : window.findChildren<RadarTransport*>())
    if (t->isVisible()) return t;
  return nullptr;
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
  const auto openPane = [&] {
    for (int attempt = 0; attempt < 5 && !paneShown(); ++attempt) {
      root.dismissArrivals();
      // The strip's kinetic scroller holds back a synthetic press; the button's own click
      // is what a tap or the keyboard gives it.
      radarButton->click();
      (void)QTest::qWaitFor(paneShown, 3000);
    }
    return paneShown();
  };
  ASSERT_TRUE(openPane())
      << root.window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/level2-pane-app.png"));
  ASSERT_TRUE(console->transportShown()) << "the mosaic's loop is ready before Level II";
  RadarChoiceRow* reflectivity = section->level2Rows().front();
  ASSERT_TRUE(reflectivity->isEnabled());
  EXPECT_EQ(reflectivity->choice().label, QStringLiteral("Reflectivity"));
  QTest::mouseClick(reflectivity, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return console->level2Product().has_value(); }, 5000));
  OvRootOnWorld::turn();
  root.window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/level2-pane-app.png"));
  root.navigator()->top()->close();

  // The sweep draws no frame tiles: no strip, and engaging the loop leaves it closed.
  EXPECT_FALSE(console->transportShown());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shownTransport(root.window); }))
      << "the loop strip stays up under Level II";
  console->engageLoop();
  EXPECT_FALSE(console->loopEngaged());
  EXPECT_FALSE(console->loop()->status().open);
  // Playback has no loop to show here: it stays off, says so, and a press changes nothing.
  auto* playback = root.window.findChild<QAbstractButton*>(QStringLiteral("bar-playback"));
  ASSERT_TRUE(playback && playback->isVisible());
  EXPECT_EQ(playback->toolTip(), QStringLiteral("No loop for Level II"));
  const bool hiddenBefore = console->transportHidden();
  playback->click();
  OvRootOnWorld::turn();
  EXPECT_EQ(console->transportHidden(), hiddenBefore);
  EXPECT_FALSE(console->transportShown());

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

  // All the while the sweep was drawn, nobody asked for a frame's tiles. Back on the mosaic
  // the strip returns, and Play runs the loop through its older frames.
  EXPECT_EQ(frameTileRequests(root.server, *console, 0), 0)
      << "frame tiles asked for under Level II";
  const qsizetype back = root.server.requests().size();
  ASSERT_TRUE(openPane());
  RadarChoiceRow* mosaic = section->productRows().front();
  EXPECT_EQ(mosaic->choice().label, QStringLiteral("Base reflectivity"));
  QTest::mouseClick(mosaic, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !console->level2Product(); }, 5000));
  root.navigator()->top()->close();
  RadarTransport* transport = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (transport = shownTransport(root.window)); }, 5000))
      << "no loop strip back on the mosaic";
  EXPECT_TRUE(console->transportShown());
  const int newest = console->loop()->status().frames - 1;
  ASSERT_GE(newest, 1);
  QTest::mouseClick(transport->playButton(), Qt::LeftButton);
  EXPECT_TRUE(console->loopEngaged());
  // From the newest it steps to the oldest and on to the next once their tiles are in.
  bool sawOldest = false, sawNext = false;
  QString olderClock;
  const bool stepped = QTest::qWaitFor(
      [&] {
        const RadarLoopStatus st = console->loop()->status();
        sawOldest |= st.playing && st.index == 0;
        sawNext |= sawOldest && st.playing && st.index == 1;
        if (st.index < newest && transport->clockText() != QStringLiteral("Now"))
          olderClock = transport->clockText();
        return sawNext;
      },
      60000);
  root.window.grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/level2-back-to-loop.png"));
  EXPECT_TRUE(stepped) << "the loop did not advance; see level2-back-to-loop.png";
  EXPECT_TRUE(olderClock.endsWith(QLatin1Char('Z'))) << olderClock.toStdString();
  EXPECT_GT(frameTileRequests(root.server, *console, back), 0);
}
