// The lightning picture over a full feed: 4,000 flashes of a busy hour in one 40-mile box
// around Norman, Oklahoma (moving storms and scatter, fixed seed).
//   bench_lightning
//
// - LightningViewSteady: view() one second after the last flash, with the cache warm from
//   the view a second earlier and a few flashes new since; the console's case while live.
// - LightningViewColdCache: the first view after the watched place moved.
// - LightningViewPlain: every distance solved afresh, the plain clustering.
// - Cluster*: the storm cell clustering alone over the window's fixes.
// - StrikeMemoryRemember: the strike memory taking one message of the hour's flashes (their
//   distances solved beforehand, as the console has them).
// - StrikeMemoryApply: a view whose window the cap cut taking in the remembered strikes.
// The argument is the window in minutes.
#include <benchmark/benchmark.h>

#include "../tests/support/lightning_storms.h"
#include "state/lightning_view.h"

using namespace std::chrono_literals;

namespace {

const OvInstant kLast{std::chrono::seconds(1714564800)};

struct Feed {
  SavedLocation site;
  std::vector<OvFlash> all;      // what the feed holds now
  std::vector<OvFlash> earlier;  // what it held a second ago: all but the newest few
};

const Feed& feed() {
  static const Feed f = [] {
    Feed out;
    out.site.id = 1;
    out.site.name = QStringLiteral("Norman");
    out.site.position = lightning_storms::kNorman;
    out.all = lightning_storms::busyHour(kLast);
    // In arrival order: the last five arrived in the last second.
    out.earlier.assign(out.all.begin(), out.all.end() - 5);
    return out;
  }();
  return f;
}

void BM_LightningViewSteady(benchmark::State& state) {
  const Feed& f = feed();
  const int window = int(state.range(0));
  LightningGeoCache cache;
  StormCellMemory memory;
  size_t fixes = 0, cells = 0;
  for (auto _ : state) {
    state.PauseTiming();
    (void)lightningView(f.site, f.earlier, kLast, window, 8, memory, &cache);
    state.ResumeTiming();
    const auto view = lightningView(f.site, f.all, kLast + 1s, window, 8, memory, &cache);
    fixes = view.fixes.size();
    cells = view.cells.size();
    benchmark::DoNotOptimize(view);
  }
  state.counters["held"] = double(f.all.size());
  state.counters["new"] = double(f.all.size() - f.earlier.size());
  state.counters["fixes"] = double(fixes);
  state.counters["cells"] = double(cells);
}
BENCHMARK(BM_LightningViewSteady)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);

void BM_LightningViewColdCache(benchmark::State& state) {
  const Feed& f = feed();
  const int window = int(state.range(0));
  StormCellMemory memory;
  for (auto _ : state) {
    LightningGeoCache cache;
    benchmark::DoNotOptimize(lightningView(f.site, f.all, kLast + 1s, window, 8, memory, &cache));
  }
}
BENCHMARK(BM_LightningViewColdCache)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);

void BM_LightningViewPlain(benchmark::State& state) {
  const Feed& f = feed();
  const int window = int(state.range(0));
  StormCellMemory memory;
  for (auto _ : state)
    benchmark::DoNotOptimize(lightningView(f.site, f.all, kLast + 1s, window, 8, memory));
}
BENCHMARK(BM_LightningViewPlain)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);

template <bool fast>
void BM_Cluster(benchmark::State& state) {
  const Feed& f = feed();
  const int window = int(state.range(0));
  StormCellMemory memory;
  const auto fixes = lightningView(f.site, f.all, kLast + 1s, window, 8, memory).fixes;
  for (auto _ : state) {
    // A first clustering: nothing remembered from an earlier one.
    LightningGeoCache cache;
    benchmark::DoNotOptimize(
        clusterCells(fixes, f.site.position, kLast + 1s, window, memory, fast ? &cache : nullptr));
  }
  state.counters["fixes"] = double(fixes.size());
}
BENCHMARK(BM_Cluster<true>)->Name("ClusterFast")->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cluster<false>)->Name("ClusterPlain")->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);

}  // namespace

void BM_StrikeMemoryRemember(benchmark::State& state) {
  const Feed& f = feed();
  std::vector<double> miles;
  for (const OvFlash& flash : f.all) miles.push_back(milesBetween(f.site.position, flash.position));
  for (auto _ : state) {
    StrikeMemory strikes;
    for (size_t i = 0; i < f.all.size(); ++i) strikes.remember(f.all[i], miles[i]);
    benchmark::DoNotOptimize(strikes);
  }
  state.counters["flashes"] = double(f.all.size());
}
BENCHMARK(BM_StrikeMemoryRemember)->Unit(benchmark::kMicrosecond);

void BM_StrikeMemoryApply(benchmark::State& state) {
  const Feed& f = feed();
  const int window = int(state.range(0));
  StrikeMemory strikes;
  for (const OvFlash& flash : f.all)
    strikes.remember(flash, milesBetween(f.site.position, flash.position));
  StormCellMemory memory;
  LightningView base = lightningView(f.site, f.all, kLast + 1s, window, 8, memory);
  // Only the figures are read and written: a copy without the fixes costs next to nothing.
  base.fixes.clear();
  // Dropped a second ago: every window is cut.
  const OvInstant dropped = kLast;
  for (auto _ : state) {
    LightningView view = base;
    applyStrikeMemory(view, strikes, dropped);
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_StrikeMemoryApply)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
