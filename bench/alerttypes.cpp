// The alert type menu (the alert polygons' pane, 420 wide, every category open) over a view
// with 2,000 alerts, fed by the fixture server:
//   BM_NotifyRefresh   a console notification: one counting pass over the alerts in view, every
//                      row refreshed in place, one frame painted;
//   BM_NotifyInView    the same in the dialog's 420 × 560 viewport;
//   BM_NotifyOnly      the same without the frame;
//   BM_Count           the counting pass alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>
#include <memory>

#include "console_world.h"
#include "models/alert_catalogue.h"
#include "screens/radar_map/widgets/alert_type_menu.h"

namespace {

struct AlertTypesWorld : ConsoleBenchWorld {
  AlertTypesWorld() : ConsoleBenchWorld(2000, QSizeF(1280, 860)) {
    menu = std::make_unique<AlertTypeMenu>(console.get());
    for (const OvHazardCategory& c : ovHazardCategories()) menu->toggleCategory(c.key);
    menu->resize(420, menu->sizeHint().height());
    menu->show();
    QApplication::processEvents();
  }

  std::unique_ptr<AlertTypeMenu> menu;
};

void BM_NotifyRefresh(benchmark::State& state) {
  AlertTypesWorld world;
  if (world.console->alerts().size() < 2000) {
    state.SkipWithError("the view did not fill");
    return;
  }
  for (auto _ : state) {
    world.console->notifyListeners();
    world.menu->repaint();
  }
  state.counters["alerts"] = double(world.console->alerts().size());
}
BENCHMARK(BM_NotifyRefresh)->Iterations(200)->Unit(benchmark::kMillisecond);

// As the layers dialog shows it: the menu in a 420 × 560 scroll area, the frame being what
// the viewport shows.
void BM_NotifyInView(benchmark::State& state) {
  AlertTypesWorld world;
  QScrollArea area;
  area.setWidgetResizable(true);
  area.resize(420, 560);
  area.setWidget(world.menu.release());
  area.show();
  QApplication::processEvents();
  for (auto _ : state) {
    world.console->notifyListeners();
    area.viewport()->repaint();
  }
  state.counters["menuHeight"] = area.widget()->height();
}
BENCHMARK(BM_NotifyInView)->Iterations(200)->Unit(benchmark::kMillisecond);

// The notification without the frame: the count and the rows' states.
void BM_NotifyOnly(benchmark::State& state) {
  AlertTypesWorld world;
  for (auto _ : state) world.console->notifyListeners();
}
BENCHMARK(BM_NotifyOnly)->Iterations(200)->Unit(benchmark::kMillisecond);

// The counting pass alone.
void BM_Count(benchmark::State& state) {
  AlertTypesWorld world;
  for (auto _ : state) benchmark::DoNotOptimize(AlertTypeMenu::_counts(*world.console));
}
BENCHMARK(BM_Count)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return ovWidgetBenchMain(argc, argv); }
