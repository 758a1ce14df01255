// The real program on the recorded world (scripts/run, a saved place at Red Oak) with a
// notification area, its window hidden to the tray. scripts/run started again on the same
// home, session bus and services ends at once with one line and status 0, having started no
// world; the running copy's window comes back on Home, with one tray icon, and the backend
// still sees one poller.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <string>

#include "support/norman_world.h"
#include "support/program_environment.h"
#include "support/program_screen.h"
#include "support/saved_places.h"
#include "support/world_servers.h"
#include "world_xvfb/accessible_texts.h"
#include "x_windows.h"

namespace {

// The notification area's strip at the top of the screen.
constexpr int kTrayStrip = 40;

// Red Oak as planted: 41.0097, -95.2255.
const QString kRedOakAlerts = QStringLiteral("GET /alerts/at?lat=41.0097&lon=-95.2255");

// The program's icons docked in the notification area.
int trayIcons() {
  int icons = 0;
  const QString tree = run("xwininfo", {"-root", "-tree"});
  static const QRegularExpression line(QStringLiteral(
      R"re(\("orvanta" "[^"]*"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re"));
  for (auto it = line.globalMatch(tree); it.hasNext();) {
    const auto m = it.next();
    const int w = m.captured(1).toInt(), h = m.captured(2).toInt(), top = m.captured(4).toInt();
    if (w >= 8 && w <= 64 && h <= 64 && top >= 0 && top < kTrayStrip) ++icons;
  }
  return icons;
}

}  // namespace

TEST(OneCopyApp, ASecondStartBringsTheRunningWindowForwardAndEnds) {
  OvAccessibleTexts texts;
  ASSERT_TRUE(texts.start()) << texts.error().toStdString();
  QProcess trayer;
  const auto stopTrayer = qScopeGuard([&] {
    trayer.terminate();
    if (!trayer.waitForFinished(10000)) trayer.kill();
  });
  trayer.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                          "32", "--transparent", "false"});
  ASSERT_TRUE(trayer.waitForStarted());
  ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));

  OvNormanWorld world([](OvIniPrefs& prefs) { return ovPlantPlaces(prefs, {ovRedOakPlace()}); },
                      texts.environment());
  ASSERT_TRUE(world.started);
  XWindow window;
  const auto findWindow = [&] {
    for (const XWindow& w : windowsNamed("Orvanta"))
      if (w.isMainWindow()) window = w;
    return window.id != 0;
  };
  ASSERT_TRUE(QTest::qWaitFor(findWindow, 40000));
  ASSERT_TRUE(world.waitFor({kRedOakAlerts}, 40000)) << world.text().right(3000).toStdString();
  ASSERT_TRUE(QTest::qWaitFor([] { return trayIcons() == 1; }, 30000)) << "no tray icon";

  // Hidden to the tray; a close the window was not ready for is sent again.
  const auto viewable = [&] {
    return run("xwininfo", {"-id", QString::number(window.id)}).contains("IsViewable");
  };
  for (int attempt = 0; attempt < 4 && viewable(); ++attempt) {
    ovCloseWindow(window.id);
    (void)QTest::qWaitFor([&] { return !viewable(); }, 5000);
  }
  ASSERT_FALSE(viewable());
  ASSERT_EQ(world.script.state(), QProcess::Running);

  // Again, on the same home, session bus and services.
  OvWorldServers servers(world.log);
  ASSERT_TRUE(servers.read()) << servers.error().toStdString();
  const QProcessEnvironment again = servers.programEnvironment(texts.environment());
  const QString secondLog = world.home.filePath("second-world.log");
  QProcess second;
  QElapsedTimer took;
  took.start();
  ovStartWorld(second, world.home, secondLog, again);
  const auto stopSecond = qScopeGuard([&] {
    if (second.state() == QProcess::NotRunning) return;
    second.kill();
    second.waitForFinished(5000);
  });
  ASSERT_TRUE(second.waitForFinished(10000)) << "the second start still runs";
  EXPECT_LT(took.elapsed(), 10000);
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  const QString said = QString::fromUtf8(second.readAllStandardError());
  EXPECT_TRUE(said.split(u'\n').contains(
      QStringLiteral("Orvanta is already running; its window was brought forward.")))
      << said.toStdString();
  // No world of its own: its log was never made, and it named none.
  EXPECT_FALSE(QFile::exists(secondLog));
  EXPECT_FALSE(QString::fromUtf8(second.readAllStandardOutput()).contains("recorded world"));
  // Red Oak's alert requests from here on, with when the test saw each.
  QList<qint64> asked;
  qsizetype seen = world.text().count(kRedOakAlerts);
  QElapsedTimer watch;
  watch.start();
  const auto sample = [&] {
    for (const qsizetype now = world.text().count(kRedOakAlerts); seen < now; ++seen)
      asked << watch.elapsed();
  };

  // The running copy's window is back where it was: Home, with Red Oak.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        sample();
        return viewable();
      },
      10000));
  const qint64 shown = watch.elapsed();
  QImage screen;
  QRect box;
  const auto onHome = [&] {
    sample();
    screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QImage below = screen.copy(0, kTrayStrip, screen.width(), screen.height() - kTrayStrip);
    box = ovWindowOn(below).translated(0, kTrayStrip);
    if (!box.isValid() || box.width() < 1200) return false;
    // The rail marks its first row, Home: not Map or Alerts below it.
    const auto rail = [&](int y) { return screen.pixel(box.left() + 1, box.top() + y); };
    return rail(66) != rail(108) && rail(108) == rail(150);
  };
  const bool home = QTest::qWaitFor(onHome, 20000);
  const QString grab = QStringLiteral(ORVANTA_BINARY_DIR "/one-copy-brought-forward.png");
  (box.isValid() ? screen.copy(box) : screen).save(grab);
  EXPECT_TRUE(home) << "see " << grab.toStdString();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        sample();
        return texts.shownNames().contains(QStringLiteral("Red Oak"));
      },
      20000))
      << texts.shownNames().join(" | ").toStdString();
  EXPECT_EQ(trayIcons(), 1);
  EXPECT_EQ(world.script.state(), QProcess::Running);

  // The window's return refreshes the alerts, as a return from the tray does, and what it
  // sets going may refresh them again within seconds (later on a loaded machine); the 30 s
  // after it are left to that. Then one poller: over the next 65 s two or three asks, 25 s
  // apart at least (a second poller would ask twice as often, at its own times).
  constexpr qint64 kReturn = 30000;
  while (watch.elapsed() < shown + kReturn + 65000) {
    sample();
    QTest::qWait(200);
  }
  QList<qint64> polls;
  for (const qint64 t : asked)
    if (t > shown + kReturn) polls << t;
  QStringList times;
  for (const qint64 t : asked) times << QString::number(t);
  const std::string when =
      "shown at " + std::to_string(shown) + " ms, asks at " + times.join(' ').toStdString();
  EXPECT_GE(asked.size() - polls.size(), 1) << "no refresh on the return; " << when;
  EXPECT_GE(polls.size(), 2) << when;
  EXPECT_LE(polls.size(), 3) << when;
  for (qsizetype i = 1; i < polls.size(); ++i) EXPECT_GE(polls[i] - polls[i - 1], 25000) << when;
}
