// The radar map's view and console at 1280 × 860: a console notification to a painted frame
// with 400 alert polygons (no tile server here, so the basemap slices stay empty: this is the
// stack and the polygons alone), the list derivation of 2,000 alerts, and the hit test over
// 400 polygons.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <random>

#include "mapkit/map_controller.h"
#include "screens/radar_map/console_map.h"
#include "state/radar_console.h"
#include "widget_bench_main.h"

namespace {

// `n` irregular alerts scattered over the view, a fifth of them warnings.
std::vector<OvAlert> alerts(int n, const mapkit::Camera& camera) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> x(0, camera.size().width()),
      y(0, camera.size().height()), r(8, 90), jitter(0.7, 1.0);
  std::vector<OvAlert> out;
  for (int i = 0; i < n; ++i) {
    OvAlert a;
    a.id = i + 1;
    a.significance = i % 5 == 0 ? QStringLiteral("W") : QStringLiteral("A");
    a.severity = QStringLiteral("Severe");
    a.issued = OvInstant(std::chrono::seconds(1714564800 + i * 37 % 5000));
    const QPointF c(x(rng), y(rng));
    const double radius = r(rng);
    OvRing ring;
    for (int k = 0; k < 40; ++k) {
      const double t = 2 * M_PI * k / 40;
      const double rr = radius * jitter(rng);
      ring.push_back(camera.unproject(c + QPointF(std::cos(t) * rr, std::sin(t) * rr)));
    }
    ring.push_back(ring.front());
    a.rings = {ring};
    out.push_back(std::move(a));
  }
  return out;
}

const mapkit::Camera kCamera(LatLng{39.5, -93.5}, 6, QSizeF(1280, 860));

void BM_NotifyToFrame(benchmark::State& state) {
  RadarConsole console(OvClock::system(), QStringLiteral("http://127.0.0.1:9"));
  mapkit::MapController controller;
  ConsoleMap map(&console, &controller, nullptr, kCamera.centre(), kCamera.zoom(), {}, {}, true);
  map.resize(1280, 860);
  map.show();
  QApplication::processEvents();
  console.setAlerts(alerts(400, controller.camera()));
  QImage frame(1280, 860, QImage::Format_ARGB32_Premultiplied);
  // The map as shown before the first notification: its bands are drawn.
  map.sync();
  {
    QPainter painter(&frame);
    map.view()->paintMap(painter);
  }
  long long hovered = 1;
  const int bandsBefore = map.view()->bandRenderCount();
  for (auto _ : state) {
    // A hover change: the console notifies, the view rebuilds its stack and paints.
    console.hoverAlert(hovered = hovered % 400 + 1);
    map.sync();
    QPainter painter(&frame);
    map.view()->paintMap(painter);
    painter.end();
    benchmark::DoNotOptimize(frame.bits());
  }
  // Bands drawn whole per frame: a hover should repaint only the two polygons' parts.
  state.counters["bands"] = benchmark::Counter(map.view()->bandRenderCount() - bandsBefore,
                                               benchmark::Counter::kAvgIterations);
  console.dispose();
}
// Painting may run on pool threads: CPU time counts every thread of the process.
BENCHMARK(BM_NotifyToFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_Derive2000(benchmark::State& state) {
  RadarConsole console(OvClock::system(), QStringLiteral("http://127.0.0.1:9"));
  const std::vector<OvAlert> list = alerts(2000, kCamera);
  for (auto _ : state) {
    console.setAlerts(list);
    benchmark::DoNotOptimize(console.listed().data());
  }
  console.dispose();
}
BENCHMARK(BM_Derive2000)->Unit(benchmark::kMillisecond);

void BM_PicksAt400(benchmark::State& state) {
  RadarConsole console(OvClock::system(), QStringLiteral("http://127.0.0.1:9"));
  console.setAlerts(alerts(400, kCamera));
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> x(0, 1280), y(0, 860);
  for (auto _ : state) {
    const auto picks = console.picksAt(kCamera, QPointF(x(rng), y(rng)));
    benchmark::DoNotOptimize(picks.data());
  }
  console.dispose();
}
BENCHMARK(BM_PicksAt400)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return ovWidgetBenchMain(argc, argv); }
