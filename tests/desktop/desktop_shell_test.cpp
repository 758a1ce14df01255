// The desktop window shell: start-up options, centring, close and quit.
#include "desktop/desktop_shell.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTest>
#include <QWidget>

#include "app_main.h"
#include "core/licenses.h"
#include "platform/plugin_registry.h"
#include "platform/screen_info.h"
#include "platform/tray.h"
#include "plugins/qt_window_manager.h"
#include "desktop/alert_toasts.h"
#include "desktop/tray.h"
#include "state/conditions_console.h"
#include "support/log_capture.h"

namespace {

class FakeScreens : public OvScreenInfo {
 public:
  std::vector<OvDisplay> displays;
  QPoint cursor;
  std::vector<OvDisplay> allDisplays() const override { return displays; }
  // Needs at least one display in the list; `front()` on an empty vector is undefined.
  OvDisplay primaryDisplay() const override { return displays.front(); }
  QPoint cursorScreenPoint() const override { return cursor; }
};

// A tray that records what happened to it.
class FakeTray : public OvTrayManager {
 public:
  bool available = true;
  // Points at the list in `Desktop` that the window's destroy callback also writes to, so the
  // tests can check the order of the two.
  QStringList* calls;
  explicit FakeTray(QStringList* calls) : calls(calls) {}
  bool isAvailable() const override { return available; }
  OvPluginStatus setIcon(const QString&) override { return OvPluginStatus::success(); }
  OvPluginStatus setToolTip(const QString&) override { return OvPluginStatus::success(); }
  // Answers like a platform without tray titles. The tests below still get a tray from `attach`,
  // so this status must not be treated as fatal.
  OvPluginStatus setTitle(const QString&) override { return OvPluginStatus::missing("title"); }
  OvPluginStatus setContextMenu(const std::vector<OvTrayMenuItem>& items) override {
    menu = items;
    return OvPluginStatus::success();
  }
  OvPluginStatus popUpContextMenu() override { return OvPluginStatus::success(); }
  OvPluginStatus destroy() override {
    *calls << "tray destroyed";
    return OvPluginStatus::success();
  }
  void addListener(OvTrayListener* l) override { listener = l; }
  void removeListener(OvTrayListener*) override { listener = nullptr; }
  std::vector<OvTrayMenuItem> menu;
  OvTrayListener* listener = nullptr;
};

// `frame` is the whole screen and `visibleFrame` the part left beside panels. The two differ in
// the tests, so centring on the wrong one shows up in the numbers.
OvDisplay display(QRect frame, QRect visible) {
  OvDisplay d;
  d.frame = frame;
  d.visibleFrame = visible;
  return d;
}

struct Desktop {
  QStringList calls;
  QWidget window;
  QWidget* content = new QWidget(&window);
  // Records the destruction instead of ending the test program. The flag is read when the callback
  // runs, so the entry tells whether prevent-close had been lifted by then.
  QtWindowManager wm{&window, content, [this] {
                       calls << QString("destroyed, prevent-close %1").arg(wm.isPreventClose());
                     }};
  FakeScreens screens;
  FakeTray tray{&calls};
  OvPluginRegistry registry;

  Desktop() {
    // The 40 pixels missing at the bottom stand for a taskbar. A 1280 by 860 window is then
    // centred at (1920 - 1280) / 2 = 320 and (1040 - 860) / 2 = 90.
    screens.displays = {display({0, 0, 1920, 1080}, {0, 0, 1920, 1040})};
    screens.cursor = {100, 100};
    registry.registerPlugin(&screens);
    registry.registerPlugin(&tray);
    registry.registerPlugin(&wm);
  }
  // Runs the coroutine to its end, so the shell is ready on return. Tests must not delete the
  // result: the destructor below deletes the shells it finds under the window.
  OvDesktopShell* create() { return QCoro::waitFor(OvDesktopShell::create(registry, &window)); }
  // As in the host, the view and its shell go before the plugins they listen to.
  ~Desktop() { qDeleteAll(window.findChildren<OvDesktopShell*>()); }
};

}  // namespace

TEST(DesktopShell, CentresOnTheDisplayUnderTheCursor) {
  // The second display starts at (1920, 30), so its origin is added to the centring: 1920 + (2560
  // - 1280) / 2 and 30 + (1410 - 860) / 2, that is 1920 + 640 and 30 + 275. A 2000 by 1200 window
  // on the first would come out at (-40, -80) and is held at the visible origin instead.
  const std::vector<OvDisplay> displays = {display({0, 0, 1920, 1080}, {0, 0, 1920, 1040}),
                                           display({1920, 0, 2560, 1440}, {1920, 30, 2560, 1410})};
  const struct {
    const char* name;
    QPoint cursor;
    QSize size;
    QPoint expected;
  } cases[] = {
      {"primary", {10, 10}, {1280, 860}, {320, 90}},
      {"second display", {2000, 500}, {1280, 860}, {1920 + 640, 30 + 275}},
      {"cursor on no display: primary", {-500, -500}, {1280, 860}, {320, 90}},
      {"larger than the display: title bar stays on it", {10, 10}, {2000, 1200}, {0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OvDesktopShell::centredPosition(displays, displays.front(), c.cursor, c.size),
              c.expected)
        << c.name;
}

TEST(DesktopShell, OpensANormalCentredWindowWithItsOptions) {
  Desktop d;
  // Starts with the wrong place, the wrong height and a maximized window, so that each check below
  // can pass only if `create` set the value itself.
  d.window.setGeometry(10, 10, 1280, 720);
  d.window.showMaximized();
  OvDesktopShell* shell = d.create();
  ASSERT_NE(shell, nullptr);
  EXPECT_FALSE(d.window.isMaximized());
  EXPECT_EQ(d.window.size(), QSize(1280, 860));
  EXPECT_EQ(d.window.pos(), QPoint(320, 90));
  EXPECT_EQ(d.window.minimumSize(), QSize(420, 620));
  EXPECT_EQ(d.window.windowTitle(), "Orvanta");
  EXPECT_TRUE(d.window.isVisible());
  EXPECT_TRUE(d.wm.isPreventClose());
}

TEST(DesktopShell, NoWindowManagerMeansNoShell) {
  // With no window manager registered, `create` gives a null shell rather than throwing, so
  // callers have to test the result.
  OvPluginRegistry empty;
  EXPECT_EQ(QCoro::waitFor(OvDesktopShell::create(empty)), nullptr);
}

TEST(DesktopShell, CloseHidesToTheTrayOrQuitsWithoutOne) {
  Desktop d;
  OvDesktopShell* shell = d.create();
  AlertsConsole alerts(nullptr, nullptr);
  ConditionsConsole conditions(nullptr, [] { return std::vector<OvConditionsPlace>{}; });
  QCoro::waitFor(shell->attach(&alerts, &conditions, nullptr, {}, {}, nullptr));
  ASSERT_NE(shell->tray(), nullptr);

  // Prevent-close swallows the close and the shell hides the window in answer. That may take a
  // turn of the event loop, hence the bounded wait before the checks.
  d.window.close();
  (void)QTest::qWaitFor([&] { return !d.window.isVisible(); });
  EXPECT_FALSE(d.window.isVisible());
  // The tray keeps its own idea of whether the window shows, and it has to follow both the hide
  // here and the return below.
  EXPECT_FALSE(shell->tray()->windowVisible);
  EXPECT_TRUE(d.calls.isEmpty());

  // The tray's left click brings it back.
  d.tray.listener->onTrayIconMouseDown();
  (void)QTest::qWaitFor([&] { return d.window.isVisible(); });
  EXPECT_TRUE(shell->tray()->windowVisible);

  // No notification area: the close button ends the program.
  d.tray.available = false;
  // The tray vanished only after `attach`, so the shell has to ask for it at each close and cannot
  // rely on what it found at the start.
  d.window.close();
  (void)QTest::qWaitFor(
      [&] { return !d.calls.isEmpty() && d.calls.last().startsWith("destroyed"); });
  // The order matters: the tray icon goes first, then the window, and prevent-close is already off
  // when the window is destroyed.
  EXPECT_EQ(d.calls, (QStringList{"tray destroyed", "destroyed, prevent-close 0"}));
}

TEST(DesktopShell, QuitFromTheTrayDisposesCompanionsThenDestroysTheWindow) {
  Desktop d;
  OvDesktopShell* shell = d.create();
  AlertsConsole alerts(nullptr, nullptr);
  ConditionsConsole conditions(nullptr, [] { return std::vector<OvConditionsPlace>{}; });
  QCoro::waitFor(shell->attach(&alerts, &conditions, nullptr, {}, {}, nullptr));
  // A `QPointer` turns null when its object is deleted, so the check after quitting can accept
  // toasts that were deleted as well as ones merely disposed.
  QPointer<OvAlertToasts> toasts = shell->toasts();
  ASSERT_FALSE(d.tray.menu.empty());
  EXPECT_EQ(d.tray.menu.back().label, "Quit Orvanta");
  d.tray.listener->onTrayMenuItemClick(d.tray.menu.back());
  (void)QTest::qWaitFor([&] { return d.calls.size() == 2; });
  // The same two steps in the same order as closing without a tray: both ways out end alike.
  EXPECT_EQ(d.calls, (QStringList{"tray destroyed", "destroyed, prevent-close 0"}));
  EXPECT_TRUE(!toasts || toasts->disposed);
  EXPECT_EQ(shell->tray(), nullptr);
  EXPECT_EQ(shell->toasts(), nullptr);
}

TEST(DesktopShell, DetachBeforeAttachOnlyStopsListening) {
  Desktop d;
  OvDesktopShell* shell = d.create();
  // Nothing was attached, so there is no tray or toasts to take down, and `detach` has to cope
  // with that.
  QCoro::waitFor(shell->detach());
  d.window.close();  // no longer heard: prevent-close still swallows it
  // Gives queued events a turn, so a reaction that comes late would still be caught by the checks
  // below.
  QTest::qWait(0);
  EXPECT_TRUE(d.window.isVisible());
  EXPECT_TRUE(d.calls.isEmpty());
}

TEST(EntryPoint, AFailedGpuProbeIsOneDebugLine) {
  OvLogCapture log;
  QCoro::waitFor(_probeGpu([]() -> QCoro::Task<GpuProbeResult> {
    throw std::runtime_error("no OpenGL context");
    // Never reached, but it makes the lambda a coroutine. The exception is then stored in the task
    // and surfaces when `_probeGpu` awaits it, not at the call.
    co_return GpuProbeResult{};
  }));
  const QStringList lines = log.matching("Level II GPU probe did not complete: ");
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0], "Level II GPU probe did not complete: no OpenGL context");
  // Counts the whole log and not just the matching lines, so the failure may not leave a second
  // message of another kind.
  EXPECT_EQ(log.entries().size(), 1);
}

TEST(EntryPoint, TheGpuProbeWaitsForTheFirstFrame) {
  QWidget window;
  QObject context;
  QStringList order;
  _afterFirstFrame(&window, &context, [&] { order << "probe"; });
  QTest::qWait(0);
  EXPECT_TRUE(order.isEmpty());  // a window never shown never probes
  window.show();
  order << "shown";
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (QStringList{"shown", "probe"}));
  // Showing the window again brings a new frame, which must not run the callback a second time.
  window.hide();
  window.show();
  QTest::qWait(0);
  EXPECT_EQ(order.size(), 2);  // once only

  // Already on screen: the next turn of the loop. A context gone first: never.
  _afterFirstFrame(&window, &context, [&] { order << "again"; });
  // Even with the window on screen the callback does not run inside the call; the order is still
  // at two entries until the loop turns.
  EXPECT_EQ(order.size(), 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }));
  QWidget other;
  {
    // Destroyed at the end of this block, before `other` is first shown, so the pending callback
    // has lost its context by the time a frame comes.
    QObject gone;
    _afterFirstFrame(&other, &gone, [&] { order << "late"; });
  }
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  QTest::qWait(0);
  EXPECT_EQ(order.size(), 3);
}

TEST(EntryPoint, BundledLicencesComeInOrderAndStopWhenAsked) {
  QStringList packages;
  bundledLicenses([&](const OvLicenseEntry& e) {
    packages << e.packages;
    EXPECT_FALSE(e.text.isEmpty());
    return true;
  });
  EXPECT_EQ(packages, (QStringList{"Newsreader", "IBM Plex Sans", "Phosphor Icons"}));
  int produced = 0;
  // The callback's result asks for more: the first entry gives 1 < 2, true, and the second 2 < 2,
  // false. The third licence is therefore never produced, and the count stays at 2.
  bundledLicenses([&](const OvLicenseEntry&) { return ++produced < 2; });
  EXPECT_EQ(produced, 2);
}
