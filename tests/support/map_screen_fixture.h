#pragma once
// The radar map screen in a navigator over the recorded backend, for the screen's tests: a
// fake clock, a pty receiver for follow-my-location and the list texts' clock held still.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/endpoints.h"
#include "core/prefs.h"
#include "data/device_location.h"
#include "data/serial_gps.h"
#include "fixture_server.h"
#include "mapkit/map_controller.h"
#include "mapkit/vector_tile_layer.h"
#include "screens/radar_map/console_map.h"
#include "screens/radar_map/radar_map_screen.h"
#include "state/map_follow.h"
#include "state/radar_console.h"
#include "support/fake_clock.h"
#include "support/pty_serial_ports.h"
#include "support/recorded_world.h"
#include "theme/theme.h"
#include "widgets/navigator.h"
#include "widgets/time_texts.h"
#include "support/port_settings.h"

inline void mouse(QWidget* w, QEvent::Type type, QPointF pos) {
  QMouseEvent event(type, pos, w->mapToGlobal(pos), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(w, &event);
}

inline void settle() {
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

inline QRect in(const QWidget* w, const QWidget* ancestor) {
  return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size());
}

class MapScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ovApplyTheme(ovTheme(OvPalette::dark));  // the grabs show what the program shows
    OvPrefs::setInstance(&prefs);
    ASSERT_TRUE(server.listen());
    ASSERT_GT(ovLoadRecordedWorld(server), 0);
    ovPointEndpointsAt(server);
    console = std::make_unique<RadarConsole>(clock);
    console->go(OvDestination::radarMap);  // as the root does before it builds the screen
    follow = std::make_unique<MapFollow>(&device);
    savedListClock = listClock();
    // One fixed reading for the whole test: the recorded alerts are dated around now.
    const OvInstant now = std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now());
    listClock() = [now] { return now; };
  }
  void TearDown() override {
    window.reset();
    console->dispose();
    follow->dispose();
    listClock() = savedListClock;
    OvEndpoints::setCurrent(OvEndpoints());
    OvPrefs::setInstance(nullptr);
  }
  // The screen in a navigator (for its snack bars) at the given size, drawn once.
  RadarMapScreen* open(int width = 1280, int height = 860) {
    screen = new RadarMapScreen(console.get(), follow.get(), 3);
    window = std::make_unique<OvNavigator>(screen, clock);
    window->resize(width, height);
    window->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->controller->isReady(); }, 5000));
    settle();
    return screen;
  }
  // Over Iowa: the first camera report refreshes the alerts of the view 400 ms later.
  void loadIowa() {
    screen->controller->moveTo({41.8, -93.6}, 6.3);
    settle();
    clock.advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !console->listed().empty(); }, 5000));
    settle();
  }
  bool tilesSettled() const {
    for (const auto& layer : screen->map->view()->layers())
      if (auto* tiles = dynamic_cast<mapkit::VectorTileLayer*>(layer.get()))
        if (!tiles->isSettled()) return false;
    return screen->map->basemapReady();
  }

  OvMemoryPrefs prefs;
  OvFakeClock clock;
  FixtureServer server;
  QTemporaryDir dir;
  OvPtySerialPorts ports;
  OvSerialGps receiver{ports, clock};
  PortSettings settings;
  OvDeviceLocation device{receiver, settings, clock};
  std::unique_ptr<RadarConsole> console;
  std::unique_ptr<MapFollow> follow;
  std::function<OvInstant()> savedListClock;
  std::unique_ptr<OvNavigator> window;
  RadarMapScreen* screen = nullptr;
};
