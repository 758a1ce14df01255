// The real program, signed in as the world's spotter, sends a wall cloud report while the
// backend it talks to is frozen: its port takes the request and nothing answers. While the
// wizard shows "Sending", the program ends: killed, quit from the tray, or ended by SIGTERM.
// Started again on the same home and session bus, the backend still frozen, its Outbox lists
// the report as waiting. Once the backend goes on, the report sends itself with no input, and
// the backend holds it once. The restart takes over the lock the ended program left.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "core/prefs.h"
#include "data/spotter_queue.h"
#include "support/norman_world.h"
#include "support/program_environment.h"
#include "support/program_screen.h"
#include "support/world_servers.h"
#include "world_walks_xvfb/spotter_walk.h"
#include "world_xvfb/accessible_texts.h"

namespace {

using nlohmann::json;

// The notification area's strip at the top of the screen, kept out of the window's box.
constexpr int kTrayStrip = 40;

// The program's window on the black root, below the notification area when one runs.
[[nodiscard]] bool keptWindow(QImage& screen, QRect& window, int timeoutMs = 40000) {
  return QTest::qWaitFor(
      [&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QImage below =
            screen.copy(0, kTrayStrip, screen.width(), screen.height() - kTrayStrip);
        window = ovWindowOn(below).translated(0, kTrayStrip);
        return window.isValid() && window.width() >= 1200;
      },
      timeoutMs);
}

// The id of the program that scripts/run (`script`) started, or 0.
qint64 programOf(const QProcess& script) {
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
  for (const QString& entry : entries) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (!number) continue;
    // "pid (comm) state ppid ..."
    const QString stat = ovReadText(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(u')');
    if (close < 0 || stat.mid(stat.indexOf(u'(') + 1, close - stat.indexOf(u'(') - 1) != "orvanta")
      continue;
    const QStringList rest = stat.mid(close + 2).split(u' ');
    if (rest.size() > 1 && rest[1].toLongLong() == script.processId()) return pid;
  }
  return 0;
}

// The program's top-level boxes on the screen that `fits`, as xwininfo lists them.
template <class Fits>
QRect programBox(Fits fits) {
  QProcess tree;
  tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
  tree.waitForFinished(10000);
  static const QRegularExpression line(QStringLiteral(
      R"re(\("orvanta" "[^"]*"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re"));
  for (auto it = line.globalMatch(QString::fromUtf8(tree.readAllStandardOutput())); it.hasNext();) {
    const auto m = it.next();
    const QRect box(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(),
                    m.captured(2).toInt());
    if (fits(box)) return box;
  }
  return {};
}

// The program's icon docked in the notification area; empty while none.
QRect trayIcon() {
  return programBox([](const QRect& box) {
    return box.width() >= 8 && box.width() <= 64 && box.height() <= 64 && box.top() >= 0 &&
           box.bottom() < kTrayStrip;
  });
}

// The tray's menu once it shows beside the notification area; empty while none.
QRect trayMenu() {
  return programBox([](const QRect& box) {
    return box.height() > 120 && box.width() > 80 && box.width() < 700 && box.top() < kTrayStrip;
  });
}

void clickOn(const QPoint& at, int button) {
  QProcess::execute(QStringLiteral("python3"),
                    {QStringLiteral(ORVANTA_SOURCE_DIR "/tools/xctl.py"), QStringLiteral("click"),
                     QString::number(at.x()), QString::number(at.y()), QString::number(button)});
}

// A GET of the backend's, its body; empty when it does not answer.
QByteArray fetch(quint16 port, const QByteArray& target) {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), port);
  if (!socket.waitForConnected(5000)) return {};
  socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  QByteArray reply;
  while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
    reply += socket.readAll();
  reply += socket.readAll();
  const qsizetype body = reply.indexOf("\r\n\r\n");
  return body < 0 ? QByteArray() : reply.mid(body + 4);
}

// The wall cloud report the program's store keeps, as it kept it when the program ended:
// held while its filing is out, or waiting.
std::optional<json> keptReport(const QTemporaryDir& home) {
  OvIniPrefs prefs(home.filePath(QStringLiteral("config/orvanta/orvanta.ini")));
  for (const char* key : {OvSpotterQueue::kSendingKey, OvSpotterQueue::kOutboxKey}) {
    const auto text = prefs.getString(QString::fromLatin1(key));
    if (!text) continue;
    for (const json& row : json::parse(text->toStdString(), nullptr, false))
      if (row.is_object() && row.value("event_type", json()) == "wall_cloud") return row;
  }
  return std::nullopt;
}

QDateTime timeOf(const json& value) {
  return value.is_string() ? QDateTime::fromString(QString::fromStdString(value.get<std::string>()),
                                                   Qt::ISODateWithMs)
                           : QDateTime();
}

enum class Ending { killed, quitFromTheTray, terminated };

void keepThroughTheEnd(Ending ending) {
  OvAccessibleTexts texts;
  ASSERT_TRUE(texts.start()) << texts.error().toStdString();
  QTemporaryDir keyring;
  ASSERT_TRUE(ovStartKeyring(texts.sessionAddress(), keyring));
  // A notification area for the tray's menu, started before the program looks for one.
  QProcess trayer;
  const auto stopTrayer = qScopeGuard([&] {
    if (trayer.state() == QProcess::NotRunning) return;
    trayer.terminate();
    if (!trayer.waitForFinished(10000)) trayer.kill();
  });
  if (ending == Ending::quitFromTheTray) {
    trayer.start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                  QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                  QStringLiteral("--height"), QStringLiteral("32"), QStringLiteral("--transparent"),
                  QStringLiteral("false")});
    ASSERT_TRUE(trayer.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
  }

  OvNormanWorld world({}, ovSpotterWalkEnvironment(texts));
  ASSERT_TRUE(world.started);
  OvWorldServers servers(world.log);
  ASSERT_TRUE(servers.read()) << servers.error().toStdString();
  // The world's servers end with the program; the test's own outlive it.
  ASSERT_TRUE(servers.stopBroker() && servers.startBroker()) << servers.error().toStdString();
  ASSERT_TRUE(servers.stopBackend() && servers.startBackend()) << servers.error().toStdString();
  const auto goOn = qScopeGuard([&] { (void)servers.continueBackend(); });
  QImage screen;
  QRect window;
  ASSERT_TRUE(keptWindow(screen, window));
  ASSERT_TRUE(world.waitForFirstPoll());
  ASSERT_TRUE(ovSignInAndWalkToSend(texts, window));
  if (ending == Ending::quitFromTheTray) {
    ASSERT_TRUE(QTest::qWaitFor([] { return !trayIcon().isEmpty(); }, 30000)) << "no tray icon";
  }

  ASSERT_TRUE(servers.freezeBackend()) << servers.error().toStdString();
  ASSERT_TRUE(ovClickName(texts, QStringLiteral("Send report"))) << ovShownNames(texts);
  ASSERT_TRUE(texts.waitForName(QStringLiteral("Sending"))) << ovShownNames(texts);
  qint64 ended = 0;
  if (ending != Ending::quitFromTheTray) {
    ended = programOf(world.script);
    ASSERT_NE(ended, 0);
    ASSERT_EQ(ovLockHolder(world.home), ended);
    ASSERT_EQ(::kill(pid_t(ended), ending == Ending::killed ? SIGKILL : SIGTERM), 0);
  } else {
    // The tray's menu: a right click on the icon, then its last entry, "Quit Orvanta" (the
    // menu is not on the accessibility bus). A click the menu was not ready for is made again.
    for (int attempt = 0; attempt < 4 && world.script.state() != QProcess::NotRunning; ++attempt) {
      QRect menu;
      clickOn(trayIcon().center(), 3);
      if (!QTest::qWaitFor([&] { return !(menu = trayMenu()).isEmpty(); }, 5000)) continue;
      QTest::qWait(300);  // once it has painted
      clickOn(QPoint(menu.left() + 40, menu.bottom() - 14), 1);
      world.script.waitForFinished(5000);
    }
  }
  ASSERT_TRUE(world.script.state() == QProcess::NotRunning || world.script.waitForFinished(30000));
  if (ending != Ending::killed) {
    EXPECT_EQ(world.script.exitCode(), 0);
  }
  // The one-copy lock the program held, naming it, is left behind.
  if (ended) {
    EXPECT_EQ(ovLockHolder(world.home), ended);
  }
  const std::optional<json> kept = keptReport(world.home);
  ASSERT_TRUE(kept) << "the store kept no wall cloud report";
  const QDateTime occurred = timeOf((*kept)["occurred_at"]);
  ASSERT_TRUE(occurred.isValid());

  // Again, on the test's servers, the backend still frozen.
  const QProcessEnvironment again = servers.programEnvironment(texts.environment());
  QProcess restarted;
  ovStartWorld(restarted, world.home, world.log, again);
  const auto stopRestarted = qScopeGuard([&] {
    restarted.terminate();
    if (!restarted.waitForFinished(15000)) restarted.kill();
  });
  ASSERT_TRUE(restarted.waitForStarted());
  ASSERT_TRUE(keptWindow(screen, window));
  // The lock its holder left is taken over (scripts/run hands over to the program).
  if (ended) {
    EXPECT_EQ(ovLockHolder(world.home), restarted.processId());
  }
  const qsizetype restart = world.text().size();

  // The Outbox, from Settings' account rows.
  ovClickAt(window.topLeft() + QPoint(28, 66 + 42 * 5));  // Settings
  ASSERT_TRUE(ovClickName(texts, QStringLiteral("Account"), 30000)) << ovShownNames(texts);
  ASSERT_TRUE(ovClickName(texts, QStringLiteral("Report outbox"), 30000)) << ovShownNames(texts);
  const QString noSignal = QStringLiteral("No signal on the last try.");
  const auto lineOf = [&](const QStringList& names) {
    for (const QString& name : names)
      if (name.endsWith(noSignal)) return name;
    return QString();
  };
  QStringList names;
  const bool listed = QTest::qWaitFor(
      [&] {
        names = texts.shownNames();
        return names.contains(QStringLiteral("Wall cloud")) && !lineOf(names).isEmpty() &&
               names.contains(QStringLiteral("Waiting to send (1)"), Qt::CaseInsensitive);
      },
      30000);
  screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  const QString grab = ending == Ending::killed ? QStringLiteral("outbox-kept-through-quit.png")
                       : ending == Ending::terminated
                           ? QStringLiteral("outbox-kept-through-sigterm.png")
                           : QStringLiteral("outbox-kept-through-tray-quit.png");
  screen.copy(window).save(QStringLiteral(ORVANTA_BINARY_DIR "/") + grab);
  ASSERT_TRUE(listed) << "see " << grab.toStdString() << "; " << ovShownNames(texts);
  // The row is drawn where it is named: its line is not the bare background.
  const std::optional<QRect> line = texts.extentsOf(lineOf(names));
  ASSERT_TRUE(line && window.contains(*line)) << "see " << grab.toStdString();
  EXPECT_LT(ovPixelsNear(screen, *line, screen.pixel(line->topLeft()), 12),
            line->width() * line->height())
      << "see " << grab.toStdString();
  EXPECT_TRUE(names.contains(QStringLiteral("It will send itself when you are back online.")))
      << ovShownNames(texts);

  // The backend goes on: with no input the report goes, and the backend holds it once.
  ASSERT_TRUE(servers.continueBackend()) << servers.error().toStdString();
  const bool gone = texts.waitForName(
      QStringLiteral("Nothing waiting. Every report you filed has gone."), 150000);
  EXPECT_TRUE(gone) << ovShownNames(texts);
  EXPECT_TRUE(world.text().mid(restart).contains(QStringLiteral("POST /spotter/reports")));
  const json reports =
      json::parse(fetch(servers.backendPort(), "/spotter/reports").toStdString(), nullptr, false);
  ASSERT_TRUE(reports.is_array());
  int same = 0;
  for (const json& r : reports)
    if (r.value("event_type", json()) == "wall_cloud" &&
        std::abs(timeOf(r.value("occurred_at", json())).msecsTo(occurred)) < 1000)
      ++same;
  EXPECT_EQ(same, 1) << reports.dump();
}

}  // namespace

TEST(OutboxKeptApp, AReportSendingWhenTheProgramIsKilledWaitsAfterTheRestart) {
  keepThroughTheEnd(Ending::killed);
}

TEST(OutboxKeptApp, AReportSendingWhenTheProgramQuitsFromTheTrayWaitsAfterTheRestart) {
  keepThroughTheEnd(Ending::quitFromTheTray);
}

TEST(OutboxKeptApp, AReportSendingWhenTheProgramIsEndedBySigtermWaitsAfterTheRestart) {
  keepThroughTheEnd(Ending::terminated);
}
