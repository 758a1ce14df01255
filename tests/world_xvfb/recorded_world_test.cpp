// scripts/run as a new user runs it: the real program on the recorded world, with one saved
// place at Norman, Oklahoma; the world's programs go when the script is stopped, and a
// given backend address starts no world at all.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "core/prefs.h"
#include "support/program_environment.h"
#include "support/program_screen.h"
#include "support/saved_places.h"

namespace {


class RecordedWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    // A fresh preference file holding one saved place.
    OvIniPrefs prefs(home.filePath("config/orvanta/orvanta.ini"));
    ASSERT_TRUE(ovPlantPlaces(prefs, {ovNormanPlace()}));
  }

  void start(const QMap<QString, QString>& extra = {}) {
    QProcessEnvironment more;
    for (auto it = extra.begin(); it != extra.end(); ++it) more.insert(it.key(), it.value());
    ovStartWorld(script, home, logPath(), more);
    ASSERT_TRUE(script.waitForStarted());
  }

  QString logPath() const { return home.filePath("world.log"); }
  QString output() {
    _output += QString::fromUtf8(script.readAllStandardOutput());
    return _output;
  }

  void TearDown() override {
    if (script.state() != QProcess::NotRunning) {
      script.terminate();
      if (!script.waitForFinished(10000)) script.kill();
    }
  }

  QTemporaryDir home;
  QProcess script;
  QString _output;
};

bool alive(qint64 pid) { return ::kill(pid_t(pid), 0) == 0; }

// A drawn map: two colours (land and water, or land and the alerts' fill over the opening
// view) each cover a good part of `area` (a view still without its basemap is one colour),
// and alert polygons put strong red in it.
bool showsMapAndAlerts(const QImage& screen, const QRect& area) {
  QHash<QRgb, int> counts;
  int red = 0, total = 0;
  for (int y = area.top(); y <= area.bottom(); y += 2)
    for (int x = area.left(); x <= area.right(); x += 2) {
      const QRgb c = screen.pixel(x, y);
      ++counts[c & 0xffffff];
      ++total;
      if (qRed(c) - std::max(qGreen(c), qBlue(c)) > 80) ++red;
    }
  QList<int> sizes = counts.values();
  std::sort(sizes.begin(), sizes.end(), std::greater<>());
  return sizes.size() >= 2 && sizes[1] > total / 20 && red > 20;
}

// Radar echoes: the mosaic's greens (20 to 45 dBZ), which neither the basemap nor the alerts use.
bool showsRadarEchoes(const QImage& screen, const QRect& area) {
  int green = 0;
  for (int y = area.top(); y <= area.bottom(); y += 2)
    for (int x = area.left(); x <= area.right(); x += 2) {
      const QRgb c = screen.pixel(x, y);
      if (qGreen(c) - std::max(qRed(c), qBlue(c)) > 80) ++green;
    }
  return green > 20;
}

// Warning rows in the side list: their red stripes run down the list panel's left edge.
bool listsWarnings(const QImage& screen, int x, int top, int bottom) {
  int red = 0;
  for (int y = top; y <= bottom; ++y) {
    const QRgb c = screen.pixel(x, y);
    if (qRed(c) - std::max(qGreen(c), qBlue(c)) > 80) ++red;
  }
  return red > 60;
}

TEST_F(RecordedWorld, RunsTheAppOnTheWorldAndLeavesNothingBehind) {
  QElapsedTimer running;
  running.start();
  start();
  // The app asks the world for the alerts at the saved place.
  const bool asked = QTest::qWaitFor(
      [&] { return ovReadText(logPath()).contains(QStringLiteral("GET /alerts/at")); }, 20000);
  const QString log = ovReadText(logPath());
  ASSERT_TRUE(asked) << log.toStdString() << script.readAllStandardError().toStdString();
  EXPECT_TRUE(output().contains(QStringLiteral("Orvanta on the recorded world")))
      << output().toStdString();
  EXPECT_TRUE(output().contains(QStringLiteral("ORVANTA_API_URL=")));
  // The window, once it is on the screen and painted (the same box twice running).
  QRect window;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QRect seen = ovWindowOn(QGuiApplication::primaryScreen()->grabWindow(0).toImage());
        const bool settled = seen.isValid() && seen == window && seen.width() > 600;
        window = seen;
        return settled;
      },
      20000));

  // The map and alerts checks run before the world's 30 s poll adds a warning, whose arrival
  // card would cover the window.
  // The Map destination, second in the rail, shows the world's basemap and its alerts.
  const auto click = [](int x, int y) { ovClickAt({x, y}); };
  click(window.left() + 28, window.top() + 108);
  QImage map;
  const bool drawn = QTest::qWaitFor(
      [&] {
        map = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        // Right of the rail (58) and the side list (340), under the header (52).
        return showsMapAndAlerts(map, window.adjusted(400, 52, 0, 0)) &&
               listsWarnings(map, window.left() + 58 + 1, window.top() + 250,
                             window.bottom() - 80);
      },
      20000);
  map.save(QStringLiteral(ORVANTA_BINARY_DIR "/recorded-world-map.png"));
  EXPECT_TRUE(drawn) << "see recorded-world-map.png";
  // The radar mosaic's recorded echoes are around Chicago, east of the opening view over Iowa
  // (which has none): three steps out with the map's zoom-out button bring them in.
  for (int i = 0; i < 3; ++i) click(window.left() + 429, window.top() + 672);
  QImage wide;
  const bool echoes = QTest::qWaitFor(
      [&] {
        wide = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return showsRadarEchoes(wide, window.adjusted(400, 52, 0, -120));
      },
      20000);
  wide.save(QStringLiteral(ORVANTA_BINARY_DIR "/recorded-world-radar.png"));
  EXPECT_TRUE(echoes) << "see recorded-world-radar.png";

  // The Alerts destination, third in the rail: the rail marks it as it marked the map.
  const QRgb marked = map.pixel(window.left() + 1, window.top() + 108);
  click(window.left() + 28, window.top() + 150);
  QImage alerts;
  const bool switched = QTest::qWaitFor(
      [&] {
        alerts = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return alerts.pixel(window.left() + 1, window.top() + 150) == marked &&
               alerts.pixel(window.left() + 1, window.top() + 108) != marked;
      },
      10000);
  alerts.save(QStringLiteral(ORVANTA_BINARY_DIR "/alerts-app.png"));
  EXPECT_TRUE(switched) << "see alerts-app.png";
  // Home again: the program runs its 20 s on the world (answers, lightning and Level II painted).
  click(window.left() + 28, window.top() + 66);
  QTest::qWait(int(std::max<qint64>(0, 20000 - running.elapsed())));
  const QPixmap grab = QGuiApplication::primaryScreen()->grabWindow(0);
  EXPECT_TRUE(grab.save(QStringLiteral(ORVANTA_BINARY_DIR "/recorded-world.png")));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const QString mapLog = ovReadText(logPath());
        return mapLog.contains(QStringLiteral("GET /alerts/in-bounds")) &&
               mapLog.contains(QStringLiteral("GET /orvanta-basemap/")) &&
               mapLog.contains(QStringLiteral("GET /n0q/"));  // the live radar mosaic
      },
      10000));

  static const QRegularExpression pids(
      QStringLiteral(R"(world: broker pid (\d+) on \S+, backend pid (\d+))"));
  const auto m = pids.match(log);
  ASSERT_TRUE(m.hasMatch()) << log.toStdString();
  const qint64 broker = m.captured(1).toLongLong(), backend = m.captured(2).toLongLong();
  ASSERT_EQ(script.state(), QProcess::Running)
      << "the program ended early, code " << script.exitCode() << "\n"
      << output().toStdString() << script.readAllStandardError().toStdString();
  EXPECT_TRUE(alive(broker));
  EXPECT_TRUE(alive(backend));

  script.terminate();  // SIGTERM, as a session ending would
  ASSERT_TRUE(script.waitForFinished(15000));
  EXPECT_FALSE(alive(broker));
  EXPECT_FALSE(alive(backend));
}

// Tried as a new user would: the Map's layer bar, "All layers", and "Cells" switched on in
// the layers dialog, which asks the world for the storm cells.
TEST_F(RecordedWorld, TheLayersDialogTurnsCellsOn) {
  start();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return ovReadText(logPath()).contains(QStringLiteral("GET /alerts/at")); }, 20000))
      << ovReadText(logPath()).toStdString();
  QRect window;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        window = ovWindowOn(QGuiApplication::primaryScreen()->grabWindow(0).toImage());
        return window.width() > 900 && window.height() > 600;
      },
      20000));
  QTest::qWait(2000);
  window = ovWindowOn(QGuiApplication::primaryScreen()->grabWindow(0).toImage());
  const auto click = [](int x, int y) { ovClickAt({x, y}); };
  click(window.left() + 28, window.top() + 108);
  // The map asks for the alerts of its view once it is up; its tiles follow.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return ovReadText(logPath()).contains(QStringLiteral("GET /alerts/in-bounds")); },
      20000));
  QTest::qWait(3000);
  QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  shot.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/layer-bar-wide.png"));
  EXPECT_FALSE(ovReadText(logPath()).contains(QStringLiteral("GET /storms/active")));

  // "All layers" at the bar's right end: its circle is 70 px above the window's foot.
  const QRgb before = shot.pixel(window.left() + 200, window.top() + 30);
  click(window.right() - 46, window.bottom() - 70);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return shot.pixel(window.left() + 200, window.top() + 30) != before;
      },
      10000))
      << "the dialog's barrier never came";
  QTest::qWait(500);
  shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  shot.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/layers-dialog-wide.png"));

  // The dialog in the middle: head 56, list padding 12, the "HAZARDS" heading, then alerts,
  // outlook and storm cells rows of 44; the switch is the rows' last 52 px of the list's 236.
  const int w = std::min(760, window.width() - 32), h = std::min(620, window.height() - 48);
  const int left = window.left() + (window.width() - w) / 2;
  const int top = window.top() + (window.height() - h) / 2;
  click(left + 236 - 1 - 26, top + 56 + 12 + 43 + 2 * 44 + 22);
  const bool asked = QTest::qWaitFor(
      [&] { return ovReadText(logPath()).contains(QStringLiteral("GET /storms/active")); }, 10000);
  QTest::qWait(500);
  shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  shot.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/layers-dialog-cells.png"));
  EXPECT_TRUE(asked) << "see layers-dialog-cells.png";
}

TEST_F(RecordedWorld, AGivenBackendStartsNoWorld) {
  start({{"ORVANTA_API_URL", "http://127.0.0.1:9"}});
  // The script hands over to the app itself: the process becomes the program, with the
  // address given.
  const QString exe = QStringLiteral("/proc/%1/exe").arg(script.processId());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return QFileInfo(exe).symLinkTarget().endsWith(QLatin1String("/orvanta")); }, 20000))
      << QFileInfo(exe).symLinkTarget().toStdString();
  // procfs files report no size, so they are read as a stream. The new image's environment
  // can read empty for a moment after the switch shows in exe.
  QList<QByteArray> environ;
  (void)QTest::qWaitFor(
      [&] {
        std::ifstream environFile("/proc/" + std::to_string(script.processId()) + "/environ");
        const std::string text{std::istreambuf_iterator<char>(environFile), {}};
        environ = QByteArray::fromStdString(text).split('\0');
        return text.find("ORVANTA_") != std::string::npos;
      },
      5000);
  EXPECT_TRUE(environ.contains("ORVANTA_API_URL=http://127.0.0.1:9"));
  EXPECT_FALSE(std::any_of(environ.begin(), environ.end(), [](const QByteArray& v) {
    return v.startsWith("ORVANTA_MQTT_URL=");
  }));
  EXPECT_FALSE(QFile::exists(logPath()));
  EXPECT_FALSE(output().contains(QStringLiteral("recorded world")));
}

}  // namespace
