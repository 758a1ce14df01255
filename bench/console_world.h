// A radar console over the recorded world, with made-up alerts in view over Iowa, for the
// benches of the radar map's lists and menus. The bench's own widget is a member of the
// derived world, so it is gone before the console is disposed.
#pragma once

#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>

#include "core/endpoints.h"
#include "core/prefs.h"
#include "fixture_server.h"
#include "mapkit/camera.h"
#include "state/radar_console.h"
#include "support/fake_clock.h"
#include "support/many_alerts.h"
#include "support/recorded_world.h"
#include "theme/theme.h"
#include "widget_bench_main.h"

struct ConsoleBenchWorld {
  // `serve` adds answers before the console asks anything.
  ConsoleBenchWorld(int alerts, QSizeF view,
                    const std::function<void(FixtureServer&)>& serve = {}) {
    ovApplyTheme(ovTheme(OvPalette::dark));
    OvPrefs::setInstance(&prefs);
    server.listen();
    ovLoadRecordedWorld(server);
    ovPointEndpointsAt(server);
    server.setResponse(QStringLiteral("/alerts/in-bounds"), {200, ovManyAlerts(alerts)});
    if (serve) serve(server);
    console = std::make_unique<RadarConsole>(clock);
    console->go(OvDestination::radarMap);
    console->onCameraChanged(mapkit::Camera({41.8, -93.6}, 6.3, view));
    ovBenchRun(console->refresh());
  }
  ~ConsoleBenchWorld() {
    console->dispose();
    OvEndpoints::setCurrent(OvEndpoints());
    OvPrefs::setInstance(nullptr);
  }

  OvMemoryPrefs prefs;
  OvFakeClock clock;
  FixtureServer server;
  std::unique_ptr<RadarConsole> console;
};
