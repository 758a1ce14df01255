// The radar map's view and console at 1280 × 860: a console notification to a painted frame
// with 400 alert polygons (no tile server here, so the basemap slices stay empty: this is the
// stack and the polygons alone), the list derivation of 2,000 alerts, and the hit test over
// 400 polygons; and one step of a pan with the radar sites off and on (the sites in view are
// weighed for the keyboard's stops on every camera move).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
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

// One step of a pan over 160 radar sites spread across the plains, the sites' layer off (0)
// and on (1): the camera's move and the map's work on it, painting aside.
void BM_PanStep(benchmark::State& state) {
  RadarConsole console(OvClock::system(), QStringLiteral("http://127.0.0.1:9"));
  RadarCatalog catalog;
  for (int i = 0; i < 160; ++i)
    catalog.sites.push_back(RadarSite{QStringLiteral("K%1").arg(i, 3, 10, QLatin1Char('0')),
                                      QStringLiteral("Site %1").arg(i), 30.0 + (i / 16) * 1.5,
                                      -104.0 + (i % 16) * 1.5, QStringLiteral("NEXRAD"),
                                      QStringLiteral("KS")});
  console.setCatalog(catalog);
  if (state.range(0)) console.toggleRadarSites();
  mapkit::MapController controller;
  const mapkit::Camera camera(LatLng{37.5, -93.0}, 5, QSizeF(1280, 860));
  ConsoleMap map(&console, &controller, nullptr, camera.centre(), camera.zoom(), {}, {}, true);
  map.resize(1280, 860);
  map.show();
  QApplication::processEvents();
  map.sync();
  QApplication::processEvents();
  int i = 0;
  for (auto _ : state) {
    // 3 px east and back again, twenty steps each way.
    const mapkit::Camera& now = controller.camera();
    const double dx = (i++ / 20) % 2 ? 3 : -3;
    controller.moveTo(now.unproject(QPointF(now.size().width() / 2 + dx, now.size().height() / 2)));
    QApplication::processEvents();
  }
  state.counters["stops"] = double(map.siteStops().size());
  if (state.range(0)) {
    // The weighing alone, as a camera move does it.
    QElapsedTimer took;
    took.start();
    for (int k = 0; k < 200; ++k) map.weighKeyStops();
    state.counters["weigh_us"] = double(took.nsecsElapsed()) / 200 / 1000;
  }
  console.dispose();
}
BENCHMARK(BM_PanStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return ovWidgetBenchMain(argc, argv); }
