// One 1 Hz update of the wide lightning dashboard at 1280 × 860 over a full feed: 4,000
// flashes of a busy hour around Norman, Oklahoma (fixed seed), offscreen.
//   bench_lightning_screen
//
// - ProximityPlotPaint: the proximity plot's paint at 326 px (at most 260 dots).
// - DashboardUpdate: the view one second on (warm cache, as the console keeps it), the sync
//   of every panel of the wide layout and the paint of the whole window.
// The argument is the window in minutes.
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "../tests/support/lightning_storms.h"
#include "core/prefs.h"
#include "data/saved_locations.h"
#include "screens/lightning/lightning_screen.h"
#include "screens/lightning/widgets/proximity_plot.h"
#include "state/lightning_console.h"
#include "theme/colors.h"

using namespace std::chrono_literals;

namespace {

const OvInstant kLast{std::chrono::seconds(1714564800)};

SavedLocation norman() {
  SavedLocation site;
  site.id = 1;
  site.name = QStringLiteral("Norman");
  site.displayName = QStringLiteral("Norman, Oklahoma");
  site.position = lightning_storms::kNorman;
  site.primary = true;
  return site;
}

const std::vector<OvFlash>& flashes() {
  static const std::vector<OvFlash> all = lightning_storms::busyHour(kLast);
  return all;
}

void BM_ProximityPlotPaint(benchmark::State& state) {
  StormCellMemory memory;
  const LightningView view =
      lightningView(norman(), flashes(), kLast + 1s, int(state.range(0)), 8, memory);
  ProximityPlot plot;
  plot.setView(view, ProximityPlotParams::desktop(std::nullopt));
  QImage img(326, 326, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    img.fill(OvColors::bg());
    QPainter p(&img);
    plot.paintPlot(p, 326);
  }
  state.counters["fixes"] = double(view.total());
  state.counters["dots"] = double(plot.picture().dots.size());
}

void BM_DashboardUpdate(benchmark::State& state) {
  const int window = int(state.range(0));
  OvMemoryPrefs prefs;
  SavedLocations store(nullptr, &prefs);
  (void)QCoro::waitFor(store.add(norman()));
  LightningConsole console(&store);
  LightningDesktopLayout layout(&console, nullptr, {});
  layout.resize(1280 - 58, 860);
  layout.show();
  LightningGeoCache cache;
  StormCellMemory memory;
  const std::vector<OvFlash> earlier(flashes().begin(), flashes().end() - 5);
  QImage img(layout.size(), QImage::Format_ARGB32_Premultiplied);
  // Settle the layout once.
  layout.refresh(lightningView(norman(), flashes(), kLast, window, 8, memory, &cache));
  QApplication::processEvents();
  for (auto _ : state) {
    state.PauseTiming();
    (void)lightningView(norman(), earlier, kLast, window, 8, memory, &cache);
    state.ResumeTiming();
    const LightningView view =
        lightningView(norman(), flashes(), kLast + 1s, window, 8, memory, &cache);
    layout.refresh(view);
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    img.fill(OvColors::bg());
    layout.render(&img);
  }
  state.counters["held"] = double(flashes().size());
}

}  // namespace

BENCHMARK(BM_ProximityPlotPaint)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashboardUpdate)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
