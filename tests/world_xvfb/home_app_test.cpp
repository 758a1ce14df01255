// The real program on the recorded world (scripts/run, a saved place at Norman) in a shown
// 1280 × 860 window: it opens on Home, asks the backend for Norman's weather and the broker
// for the place's lightning within 10 s, and draws the place's radar panel from the world's
// basemap and mosaic tiles. With the backend stopped, Home's alert strip no longer calls the
// place all clear, until the backend answers again.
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
#include "support/norman_world.h"
#include "support/program_environment.h"
#include "support/program_screen.h"
#include "support/world_servers.h"
#include "world_xvfb/accessible_texts.h"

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

// Pixels of `area` of the all-clear's green, or close to it.
int greenPixels(const QImage& img, const QRect& area) {
  return ovPixelsNear(img, area, 0xFF3FA66A, 30);
}

// Pixels of `area` far from its top-left pixel's colour: drawn text on the strip's plain fill.
int inkedPixels(const QImage& img, const QRect& area) {
  const QRgb fill = img.pixel(area.topLeft());
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = img.pixel(x, y);
      n += std::abs(qRed(p) - qRed(fill)) + std::abs(qGreen(p) - qGreen(fill)) +
               std::abs(qBlue(p) - qBlue(fill)) >
           60;
    }
  return n;
}

}  // namespace

// Norman's first answer has arrived (no alerts there: the all-clear). The backend stops: the
// next refresh fails, and within 70 s the strip reads that the alerts are not updating and
// the last set had none, its glyph in the watch ink; no all-clear is shown anywhere. The
// backend back on its port, the all-clear returns within 60 s.
TEST(HomeApp, NoAllClearWhileTheBackendIsDown) {
  OvAccessibleTexts texts;
  ASSERT_TRUE(texts.start()) << texts.error().toStdString();
  OvNormanWorld world({}, texts.environment());
  ASSERT_TRUE(world.started);
  OvWorldServers servers(world.log);
  ASSERT_TRUE(servers.read()) << servers.error().toStdString();
  QImage screen;
  QRect window;
  ASSERT_TRUE(ovWaitForWindow(screen, window));
  const QString clear = QStringLiteral("No active NWS alerts for this place");
  const QString lastSet = QStringLiteral("Alerts not updating \u00b7 none in the last set");
  const auto shown = [&] { return texts.shownNames().join(QStringLiteral(" | ")).toStdString(); };
  ASSERT_TRUE(texts.waitForName(clear, 30000)) << shown();
  // The strip's glyph (left of its text) and the text itself, on the screen.
  const auto parts = [&](const QString& name) -> std::optional<std::pair<QRect, QRect>> {
    const std::optional<QRect> strip = texts.extentsOf(name);
    if (!strip || strip->width() < 200) return std::nullopt;
    return std::pair{QRect(strip->left() + 8, strip->top(), 36, strip->height()),
                     QRect(strip->left() + 44, strip->top() + 4, 260, strip->height() - 8)};
  };
  auto before = parts(clear);
  ASSERT_TRUE(before) << shown();
  screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  EXPECT_GT(greenPixels(screen, before->first), 4) << "the all-clear's check mark";

  ASSERT_TRUE(servers.stopBackend()) << servers.error().toStdString();
  QStringList names;
  const bool says = QTest::qWaitFor(
      [&] {
        names = texts.shownNames();
        return names.contains(lastSet);
      },
      70000);
  const auto after = parts(lastSet);
  screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  screen.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/home-not-updating.png"));
  ASSERT_TRUE(says) << "see home-not-updating.png; " << shown();
  EXPECT_FALSE(names.contains(clear)) << shown();
  ASSERT_TRUE(after) << shown();
  EXPECT_GT(ovWarmPixels(screen, after->first), 10) << "see home-not-updating.png: the glyph";
  EXPECT_EQ(greenPixels(screen, after->first), 0) << "see home-not-updating.png: no check mark";
  EXPECT_GT(inkedPixels(screen, after->second), 150) << "see home-not-updating.png: the text";

  ASSERT_TRUE(servers.startBackend()) << servers.error().toStdString();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        names = texts.shownNames();
        return names.contains(clear) && !names.contains(lastSet);
      },
      60000))
      << shown();
}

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
