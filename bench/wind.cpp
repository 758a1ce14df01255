// The wind drawings on every frame and the grid parse, on a wind document given on the
// command line (or a generated continental grid at 0.25 degrees when none is given):
//   bench_wind tests/fixtures/obsfield/wind.json
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <cmath>
#include <random>
#include <string>

#include "data/wind_barbs.h"
#include "data/wind_grid.h"
#include "data/wind_particles.h"

namespace {

// Filled once by main before any benchmark runs; the parse benchmark and grid() both read it.
QByteArray gDocument;

// A 0.25 degree grid over the conterminous US in the document's own layout.
QByteArray generatedDocument() {
  // Both edges are included: 240 steps of 0.25 degrees run from 126 to 66 west, and 104 steps run
  // from 50 down to 24 north.
  const int nx = 241, ny = 105;
  std::string u, v;
  for (int r = 0; r < ny; ++r) {
    for (int c = 0; c < nx; ++c) {
      const double a = r * 0.05, b = c * 0.03;
      u += std::to_string(5 + 8 * std::sin(a) * std::cos(b)) + ",";
      v += std::to_string(3 * std::cos(a + b)) + ",";
    }
  }
  // Each value was written with a comma after it, and JSON allows none before the closing bracket.
  u.pop_back();
  v.pop_back();
  auto record = [&](int number, const std::string& data) {
    return "{\"header\":{\"parameterNumber\":" + std::to_string(number) +
           ",\"nx\":" + std::to_string(nx) + ",\"ny\":" + std::to_string(ny) +
           ",\"lo1\":-126,\"la1\":50,\"la2\":24,\"dx\":0.25,\"dy\":0.25},\"data\":[" + data + "]}";
  };
  return QByteArray::fromStdString("[" + record(2, u) + "," + record(3, v) + "]");
}

// Parsed on the first call and shared afterwards, so only the first caller pays for it. The
// dereference relies on main having already turned away a document that does not parse.
const WindGrid& grid() {
  static const WindGrid g = *parseWindGrid(gDocument);
  return g;
}

// The origin is the world pixel of the view's top-left corner, so half the size is taken off the
// position of 97 west, 38 north to put that point in the middle.
WindView view(double width, double height, double zoom) {
  WindView w{zoom, 0, 0, width, height};
  w.originX = w.worldXOf(-97) - width / 2;
  w.originY = w.worldYOf(38) - height / 2;
  return w;
}

void BM_ParseWindGrid(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parseWindGrid(gDocument));
  // Reports throughput in document bytes, which lets documents of different sizes be compared.
  state.SetBytesProcessed(state.iterations() * gDocument.size());
}
BENCHMARK(BM_ParseWindGrid)->Unit(benchmark::kMillisecond);

// One animation frame of a full-screen flow layer: 2000 particles stepped and painted.
void BM_FlowFrame(benchmark::State& state) {
  // The particles take a shared grid, so the static one is copied once here, outside the timed
  // loop.
  const auto shared = std::make_shared<const WindGrid>(grid());
  WindParticles particles(1);
  particles.setGrid(shared);
  particles.setView(view(1600, 1000, 5));
  WindSegments segments;
  // Thirty steps of 1/30 s let one simulated second pass untimed, so measuring does not begin with
  // freshly set particles.
  for (int i = 0; i < 30; ++i) particles.step(1.0 / 30);
  for (auto _ : state) {
    particles.step(1.0 / 30);
    particles.paintInto(segments);
    // Makes the compiler treat the written segments as observed, so the painting cannot be
    // optimised away.
    benchmark::ClobberMemory();
  }
  state.counters["particles"] = particles.count();
}
BENCHMARK(BM_FlowFrame)->Unit(benchmark::kMicrosecond);

void BM_Streamlines(benchmark::State& state) {
  WindSegments segments;
  const WindView v = view(1600, 1000, 5);
  for (auto _ : state) {
    windStreamlinesInto(segments, grid(), v);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Streamlines)->Unit(benchmark::kMicrosecond);

// One paint of grid barbs: candidates, placement and geometry (fine and lattice paths).
void BM_GridBarbs(benchmark::State& state) {
  BarbBatch batch;
  // The benchmark's argument is the zoom, 4 or 7 as registered below.
  const WindView v = view(1600, 1000, double(state.range(0)));
  std::size_t placed = 0;
  for (auto _ : state) {
    // Candidates are built again inside the loop, so their cost is part of the measured paint.
    placed = barbsInto(batch, gridBarbPoints(grid(), v), v, false).size();
    benchmark::DoNotOptimize(placed);
  }
  state.counters["barbs"] = double(placed);
}
BENCHMARK(BM_GridBarbs)->Arg(4)->Arg(7)->Unit(benchmark::kMicrosecond);

// Thinning 2000 station candidates scattered over the view.
void BM_StationBarbsThinned(benchmark::State& state) {
  const WindView v = view(1600, 1000, 6);
  std::vector<BarbPoint> candidates;
  // A fixed seed gives the same stations on each run, which keeps timings comparable.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> x(0, 1600), y(0, 1000), w(-15, 15);
  for (int i = 0; i < 2000; ++i) {
    BarbPoint p;
    // Random screen pixels are offset by the origin and turned back into degrees, so the
    // candidates fall within the 1600 by 1000 view.
    p.lon = v.lonAt(v.originX + x(rng));
    p.lat = v.latAt(v.originY + y(rng));
    p.u = w(rng);
    p.v = w(rng);
    // Distinct priorities leave no ties between candidates.
    p.priority = i;
    candidates.push_back(p);
  }
  BarbBatch batch;
  std::size_t placed = 0;
  for (auto _ : state) {
    placed = barbsInto(batch, candidates, v).size();
    benchmark::DoNotOptimize(placed);
  }
  state.counters["barbs"] = double(placed);
}
BENCHMARK(BM_StationBarbsThinned)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before argv is read: it removes the benchmark flags it recognises, so what remains
  // at argv[1] is the document path.
  benchmark::Initialize(&argc, argv);
  if (argc > 1) {
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) return 1;
    gDocument = file.readAll();
  } else {
    gDocument = generatedDocument();
  }
  // Exit code 2 means an unparsable document, 1 above a file that cannot be opened.
  if (!parseWindGrid(gDocument)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
