// One drag step of the radar map's list sheet in the narrow layout (420 × 860), the sheet
// holding 120 alert rows of the recorded world: the sheet's height and clip change and the
// window paints what that uncovered or covered.
//   BM_DragStep   one vertical movement of the grab row, then the frame it asks for.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "console_world.h"
#include "screens/radar_map/phone_layout.h"
#include "screens/radar_map/widgets/side_list.h"

namespace {

struct SheetWorld : ConsoleBenchWorld {
  SheetWorld() : ConsoleBenchWorld(120, QSizeF(420, 860)) {
    layout = std::make_unique<PhoneLayout>(
        console.get(), nullptr, [] {}, nullptr, nullptr);
    layout->resize(420, 860);
    layout->show();
    layout->refresh();
    layout->_cycle();
    layout->finishSheet();
    QApplication::processEvents();
  }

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
