// One drag step of the radar map's list sheet in the narrow layout (420 × 860), the sheet
// holding 120 alert rows of the recorded world: the sheet's height and clip change and the
// window paints what that uncovered or covered.
//   BM_DragStep   one vertical movement of the grab row, then the frame it asks for.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "core/endpoints.h"
#include "core/prefs.h"
#include "fixture_server.h"
#include "mapkit/camera.h"
#include "screens/radar_map/phone_layout.h"
#include "screens/radar_map/widgets/side_list.h"
#include "state/radar_console.h"
#include "support/fake_clock.h"
#include "support/many_alerts.h"
#include "support/recorded_world.h"
#include "theme/theme.h"
#include "widget_bench_main.h"

namespace {

struct SheetWorld {
  SheetWorld() {
    ovApplyTheme(ovTheme(OvPalette::dark));
    OvPrefs::setInstance(&prefs);
    server.listen();
    ovLoadRecordedWorld(server);
    ovPointEndpointsAt(server);
    server.setResponse(QStringLiteral("/alerts/in-bounds"), {200, ovManyAlerts(120)});
    console = std::make_unique<RadarConsole>(clock);
    console->go(OvDestination::radarMap);
    console->onCameraChanged(mapkit::Camera({41.8, -93.6}, 6.3, QSizeF(420, 860)));
    ovBenchRun(console->refresh());
    layout = std::make_unique<PhoneLayout>(console.get(), nullptr, [] {}, nullptr, nullptr);
    layout->resize(420, 860);
    layout->show();
    layout->refresh();
    layout->_cycle();
    layout->finishSheet();
    QApplication::processEvents();
  }
  ~SheetWorld() {
    layout.reset();
    console->dispose();
    OvEndpoints::setCurrent(OvEndpoints());
    OvPrefs::setInstance(nullptr);
  }

  OvMemoryPrefs prefs;
  OvFakeClock clock;
  FixtureServer server;
  std::unique_ptr<RadarConsole> console;
  std::unique_ptr<PhoneLayout> layout;
};

void BM_DragStep(benchmark::State& state) {
  SheetWorld world;
  PhoneLayout& p = *world.layout;
  if (p.listSheet()->consoleList()->alertRows().size() != 120 || p.stops.size() < 3) {
    state.SkipWithError("the sheet did not fill");
    return;
  }
  p._dragStart();
  int i = 0;
  for (auto _ : state) {
    // Up and down by 3 px about the middle stop.
    p._dragUpdate((i++ / 20) % 2 ? 3 : -3);
    QApplication::processEvents();
  }
  p._dragEnd();
  state.counters["rows"] = double(p.listSheet()->consoleList()->alertRows().size());
}
BENCHMARK(BM_DragStep)->Iterations(400)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return ovWidgetBenchMain(argc, argv); }
