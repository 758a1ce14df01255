// Sweep rasteriser figures straight from the store (no worker round trip): the
// base reflectivity cut of the KLOT volume fixture at the side budget of 1024.
//   bench_l2raster [benchmark flags] [VOLUME]
// disc: the radar's whole disc (footprint sampling); quarter: a box a quarter of
// the disc's side around the radar; close: 50 km across (both interpolated);
// velocity: the second cut's velocity over the disc.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "data/level2/archive2.h"
#include "data/level2/declutter.h"
#include "data/level2/sweep_raster.h"
#include "data/level2/sweep_store.h"
#include "data/level2/vcp.h"

namespace {

// Shared by main and the benchmark rows: main fills both before any row runs, and the rows only
// read them. The masks are plain pointers to sweeps obtained from the store, so the store must
// outlive their use.
std::unique_ptr<SweepStore> store;
MaskSweeps masks;

enum class Frame { disc, quarter, close };

// Looks up the sweep and works out the box and settings before the timed loop, so a row measures
// rasteriseSweep alone. A missing sweep, or one without constants, skips the row instead of ending
// the run.
void rasterise(benchmark::State& state, const SweepKey key, Frame frame, bool declutter) {
  const RadarSweep* sweep = store->sweep(key);
  if (!sweep || !sweep->constants) {
    state.SkipWithError("the volume lacks this sweep");
    return;
  }
  const double lat = sweep->constants->latitude, lon = sweep->constants->longitude;
  const SweepBox whole = sweepDiscBox(lat, lon, 460000);
  std::optional<SweepBox> window;
  // An eighth of the side each way from the radar makes a quarter of the side: a disc box 8
  // degrees tall gives 1 degree up and 1 down, 2 in all.
  if (frame == Frame::quarter)
    window = SweepBox{lat + (whole.north - whole.south) / 8, lat - (whole.north - whole.south) / 8,
                      lon - (whole.east - whole.west) / 8, lon + (whole.east - whole.west) / 8};
  // 0.45 degrees of latitude is about 50 km; near 41.6 north, 0.6 degrees of longitude is about
  // the same.
  if (frame == Frame::close) window = SweepBox{lat + 0.225, lat - 0.225, lon - 0.3, lon + 0.3};
  const std::optional<Declutter> settings =
      declutter ? std::optional(Declutter::defaults()) : std::nullopt;
  for (auto _ : state) {
    auto r = rasteriseSweep(*sweep, false, window, settings, masks, 1024, std::nullopt);
    benchmark::DoNotOptimize(r);
  }
}

}  // namespace

// Differs from disc_plain only in the settings, so the gap between the two is the cost of
// decluttering. Real time counts the wall clock, not the calling thread's CPU time.
BENCHMARK_CAPTURE(rasterise, disc_declutter, SweepKey{1, "REF"}, Frame::disc, true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rasterise, disc_plain, SweepKey{1, "REF"}, Frame::disc, false)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rasterise, quarter_declutter, SweepKey{1, "REF"}, Frame::quarter, true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rasterise, close_plain, SweepKey{1, "REF"}, Frame::close, false)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rasterise, velocity_disc, SweepKey{2, "VEL"}, Frame::disc, false)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Takes the benchmark flags out of argv, so what is left at index 1 is the volume path.
  benchmark::Initialize(&argc, argv);
  const std::string path = argc > 1 ? argv[1]
                                    : ORVANTA_SOURCE_DIR
                               "/tests/fixtures/nexrad/volumes/KLOT20220317_000842_V06";
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  store = std::make_unique<SweepStore>("KLOT");
  SweepKeys keys;
  for (int cut = 1; cut <= 2; ++cut)
    for (const char* m : {"REF", "RHO", "ZDR", "VEL"}) keys.insert({cut, m});
  // Comes before the decode, which is handed the store's moments.
  store->want(keys);
  try {
    DecodedChunk chunk = decodeBody(inflateChunk(bytes), store->moments());
    store->ingest(chunk, false, chunk.vcp);
  } catch (const std::exception& e) {
    std::cerr << "cannot read " << path << ": " << e.what() << "\n";
    return 2;
  }
  // Only after the ingest can the store hand out these sweeps. A moment the volume lacks gets no
  // entry.
  for (const char* m : {"RHO", "ZDR"})
    if (const RadarSweep* s = store->sweep({1, m})) masks[m] = s;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
