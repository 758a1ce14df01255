// The real program with the basemap on a recorded-world backend of its own, on a fixed port:
// the map is open inland around Norman at zoom 8 when that server stops; a pan then leaves
// blanks where its tiles should be, and once the server is back on its port every tile in view
// is drawn without another pan or zoom.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

#include "core/prefs.h"
#include "data/settings.h"
#include "support/norman_world.h"
#include "support/program_environment.h"
#include "support/program_screen.h"
#include "support/run_task.h"
#include "support/saved_places.h"
#include "support/world_servers.h"

using namespace std::chrono_literals;

namespace {

// The light basemap's water, which is also its background: what a tile not drawn shows. And
// its land.
constexpr QRgb kBasemapWater = 0xffcdd7e1;
constexpr QRgb kBasemapEarth = 0xfff3f2ef;

// Whether some `side` × `side` square of `area` is (almost) all water: inland, where the
// recorded world's tiles draw land everywhere, a tile left blank.
bool blankIn(const QImage& screen, const QRect& area, int side) {
  const int w = area.width(), h = area.height();
  // Counts of water pixels above and left of each point.
  std::vector<int> sums(size_t(w + 1) * size_t(h + 1), 0);
  const auto at = [&](int x, int y) -> int& { return sums[size_t(y) * size_t(w + 1) + size_t(x)]; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb c = screen.pixel(area.left() + x, area.top() + y);
      const bool water = std::abs(qRed(c) - qRed(kBasemapWater)) <= 3 &&
                         std::abs(qGreen(c) - qGreen(kBasemapWater)) <= 3 &&
                         std::abs(qBlue(c) - qBlue(kBasemapWater)) <= 3;
      at(x + 1, y + 1) = at(x, y + 1) + at(x + 1, y) - at(x, y) + (water ? 1 : 0);
    }
  for (int y = 0; y + side <= h; y += 4)
    for (int x = 0; x + side <= w; x += 4) {
      const int water = at(x + side, y + side) - at(x, y + side) - at(x + side, y) + at(x, y);
      if (water >= side * side * 97 / 100) return true;
    }
  return false;
}

// A recorded-world backend on `port` (0: a free one), without Level II or radar tiles; it
// quits when its input closes. Its address, once it serves; empty when it did not start.
QString startBackend(QProcess& backend, quint16 port) {
  backend.setProgram(QStringLiteral(ORVANTA_BINARY_DIR "/fixture-backend"));
  backend.setArguments(
      {QString::number(port), "--level2", "none", "--radar", "none", "--exit-with-stdin"});
  backend.setProcessChannelMode(QProcess::SeparateChannels);
  backend.start();
  if (!backend.waitForStarted()) return {};
  QString address;
  (void)QTest::qWaitFor(
      [&] {
        while (backend.canReadLine()) {
          const QString line = QString::fromUtf8(backend.readLine()).trimmed();
          if (line.startsWith("Serving ")) address = line.section(" on ", -1);
        }
        return !address.isEmpty() || backend.state() == QProcess::NotRunning;
      },
      20000);
  return address;
}

void stopBackend(QProcess& backend) {
  backend.closeWriteChannel();
  if (!backend.waitForFinished(10000)) {
    backend.kill();
    backend.waitForFinished();
  }
}

}  // namespace

TEST(BasemapRefillApp, TilesTheOutageLeftBlankFillInWhenTheServerIsBack) {
  QProcess world, basemap;
  const auto stopServers = qScopeGuard([&] {
    stopBackend(basemap);
    stopBackend(world);
  });
  const QString worldAddress = startBackend(world, 0);
  ASSERT_FALSE(worldAddress.isEmpty()) << world.readAllStandardError().toStdString();
  const quint16 port = OvWorldServers::freePort();
  ASSERT_NE(port, 0);
  const QString basemapAddress = startBackend(basemap, port);
  ASSERT_EQ(basemapAddress, QStringLiteral("http://127.0.0.1:%1").arg(port))
      << basemap.readAllStandardError().toStdString();

  // Norman saved, the map open on it at zoom 8 with no weather layer, the light palette.
  QTemporaryDir home;
  {
    OvIniPrefs prefs(home.filePath("config/orvanta/orvanta.ini"));
    ASSERT_TRUE(ovPlantPlaces(prefs, {ovNormanPlace()}));
    ASSERT_TRUE(ovPlantMap(prefs, {}, OvMapView{35.22, -97.44, 8}));
    OvSettings settings(&prefs);
    ovRunTask(settings.setThemeChoice(OvThemeChoice::light));
  }
  QProcessEnvironment urls;
  for (const char* name : {"ORVANTA_API_URL", "ORVANTA_AUTH_URL", "ORVANTA_LEVEL2_URL",
                           "ORVANTA_RADAR_URL", "ORVANTA_PHOTO_URL", "ORVANTA_WEBSITE_URL"})
    urls.insert(QString::fromLatin1(name), worldAddress);
  urls.insert("ORVANTA_BASEMAP_URL", basemapAddress);
  urls.insert("ORVANTA_MQTT_URL", "ws://127.0.0.1:9");  // no lightning here
  QProcess program;
  ovStartWorld(program, home, home.filePath("world.log"), urls);
  const auto stopProgram = qScopeGuard([&] {
    program.terminate();
    if (!program.waitForFinished(15000)) program.kill();
  });

  QImage screen;
  QRect window;
  ASSERT_TRUE(ovWaitForWindow(screen, window, 1200, 30000));
  ovClickRailEntry(window, 2);  // Map
  // The map right of the side list, above the bar at its foot.
  const QRect map(window.left() + 400, window.top() + 54, window.width() - 402, 648);
  const auto grab = [&] { screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage(); };
  const auto save = [&](const char* name) {
    screen.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/") + name);
  };
  // Every tile in view drawn: no blank even where the bar or the window's edge cuts a tile.
  const auto whole = [&] {
    grab();
    return !blankIn(screen, map, 64);
  };
  const int ground = map.width() * map.height();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return whole() && ovPixelsNear(screen, map, kBasemapEarth, 3) > ground / 2; }, 30000))
      << "never drawn whole";

  // The basemap's server stops; a pan east at the same zoom brings new ground, and the map
  // glides on a little after the pointer lets go.
  stopBackend(basemap);
  const QPoint from = map.center() + QPoint(300, 0);
  ovDragOn({{from, from - QPoint(600, 0)}});
  QImage before;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        before = screen.copy(map);
        QTest::qWait(250);
        grab();
        return screen.copy(map) == before;
      },
      10000))
      << "the map never came to rest";
  save("basemap-outage.png");
  ASSERT_TRUE(blankIn(screen, map, 256)) << "no blank tile after the pan: see basemap-outage.png";

  // Back on its port 10 s after the pan: the blanks fill in with no move of the map.
  QTest::qWait(10000);
  ASSERT_EQ(startBackend(basemap, port), basemapAddress);
  const bool refilled = QTest::qWaitFor(whole, 30000);
  save("basemap-refilled.png");
  EXPECT_TRUE(refilled) << "see basemap-refilled.png";
  EXPECT_FALSE(blankIn(screen, map, 256)) << "see basemap-refilled.png";
}
