// One camera change of a drag on the report's where step at 1000 × 640 over the recorded
// world's basemap around Norman, Oklahoma, offscreen: an own hail report with a GPS fix, so
// the change moves the live centre, redraws the dashed line to the fix mark, and the card
// and the instruction are set again. Each drag is 120 changes of 3 pixels, ended (and
// committed) outside the timing. The map's own paint is bench_mapframe's figure.
//   bench_wheredrag
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QTest>

#include "fixture_server.h"
#include "mapkit/map_view.h"
#include "mapkit/shape_layers.h"
#include "screens/spotter/where_step.h"
#include "state/report_wizard.h"
#include "support/recorded_world.h"
#include "widget_bench_main.h"

namespace {

QCoro::Task<OvSpotterFix> normanFix() { co_return OvSpotterFix{6.5, LatLng{35.2226, -97.4395}}; }

void BM_WhereDragChange(benchmark::State& state) {
  FixtureServer server;
  server.listen();
  ovLoadRecordedWorld(server);
  ovPointEndpointsAt(server);

  OvReportWizard wizard(std::nullopt, OvReportMode::self, std::nullopt, std::nullopt);
  wizard.setType(OvEventType::hail);
  {
    auto locating = wizard.locate([] { return normanFix(); });
    QCoro::waitFor(locating);
  }
  WhereStep step(&wizard, nullptr, true);
  step.resize(1000, 640);
  step.show();
  (void)QTest::qWaitFor([&] { return step.mapReady() && step.basemapShown(); }, 5000);
  QTest::qWait(300);  // the first tiles
  mapkit::MapController* c = step.controller();
  c->moveTo(c->camera().centre(), 11);
  QApplication::processEvents();

  int inDrag = 0;
  const QPointF delta(3, 1);
  for (auto _ : state) {
    if (inDrag == 0) {
      state.PauseTiming();
      c->change(c->camera().centre(), c->camera().zoom(), mapkit::CameraSource::Drag,
                mapkit::CameraPhase::Start);
      state.ResumeTiming();
    }
    c->change(c->camera().centrePannedBy(inDrag < 60 ? delta : -delta), c->camera().zoom(),
              mapkit::CameraSource::Drag, mapkit::CameraPhase::Update);
    step.refresh();
    if (++inDrag == 120) {
      state.PauseTiming();
      c->change(c->camera().centre(), c->camera().zoom(), mapkit::CameraSource::Drag,
                mapkit::CameraPhase::End);
      QApplication::processEvents();
      inDrag = 0;
      state.ResumeTiming();
    }
  }
  state.counters["lines"] = double(step.lineLayer()->polylines().size());
}
BENCHMARK(BM_WhereDragChange)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return ovWidgetBenchMain(argc, argv); }
