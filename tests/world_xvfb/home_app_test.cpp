// The real program on the recorded world (scripts/run, a saved place at Norman) in a shown
// 1280 × 860 window: it opens on Home, asks the backend for Norman's weather and the broker
// for the place's lightning within 10 s, and draws the place's radar panel from the world's
// basemap and mosaic tiles.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "core/prefs.h"
#include "support/program_environment.h"
#include "support/program_screen.h"
#include "support/norman_world.h"

namespace {

// A drawn radar panel: the recorded echoes around KTLX, north-east of Norman, in saturated
// colours over a fortieth of `area` at least (the ring and the place's mark cover far less).
bool showsRadar(const QImage& screen, const QRect& area) {
  int coloured = 0, total = 0;
  for (int y = area.top(); y <= area.bottom(); y += 3)
    for (int x = area.left(); x <= area.right(); x += 3) {
      const QColor c = QColor::fromRgb(screen.pixel(x, y));
      ++total;
      if (c.hsvSaturation() > 150 && c.value() > 120) ++coloured;
    }
  return total > 0 && coloured > total / 40;
}

}  // namespace

TEST(HomeApp, OpensOnHomeWithThePlacesWeatherRadarAndLightning) {
  OvNormanWorld world;
  ASSERT_TRUE(world.started);
  const QString& log = world.log;

  // The world is up once the backend logs its first request; from then on 10 s for the
  // home weather of Norman and the lightning subscriptions of its place.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ovReadText(log).contains(QStringLiteral("GET /")); }, 30000))
      << ovReadText(log).toStdString();
  static const QRegularExpression weather(
      QStringLiteral(R"(GET /weather\?lat=35\.22&lon=-97\.44[^\n]*hours=24)"));
  static const QRegularExpression subscribed(QStringLiteral(R"(broker: subscribe orvanta-app-\S+ )"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const QString text = ovReadText(log);
        return weather.match(text).hasMatch() && subscribed.match(text).hasMatch();
      },
      10000))
      << ovReadText(log).toStdString();

  // The radar panel, right of the left column (rail 58 + 440), under the banner, draws the
  // mosaic's recorded echoes over the basemap.
  QImage screen;
  QRect window;
  const bool drawn = QTest::qWaitFor(
      [&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        window = ovWindowOn(screen);
        return window.width() >= 1200 &&
               showsRadar(screen, window.adjusted(58 + 440 + 10, 260, -10, -200));
      },
      15000);
  EXPECT_TRUE(drawn) << "see home-app.png";
  // The world's flashes reach the place's topics; a few seconds of them fill the card.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return ovReadText(log).contains(QStringLiteral("broker: publish orvanta/glm/v1/")); },
      10000));
  // The map's and the alerts' requests in the log, and a few batches of flashes on the card.
  static const QRegularExpression radarTile(QStringLiteral(R"(GET /n0q/\d+/\d+/\d+\.png\?s=\d+)"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const QString text = ovReadText(log);
        return text.contains(QStringLiteral("GET /orvanta-basemap/")) &&
               text.contains(radarTile) && text.contains(QStringLiteral("GET /alerts/at")) &&
               text.count(QStringLiteral("broker: publish orvanta/glm/v1/")) >= 5;
      },
      20000))
      << ovReadText(log).toStdString();
  QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(ORVANTA_BINARY_DIR "/home-app.png"));
}
