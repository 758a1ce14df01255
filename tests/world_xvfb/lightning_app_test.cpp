// The real program on the recorded world (scripts/run, a saved place at Norman) in a shown
// 1280 × 860 window: the rail's Lightning entry opens the dashboard, which draws the world's
// flashes with a connected feed; leaving for the map ends the connection in the broker's log.
// On the broker's dense storm, the alarm outlasts the dashboard's flash cap, and the figures
// beside it agree with it, wide and at the least width.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "accessible_texts.h"
#include "core/prefs.h"
#include "support/norman_world.h"
#include "support/program_environment.h"
#include "support/program_screen.h"
#include "theme/colors.h"
#include "theme/palette.h"
#include "x_windows.h"

TEST(LightningApp, TheRailOpensTheDashboardOnTheWorldsFlashes) {
  OvNormanWorld world;
  ASSERT_TRUE(world.started);
  const QString& log = world.log;

  // The program is up once it asks the world for the place's alerts, and its home holds
  // the lightning console: one client subscribed.
  static const QRegularExpression subscribed(QStringLiteral(R"(broker: subscribe (orvanta-app-\S+))"));
  QString client;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto m = subscribed.match(ovReadText(log));
        if (m.hasMatch()) client = m.captured(1);
        return m.hasMatch();
      },
      30000))
      << ovReadText(log).toStdString();

  QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  const QRect window = ovWindowOn(screen);
  ASSERT_TRUE(window.isValid());
  ASSERT_GE(window.width(), 1200);
  ovClickRailEntry(window, 4);  // Lightning
  // Within 5 s: the feed's green dot (connected and live) in the right column, and flash
  // dots in accent 200 on the plot at its left.
  const QRect right = window.adjusted(window.width() - 420, 60, 0, 0);
  const QRect plot = window.adjusted(60, 120, -420, -100);
  const bool shown = QTest::qWaitFor(
      [&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return ovPixelsNear(screen, right, 0xFF3FA66A, 8) >= 3 &&
               ovPixelsNear(screen, plot, OvColors::accent200().rgb(), 24) >= 10;
      },
      5000);
  screen.save(QStringLiteral(ORVANTA_BINARY_DIR "/lightning-app.png"));
  EXPECT_TRUE(shown) << "see lightning-app.png";
  EXPECT_EQ(ovReadText(log).count(QStringLiteral("broker: connect ") + client), 1);
  EXPECT_FALSE(ovReadText(log).contains(QStringLiteral("broker: disconnect ") + client));

  // The map holds no start of the console: its connection ends.
  ovClickRailEntry(window, 2);  // Map
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return ovReadText(log).contains(QStringLiteral("broker: disconnect ") + client); }, 15000))
      << ovReadText(log).toStdString();
}

namespace {
// The text after "<label>: " of the first shown name that starts so; empty when none.
QString named(const QStringList& shown, const QString& label) {
  for (const QString& text : shown)
    if (text.startsWith(label + QStringLiteral(": "))) return text.mid(label.size() + 2);
  return {};
}

// A count of a cut window: at least one, and "+" after it.
bool atLeastOne(const QString& count) {
  static const QRegularExpression form(QStringLiteral(R"(^[1-9]\d*\+$)"));
  return form.match(count).hasMatch();
}
}  // namespace

// The broker's dense storm: one flash 3 miles ESE of Norman, then about 500 a second 18 to 26
// miles out. Once more than 4000 have followed it, the feed holds 4000 (its cap) and has
// dropped the near flash; the banner still reads the alarm, as a screen reader reads it,
// and never that nothing struck or that it is all clear. Its figures name the near flash
// and count it, and every count of the cut window says it is a lower bound; at 420 wide the
// nearest panel and the alarm radius's band tile do the same.
TEST(LightningApp, TheAlarmOutlastsTheFlashCap) {
  OvAccessibleTexts texts;
  ASSERT_TRUE(texts.start()) << texts.error().toStdString();
  QProcessEnvironment extra = texts.environment();
  extra.insert(QStringLiteral("ORVANTA_FLASHES"), QStringLiteral("dense"));
  OvNormanWorld world({}, extra);
  ASSERT_TRUE(world.started);
  // The home screen's lightning card starts the console; the storm starts with its subscribe.
  ASSERT_TRUE(world.waitFor({QStringLiteral("broker: flashes start")}))
      << world.text().toStdString();
  QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  QRect window = ovWindowOn(screen);
  ASSERT_TRUE(window.isValid());
  ovClickRailEntry(window, 4);  // Lightning

  // More than 4000 flashes published after the near one ("second N: K flashes, T in all").
  static const QRegularExpression second(
      QStringLiteral(R"(broker: second (\d+): \d+ flashes, (\d+) in all)"));
  const auto publishedAfterNear = [&] {
    const QString log = world.text();
    if (!log.contains(QStringLiteral("broker: single flash at second 2"))) return 0;
    int near = -1, last = 0;
    for (auto it = second.globalMatch(log); it.hasNext();) {
      const auto m = it.next();
      if (m.captured(1).toInt() == 2) near = m.captured(2).toInt();
      last = m.captured(2).toInt();
    }
    return near < 0 ? 0 : last - near;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return publishedAfterNear() > 4000; }, 60000))
      << world.text().toStdString();

  // The feed panel: a green dot for the connection and the amber one of a full feed.
  const QRect right = window.adjusted(window.width() - 420, 60, 0, 0);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return ovPixelsNear(screen, right, 0xFF3FA66A, 8) >= 3 &&
               ovPixelsNear(screen, right, 0xFFE79C3C, 8) >= 3;
      },
      20000));
  QStringList shown;
  QString title, body;
  const bool alarm = QTest::qWaitFor(
      [&] {
        shown = texts.shownNames();
        title = body = QString();
        for (const QString& text : shown) {
          if (text.startsWith(QStringLiteral("Alarm · ")) ||
              text.startsWith(QStringLiteral("All clear")) ||
              text.startsWith(QStringLiteral("Watching within")) ||
              text.startsWith(QStringLiteral("Waiting for")))
            title = text;
          if (text.startsWith(QStringLiteral("Last flash inside")) ||
              text.startsWith(QStringLiteral("No flash")) ||
              text.startsWith(QStringLiteral("Nothing inside")) ||
              text.startsWith(QStringLiteral("The feed is not")))
            body = text;
        }
        return !title.isEmpty() && !body.isEmpty();
      },
      20000);
  ASSERT_TRUE(alarm) << "shown: " << shown.join(QStringLiteral(" | ")).toStdString();
  // The figures as a screen reader reads them ("Nearest: 3.1 mi").
  QString nearest, inside, rate;
  const bool figures = QTest::qWaitFor(
      [&] {
        shown = texts.shownNames();
        nearest = named(shown, QStringLiteral("Nearest"));
        inside = named(shown, QStringLiteral("Inside 8 mi"));
        rate = named(shown, QStringLiteral("Rate"));
        return !nearest.isEmpty() && !inside.isEmpty() && !rate.isEmpty();
      },
      20000);
  screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  screen.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/lightning-capped-figures.png"));
  ASSERT_TRUE(figures) << "shown: " << shown.join(QStringLiteral(" | ")).toStdString();
  EXPECT_EQ(title.toStdString(), "Alarm · lightning within 8 mi")
      << "see lightning-capped-figures.png";
  EXPECT_TRUE(body.startsWith(QStringLiteral("Last flash inside the radius ")))
      << body.toStdString();
  EXPECT_TRUE(body.endsWith(QStringLiteral(" min if nothing else strikes inside it.")))
      << body.toStdString();
  ASSERT_TRUE(nearest.endsWith(QStringLiteral(" mi"))) << nearest.toStdString();
  EXPECT_LE(nearest.chopped(3).toDouble(), 4.0) << nearest.toStdString();
  EXPECT_GT(nearest.chopped(3).toDouble(), 0.0) << nearest.toStdString();
  EXPECT_TRUE(named(shown, QStringLiteral("Bearing")).startsWith(QStringLiteral("ESE ")))
      << named(shown, QStringLiteral("Bearing")).toStdString();
  ASSERT_TRUE(inside.endsWith(QStringLiteral(" flashes"))) << inside.toStdString();
  EXPECT_TRUE(atLeastOne(inside.chopped(8))) << inside.toStdString();
  EXPECT_TRUE(atLeastOne(rate.chopped(5))) << rate.toStdString();

  // To Settings and back: the console stops with the dashboard and its feed empties, but the
  // strike stays with Norman, so the alarm and the figures it backs hold on return.
  const std::optional<QRect> settingsEntry = texts.extentsOf(QStringLiteral("Settings"));
  ASSERT_TRUE(settingsEntry) << "shown: "
                             << texts.shownNames().join(QStringLiteral(" | ")).toStdString();
  const int disconnects = world.text().count(QStringLiteral("broker: disconnect "));
  // The row reaches under the collapsed rail's neighbours; its icon is at the left.
  ovClickAt(QPoint(window.left() + 28, settingsEntry->center().y()));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return world.text().count(QStringLiteral("broker: disconnect ")) > disconnects; },
      20000))
      << world.text().toStdString();
  ovClickRailEntry(window, 4);  // Lightning
  const bool back = QTest::qWaitFor(
      [&] {
        shown = texts.shownNames();
        nearest = named(shown, QStringLiteral("Nearest"));
        inside = named(shown, QStringLiteral("Inside 8 mi"));
        return !nearest.isEmpty() && !inside.isEmpty();
      },
      20000);
  screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  screen.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/lightning-after-settings.png"));
  ASSERT_TRUE(back) << "shown: " << shown.join(QStringLiteral(" | ")).toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("Alarm · lightning within 8 mi")))
      << "see lightning-after-settings.png; shown: "
      << shown.join(QStringLiteral(" | ")).toStdString();
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const QString& text) {
    return text.startsWith(QStringLiteral("Last flash inside the radius "));
  })) << shown.join(QStringLiteral(" | ")).toStdString();
  ASSERT_TRUE(nearest.endsWith(QStringLiteral(" mi"))) << nearest.toStdString();
  EXPECT_LE(nearest.chopped(3).toDouble(), 4.0) << nearest.toStdString();
  EXPECT_GT(nearest.chopped(3).toDouble(), 0.0) << nearest.toStdString();
  EXPECT_EQ(inside, QStringLiteral("1+ flashes")) << inside.toStdString();

  // At the least width: no figures in the banner, but the nearest panel and the band tiles.
  ASSERT_TRUE(ovNarrowWindow(420, screen, window)) << window.width();
  static const QRegularExpression line(QStringLiteral(R"(^([NESW]{1,3}) \d+° · \d+ (s|min) ago)"));
  QString band, distance, meta;
  const bool narrow = QTest::qWaitFor(
      [&] {
        shown = texts.shownNames();
        band = named(shown, QStringLiteral("≤ 8 mi"));
        distance = meta = QString();
        // The nearest panel: the distance, "mi", then the line under them.
        for (qsizetype i = 2; i < shown.size(); ++i)
          if (line.match(shown[i]).hasMatch() && shown[i - 1] == QStringLiteral("mi")) {
            distance = shown[i - 2];
            meta = shown[i];
          }
        return !band.isEmpty() && !distance.isEmpty() &&
               named(shown, QStringLiteral("Nearest")).isEmpty();
      },
      20000);
  screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  screen.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/lightning-capped-narrow.png"));
  ASSERT_TRUE(narrow) << "shown: " << shown.join(QStringLiteral(" | ")).toStdString();
  EXPECT_TRUE(atLeastOne(band)) << band.toStdString() << ", see lightning-capped-narrow.png";
  EXPECT_LE(distance.toDouble(), 4.0) << distance.toStdString();
  EXPECT_GT(distance.toDouble(), 0.0) << distance.toStdString();
  EXPECT_EQ(line.match(meta).captured(1).toStdString(), "ESE") << meta.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("Alarm · lightning within 8 mi")));
}

// The recorded Norman storm in its first minutes, with a 30-minute window: the feed holds the
// flashes only from when it began covering Norman, so the rate chart shades its bins from −30
// min up to the bin of that instant, labelled "not held" (as a screen reader reads it too),
// and the storm's bars stand after it. A minute after the feed subscribed, the newest bin
// leaves the band.
TEST(LightningApp, TheRateChartShadesTheMinutesBeforeTheWatch) {
  OvAccessibleTexts texts;
  ASSERT_TRUE(texts.start()) << texts.error().toStdString();
  OvNormanWorld world({}, texts.environment());
  ASSERT_TRUE(world.started);
  // The home screen's lightning card starts the console: its first lightning topic.
  static const QRegularExpression lightning(
      QStringLiteral(R"(broker: subscribe orvanta-app-\S+ orvanta/glm/)"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return lightning.match(world.text()).hasMatch(); }, 30000))
      << world.text().toStdString();
  QElapsedTimer subscribed;
  subscribed.start();
  QImage screen;
  QRect window;
  ASSERT_TRUE(ovWaitForWindow(screen, window));
  ovClickRailEntry(window, 4);  // Lightning
  // The 30-minute window, asked again should a click land while the toolbar is still being
  // laid out.
  const QString chartName = QStringLiteral("Flash rate chart · last 30 min");
  bool thirty = false;
  for (int attempt = 0; attempt < 5 && !thirty; ++attempt) {
    std::optional<QRect> button;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (button = texts.extentsOf(QStringLiteral("30 min"))).has_value(); }, 20000));
    ovClickAt(button->center());
    thirty = QTest::qWaitFor([&] { return texts.extentsOf(chartName).has_value(); }, 3000);
  }
  ASSERT_TRUE(thirty) << texts.shownNames().join(QStringLiteral(" | ")).toStdString();

  // The band's extents and a look at the screen, between two readings of the chart's that
  // agree (the sheet may be laid out anew meanwhile), until the newest of 30 one-minute bins
  // is held.
  std::optional<QRect> chart, band;
  qint64 at = 0;
  const bool left = QTest::qWaitFor(
      [&] {
        chart = texts.extentsOf(chartName);
        band = texts.extentsOf(QStringLiteral("not held"));
        at = subscribed.elapsed();
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (!chart || !band || texts.extentsOf(chartName) != chart) return false;
        return band->right() < chart->right() - chart->width() / 60;
      },
      150000);
  screen.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/lightning-chart-not-held.png"));
  ASSERT_TRUE(left) << "see lightning-chart-not-held.png";
  // The band runs from the chart's left edge (−30 min) to the right edge of the 29th bar.
  const double step = (chart->width() + 2) / 30.0;
  EXPECT_EQ(band->left(), chart->left());
  EXPECT_EQ(band->top(), chart->top());
  EXPECT_EQ(band->height(), 96);
  EXPECT_NEAR(band->right() + 1 - chart->left(), 29 * step - 2, 1.0)
      << "see lightning-chart-not-held.png";
  // It took the minute since the feed began covering Norman (seen here a moment late, polled
  // at a loaded machine's pace).
  EXPECT_GE(at, 58000);
  EXPECT_LE(at, 80000);

  // As drawn: the band's fill and its label, and the storm's bars in the newest bins.
  const OvPalette& palette = ovPixelsNear(screen, window, OvPalette::dark.bg.rgb(), 2) >
                                     ovPixelsNear(screen, window, OvPalette::light.bg.rgb(), 2)
                                 ? OvPalette::dark
                                 : OvPalette::light;
  EXPECT_GE(ovPixelsNear(screen, band->adjusted(0, 30, 0, -30), palette.neutral900.rgb(), 2),
            band->width() * 20);
  EXPECT_GE(
      ovPixelsNear(screen, QRect(band->left(), band->top(), 80, 22), palette.neutral500.rgb(), 40),
      8)
      << "the \"not held\" label";
  EXPECT_GE(ovPixelsNear(screen,
                         QRect(band->right() + 2, band->top(), chart->right() - band->right(), 96),
                         palette.accent200.rgb(), 8),
            10);
}
