// Distances, bearings and covers as the lightning dashboard uses them, and the NMEA
// decoder on receiver logs given on the command line:
//   bench_position tests/fixtures/nmea/*.log
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/geo.h"
#include "data/nmea_decoder.h"

namespace {

// The fixed seed makes each run measure the same points, up to 0.6° from the centre on either
// axis. The braces fix the order of the draws: latitude first, then longitude.
std::vector<LatLng> flashesAround(LatLng centre, int count) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> d(-0.6, 0.6);
  std::vector<LatLng> points;
  for (int i = 0; i < count; ++i) {
    points.push_back({centre.latitude + d(rng), centre.longitude + d(rng)});
  }
  return points;
}

void BM_MilesAndBearing(benchmark::State& state) {
  const LatLng place{35.47, -97.52};
  const auto flashes = flashesAround(place, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    double sum = 0;
    for (const auto& f : flashes) sum += milesBetween(place, f) + bearingBetween(place, f);
    benchmark::DoNotOptimize(sum);
  }
  // Items are flashes, so the reported rate covers one distance plus one bearing.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MilesAndBearing)->Arg(1000)->Arg(10000);

void BM_AdaptiveCover(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(geohashCoverAdaptive({-98.2, 34.4, -96.8, 35.6}));
  }
}
BENCHMARK(BM_AdaptiveCover);

void BM_SunTimes(benchmark::State& state) {
  // Midnight UTC on 21 June, which at the −5 hour offset is 19:00 on 20 June.
  const OvInstant now{std::chrono::sys_days{std::chrono::year{2024} / 6 / 21}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(sunTimes(now, std::chrono::hours(-5), 35.47, -97.52));
  }
}
BENCHMARK(BM_SunTimes);

// The log files joined end to end; main fills it before the benchmarks run.
std::string gLog;

// Each iteration starts a new decoder, so no state carries over. Chunks ignore sentence
// boundaries, and substr shortens the last one: 2500 bytes arrive as 1024, 1024 and 452.
void BM_NmeaDecoder(benchmark::State& state) {
  for (auto _ : state) {
    OvNmeaDecoder decoder;
    for (size_t i = 0; i < gLog.size(); i += 1024) {
      benchmark::DoNotOptimize(decoder.addBytes(std::string_view(gLog).substr(i, 1024)));
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(gLog.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the loop: it takes the benchmark flags out of argv, leaving the log paths.
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    gLog += text.str();
  }
  // Registered at run time because there is nothing to decode unless a log was read.
  if (!gLog.empty()) benchmark::RegisterBenchmark("BM_NmeaDecoder", BM_NmeaDecoder);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
