// The radar map's side list (340 × 800, "Both") over a view with 500 alerts and a scan of
// 150 cells (120 listed), fed by the fixture server:
//   BM_NotifyRefresh   a console notification: every row refreshed in place, one frame painted;
//   BM_HoverChange     the hovered alert moves to another row: the rows' hover flags, one frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <memory>
#include <nlohmann/json.hpp>

#include "console_world.h"
#include "fixture_folder.h"
#include "screens/radar_map/widgets/side_list.h"
#include "state/storm_feed.h"
#include "support/storm_scan.h"

namespace {

struct SideListWorld : ConsoleBenchWorld {
  SideListWorld()
      : ConsoleBenchWorld(500, QSizeF(1280, 860), [](FixtureServer& s) {
          s.setResponse(QStringLiteral("/storms/active/geojson"), {200, ovStormScanBody(150)});
        }) {
    console->selectSource(ListSource::both);
    ovBenchRun(console->loadStorms());
    list = std::make_unique<ConsoleList>(
        console.get(), [](const OvStormCell&) {}, false, true);
    list->resize(340, 800);
    list->show();
    list->refresh();
    QApplication::processEvents();
  }

  std::unique_ptr<ConsoleList> list;
};

void BM_NotifyRefresh(benchmark::State& state) {
  SideListWorld world;
  if (world.console->listed().size() < 400 || world.list->stormRows().size() != 120) {
    state.SkipWithError("the view did not fill");
    return;
  }
  for (auto _ : state) {
    world.list->refresh();
    world.list->repaint();
  }
  state.counters["alerts"] = double(world.list->alertRows().size());
  state.counters["cells"] = double(world.list->stormRows().size());
}
BENCHMARK(BM_NotifyRefresh)->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_HoverChange(benchmark::State& state) {
  SideListWorld world;
  const auto& listed = world.console->listed();
  if (listed.size() < 2) {
    state.SkipWithError("the view did not fill");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    world.console->setHovered(listed[size_t(i++ % 2)].id);
    world.list->refreshHover();
    world.list->repaint();
  }
}
BENCHMARK(BM_HoverChange)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return ovWidgetBenchMain(argc, argv); }
