// The real program on the recorded world, with a notification area (trayer) and a
// notification service of the test's own on a private message bus: the warning that joins
// the alerts at the 30 s poll is posted once; clicking it brings the window back and closes
// it; the close button hides the window; the tray menu's "Quit Orvanta" ends the program
// with code 0.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include "core/prefs.h"
#include "support/program_environment.h"
#include "support/saved_places.h"
#include "recording_notifications.h"
#include "x_windows.h"

namespace {

class Xcb {
 public:
  Xcb() : c(xcb_connect(nullptr, nullptr)) {}
  ~Xcb() { xcb_disconnect(c); }
  void button(xcb_window_t w, uint8_t button, int x, int y) {
    for (const uint8_t type : {uint8_t(XCB_BUTTON_PRESS), uint8_t(XCB_BUTTON_RELEASE)}) {
      xcb_button_press_event_t e{};
      e.response_type = type;
      e.detail = button;
      e.root = screen()->root;
      e.event = w;
      e.child = XCB_NONE;
      e.event_x = int16_t(x);
      e.event_y = int16_t(y);
      e.same_screen = 1;
      e.state = type == XCB_BUTTON_RELEASE ? uint16_t(XCB_BUTTON_MASK_1 << (button - 1)) : 0;
      xcb_send_event(
          c, 1, w,
          type == XCB_BUTTON_PRESS ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE,
          reinterpret_cast<const char*>(&e));
    }
    xcb_flush(c);
  }
  QRect geometry(xcb_window_t w) {
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    auto* t = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, w, screen()->root, 0, 0), nullptr);
    QRect r;
    if (g && t) r = QRect(t->dst_x, t->dst_y, g->width, g->height);
    free(g);
    free(t);
    return r;
  }
  xcb_screen_t* screen() { return xcb_setup_roots_iterator(xcb_get_setup(c)).data; }

  xcb_connection_t* c;
};

}  // namespace

class DesktopCompanions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    OvIniPrefs prefs(home.filePath("config/orvanta/orvanta.ini"));
    // Under the world's Iowa alerts, where its Tornado Warning joins after start-up.
    ASSERT_TRUE(ovPlantPlaces(prefs, {ovRedOakPlace()}));

    // A private message bus with the test's notification service on it.
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(bus.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus.canReadLine(); }, 10000));
    address = QString::fromUtf8(bus.readLine()).trimmed();
    QDBusConnection connection = QDBusConnection::connectToBus(address, "notifications");
    ASSERT_TRUE(connection.isConnected()) << address.toStdString();
    ASSERT_TRUE(connection.registerObject(
        "/org/freedesktop/Notifications", &service,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(connection.registerService("org.freedesktop.Notifications"));

    // A notification area.
    trayer.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request",
                            "--height", "32", "--transparent", "false"});
    ASSERT_TRUE(trayer.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
  }

  void TearDown() override {
    for (QProcess* p : {&script, &trayer, &bus}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(10000)) p->kill();
    }
    QDBusConnection::disconnectFromBus("notifications");
  }

  void start() {
    QProcessEnvironment env = ovProgramEnvironment(home);
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    env.insert("ORVANTA_NO_BUILD", "1");
    env.insert("ORVANTA_BUILD_DIR", ORVANTA_BINARY_DIR);
    env.insert("ORVANTA_WORLD_LOG", home.filePath("world.log"));
    script.setProcessEnvironment(env);
    script.setProgram(QStringLiteral(ORVANTA_SOURCE_DIR "/scripts/run"));
    script.start();
    ASSERT_TRUE(script.waitForStarted());
  }

  // The recorded world's log: what the program asked for and when.
  std::string worldLog() {
    QFile f(home.filePath("world.log"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return "world log:\n" + f.readAll().right(4000).toStdString();
  }

  std::string why() {
    return (QString::fromUtf8(script.readAllStandardOutput()) +
            QString::fromUtf8(script.readAllStandardError()))
        .toStdString();
  }

  QTemporaryDir home;
  QProcess bus, trayer, script;
  QString address;
  RecordingNotifications service;
};

TEST_F(DesktopCompanions, AWarningIsPostedOnceItsClickOpensAndTheTrayQuits) {
  start();
  Xcb x;
  // The program's window, not its tray icon.
  XWindow window;
  const auto findWindow = [&] {
    for (const XWindow& w : windowsNamed("Orvanta"))
      if (w.isMainWindow()) window = w;
    return window.id != 0;
  };
  ASSERT_TRUE(QTest::qWaitFor(findWindow, 30000)) << why();

  // The start-up alerts are the baseline; the warning that joins them at the poll after
  // 30 s is posted, once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !service.posted.isEmpty(); }, 75000)) << why();
  const RecordingNotifications::Posted posted = service.posted[0];
  EXPECT_EQ(posted.app, "Orvanta");
  EXPECT_EQ(posted.summary, "Tornado Warning");
  EXPECT_TRUE(posted.actions.contains("default"));

  const auto orvantaWindows = [&] {
    QList<xcb_window_t> out;
    const QString tree = run("xwininfo", {"-root", "-tree"});
    static const QRegularExpression line(QStringLiteral(R"((0x[0-9a-f]+) [^\n]*\("orvanta" )"));
    for (auto it = line.globalMatch(tree); it.hasNext();) {
      const xcb_window_t id = it.next().captured(1).toUInt(nullptr, 16);
      if (id != window.id) out << id;
    }
    return out;
  };
  const auto viewable = [](xcb_window_t id) {
    return run("xwininfo", {"-id", QString::number(id)}).contains("IsViewable");
  };
  // The icon in the notification area, before the close hides the window to it.
  xcb_window_t icon = 0;
  const bool docked = QTest::qWaitFor(
      [&] {
        for (const xcb_window_t id : orvantaWindows()) {
          const QRect g = x.geometry(id);
          if (g.width() <= 64 && g.height() <= 64 && g.width() >= 8 && viewable(id)) icon = id;
        }
        return icon != 0;
      },
      30000);
  ASSERT_TRUE(docked) << "no tray icon; windows:\n"
                      << run("xwininfo", {"-root", "-tree"}).toStdString() << why() << worldLog();
  // The close button hides the window to the tray; the program goes on.
  // A close the window was not ready for yet (a loaded machine) is sent again.
  const auto hidden = [&] {
    for (const XWindow& w : windowsNamed("Orvanta"))
      if (w.id == window.id) return !w.viewable;
    return false;
  };
  for (int attempt = 0; attempt < 4 && !hidden(); ++attempt) {
    ovCloseWindow(window.id);
    (void)QTest::qWaitFor(hidden, 5000);
  }
  ASSERT_TRUE(hidden()) << "program " << (script.state() == QProcess::Running ? "running" : "ended")
                        << ", window " << window.id << ", windows named Orvanta:\n"
                        << run("xwininfo", {"-root", "-tree"}).toStdString() << why()
                        << worldLog();
  EXPECT_EQ(script.state(), QProcess::Running) << why();

  // Clicking the notification brings the window back and closes the notification.
  emit service.ActionInvoked(posted.id, QStringLiteral("default"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return service.closed.contains(posted.id); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const XWindow& w : windowsNamed("Orvanta"))
          if (w.id == window.id) return w.viewable;
        return false;
      },
      10000));
  // It opens on the alerts destination with the warning chosen: the rail marks Alerts, not
  // Home or Map.
  const QRect box = x.geometry(window.id);
  QImage opened;
  const bool onAlerts = QTest::qWaitFor(
      [&] {
        opened = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const auto rail = [&](int y) { return opened.pixel(box.left() + 1, box.top() + y); };
        return rail(66) == rail(108) && rail(150) != rail(108);
      },
      10000);
  opened.save(QStringLiteral(ORVANTA_BINARY_DIR "/alerts-app-opened.png"));
  EXPECT_TRUE(onAlerts) << "see alerts-app-opened.png";

  // The tray menu: a right click on the icon pops it up; its last entry quits.
  // The menu as it pops up; none when it did not show within a few seconds.
  const auto popUp = [&]() -> XWindowBox {
    x.button(icon, 3, 8, 8);
    XWindowBox found;
    (void)QTest::qWaitFor(
        [&] {
          for (const xcb_window_t id : orvantaWindows()) {
            const QRect g = x.geometry(id);
            if (id != icon && g.height() > 120 && g.width() > 80 && g.width() < 700 && viewable(id))
              found = {id, g};
          }
          return found.id != 0;
        },
        5000);
    return found;
  };
  auto menu = popUp();
  ASSERT_NE(menu.id, 0u) << run("xwininfo", {"-root", "-tree"}).toStdString();
  // Once it has painted.
  QTest::qWait(300);
  const QPixmap grab = QGuiApplication::primaryScreen()->grabWindow(0);
  EXPECT_TRUE(grab.save(QStringLiteral(ORVANTA_BINARY_DIR "/tray-menu.png")));

  // "Quit Orvanta" is the last entry. A click the menu was not ready for yet is made again.
  for (int attempt = 0; attempt < 4 && script.state() != QProcess::NotRunning; ++attempt) {
    if (attempt > 0) menu = popUp();
    if (menu.id) x.button(menu.id, 1, 24, menu.box.height() - 14);
    script.waitForFinished(5000);
  }
  ASSERT_EQ(script.state(), QProcess::NotRunning) << why();
  EXPECT_EQ(script.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(script.exitCode(), 0) << why();
  // Later polls, the click and the window's comings and goings posted nothing more.
  EXPECT_EQ(service.posted.size(), 1);
}
