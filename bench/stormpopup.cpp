// The storm cell popup over a 1280 × 860 map area during a pan:
//   BM_PanStep   one camera event: the anchor of a 40-point outline, the placement, the card
//                moved and the arrow painted again, with the frame the window system asks for.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>

#include "mapkit/map_controller.h"
#include "screens/radar_map/widgets/storm_popup.h"
#include "theme/theme.h"
#include "widget_bench_main.h"

namespace {

OvStormCell cellOf40() {
  OvStormCell c;
  c.stormId = 42;
  c.position = LatLng{41.5, -93.6};
  for (int k = 0; k < 40; ++k)
    c.outline.push_back(LatLng{41.5 + 0.06 * std::sin(k * M_PI / 20),
                               -93.6 + 0.08 * std::cos(k * M_PI / 20)});
  c.probTor = 57;
  c.probSevere = 96;
  c.probWind = 64;
  c.probHail = 81;
  c.speedKmh = 56;
  c.bearingDeg = 48;
  c.alerted = true;
  return c;
}

void BM_PanStep(benchmark::State& state) {
  ovApplyTheme(ovTheme(OvPalette::dark));
  mapkit::MapController controller(LatLng{41.5, -93.6}, 8);
  controller.setViewportSize(QSizeF(1280, 860));
  QWidget area;
  area.resize(1280, 860);
  auto* card = new StormCard(cellOf40(), nullptr, [] {}, 314);
  auto* popup = new StormPopup(&controller, cellOf40(), card, QMargins(14, 14, 14, 14), &area);
  popup->setGeometry(area.rect());
  area.show();
  QApplication::processEvents();
  int step = 0;
  for (auto _ : state) {
    // Back and forth over 0.4° so the card stays in view.
    const double dx = 0.02 * ((step++ % 40) < 20 ? step % 20 : 20 - step % 20);
    controller.change(LatLng{41.5, -93.6 + dx}, 8, mapkit::CameraSource::Drag,
                      mapkit::CameraPhase::Update);
    QApplication::processEvents();
  }
  state.counters["moves"] = double(popup->placementChanges());
}
BENCHMARK(BM_PanStep)->Iterations(400)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return ovWidgetBenchMain(argc, argv); }
