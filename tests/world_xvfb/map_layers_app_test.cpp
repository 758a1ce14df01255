// The real program on the recorded world with the map's data layers remembered on (storm
// cells, stations, storm reports, other spotters, the outlook and the places): the rail's
// map entry opens the map, which draws the outlook, the cells and the spotters over Iowa. With
// Temperature on, it draws the world's temperature field around the stations near Red Oak.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/prefs.h"
#include "support/norman_world.h"
#include "support/program_environment.h"
#include "support/program_screen.h"

TEST(MapLayersApp, TheMapDrawsTheDataLayersOnTheWorld) {
  OvNormanWorld world([](OvIniPrefs& prefs) {
    return ovPlantMap(prefs, {"radar", "borders", "storms", "outlook", "stations", "lsr",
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

namespace {

// Whether `p` is a colour of the ramp from `from` to `to` laid over `ground` at an opacity of
// 0.7 to 0.9 (the field's over its underlay's; either alone lays 0.55), within 8 levels a
// channel.
bool onRamp(QRgb p, QRgb from, QRgb to, QRgb ground) {
  const auto channels = [](QRgb c) {
    return std::array<double, 3>{double(qRed(c)), double(qGreen(c)), double(qBlue(c))};
  };
  const auto P = channels(p), F = channels(from), T = channels(to), G = channels(ground);
  for (int j = 0; j <= 8; ++j) {
    const double a = 0.7 + j * 0.025;
    // The colour under the blend, then its nearest point on the ramp.
    std::array<double, 3> c{}, d{};
    double dd = 0, cd = 0;
    for (int k = 0; k < 3; ++k) {
      c[k] = (P[k] - (1 - a) * G[k]) / a;
      d[k] = T[k] - F[k];
      dd += d[k] * d[k];
      cd += (c[k] - F[k]) * d[k];
    }
    const double t = std::clamp(cd / dd, 0.0, 1.0);
    bool near = true;
    for (int k = 0; k < 3; ++k)
      near = near && std::abs(a * (F[k] + t * d[k]) + (1 - a) * G[k] - P[k]) <= 8;
    if (near) return true;
  }
  return false;
}

// The colour of the manifest's temperature stop at `value`.
QRgb temperatureStop(double value) {
  QFile file(
      QStringLiteral(ORVANTA_SOURCE_DIR "/tools/fixture-backend/data/obsfield/manifest.json.json"));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  const auto manifest = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
  for (const auto& stop : manifest["fields"]["temperature"]["stops"])
    if (stop[0].get<double>() == value) return qRgb(stop[1][0], stop[1][1], stop[1][2]);
  return 0;
}

// The most common colour of `area`: the map's ground where nothing is drawn over it.
QRgb groundOf(const QImage& img, const QRect& area) {
  QHash<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); y += 2)
    for (int x = area.left(); x <= area.right(); x += 2) ++counts[img.pixel(x, y) | 0xff000000];
  QRgb best = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (!best || it.value() > counts.value(best)) best = it.key();
  return best;
}

}  // namespace

// Temperature on over Red Oak, Iowa at zoom 6: the world's field of the stations around it is
// drawn in the colours of its stops (Iowa's afternoon reads 21 to 28 degrees: between the 20
// and 30 degree stops) around the map's centre, and nothing of it far west of them; panning
// it about leaves no complaint of Qt's network layer in the program's output.
TEST(MapLayersApp, TheTemperatureFieldIsDrawnAroundTheStations) {
  OvNormanWorld world([](OvIniPrefs& prefs) {
    return ovPlantMap(prefs, {"radar", "borders", "temperature"}, OvMapView{41.0097, -95.2255, 6});
  });
  ASSERT_TRUE(world.started);
  ASSERT_TRUE(world.waitForFirstPoll()) << world.text().toStdString();
  QImage screen;
  QRect window;
  ASSERT_TRUE(ovWaitForWindow(screen, window));
  ovClickRailEntry(window, 2);  // Map
  ASSERT_TRUE(world.waitFor({QStringLiteral("GET /obsfield/temperature/6/"),
                             QStringLiteral("GET /obsfield/temperature-world/5/")}))
      << world.text().toStdString();

  const QRgb warm = temperatureStop(20), warmer = temperatureStop(30);
  ASSERT_TRUE(warm && warmer);
  // The map right of the side list, above the playback bar; its centre is Red Oak.
  const QRect map(window.left() + 400, window.top() + 54, window.width() - 402, 648);
  const QRect west(map.topLeft(), QSize(150, map.height()));
  int drawn = 0, inWest = 0;
  QPoint sum;
  const auto look = [&] {
    screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QRgb ground = groundOf(screen, west);
    drawn = inWest = 0;
    sum = {};
    for (int y = map.top(); y <= map.bottom(); y += 3)
      for (int x = map.left(); x <= map.right(); x += 3)
        if (onRamp(screen.pixel(x, y), warm, warmer, ground)) {
          ++drawn;
          sum += QPoint(x, y);
          inWest += west.contains(x, y);
        }
  };
  // Some 13,500 pixels, the same in two looks running: the tiles have faded in.
  const bool shown = QTest::qWaitFor(
      [&] {
        const int before = drawn;
        look();
        return drawn >= 1500 && std::abs(drawn - before) <= drawn / 100;
      },
      20000);
  screen.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/obsfield-temperature.png"));
  ASSERT_TRUE(shown) << drawn << " pixels of the field; see obsfield-temperature.png";
  const QPoint centre = sum / drawn;
  EXPECT_LT((centre - map.center()).manhattanLength(), 120)
      << "the field's middle at " << centre.x() - map.left() << "," << centre.y() - map.top()
      << " of the map; see obsfield-temperature.png";
  EXPECT_LE(inWest, 5) << "beyond the stations' reach; see obsfield-temperature.png";

  // Panned to and fro, the tiles that leave the view are cancelled in flight.
  QList<std::pair<QPoint, QPoint>> drags;
  for (int i = 0; i < 16; ++i) {
    const QPoint d(i % 4 < 2 ? 320 : 120, i % 4 < 2 ? 60 : 200);
    const QPoint step = i % 2 ? -d : d;
    drags.append({map.center() - step / 2, map.center() + step / 2});
  }
  ovDragOn(drags);
  ASSERT_TRUE(world.waitFor({QStringLiteral("GET /obsfield/temperature/6/")}));
  // The whole run's output, once the program has ended.
  world.script.terminate();
  ASSERT_TRUE(world.script.waitForFinished(15000));
  const QString output =
      QString::fromUtf8(world.script.readAllStandardError() + world.script.readAllStandardOutput());
  EXPECT_FALSE(output.contains(QStringLiteral("must only be called once"))) << output.toStdString();
}
