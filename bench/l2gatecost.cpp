// What a chunk costs the decode worker per gate it carries: ingest, then a render of
// every sweep it touched as the map asks for one (side budget 1024, the default
// declutter, the whole disc, colours). The recorded real inputs against the slowest
// the fuzzer found and a radial claiming the most gates, so that a crafted chunk
// cannot buy far more work per gate than a real one.
//   bench_l2gatecost [benchmark flags] [--side=BUDGET] [FILE_OR_FOLDER...]
// Without files: every recorded chunk, record and radial (real), then
// bench/fuzz/seeds/level2_chunk and the wide radial (crafted); files given are all
// taken as crafted. A file that does not frame as a chunk is taken as already
// inflated bytes and sent as a chunk of one bzip2 record, as a sender could.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "data/level2/archive2.h"
#include "data/level2/decode_worker.h"
#include "data/level2/vcp.h"
#include "level2/l2_test_util.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

int sideBudget = 1024;  // the map's, Level2Decoder::kSideBudget

SweepKeys wanted() {
  SweepKeys keys;
  for (int cut = 1; cut <= 32; ++cut)
    for (const char* m : {"REF", "VEL", "SW", "ZDR", "RHO", "PHI"}) keys.insert({cut, m});
  return keys;
}

struct Input {
  std::string name;
  bool real = false;
  Bytes chunk;
  long long gates = 0;  // of the wanted moments, over every radial the chunk decodes to
};

long long gatesIn(const Bytes& chunk) {
  MomentNames moments;
  for (const SweepKey& k : wanted()) moments.insert(k.moment);
  try {
    const DecodedChunk decoded = decodeBody(inflateChunk(chunk), moments);
    long long n = 0;
    for (const Radial& r : decoded.radials)
      for (const MomentBlock& b : r.moments) n += b.gates;
    return n;
  } catch (const std::exception&) {
    return 0;
  }
}

Bytes asChunk(Bytes bytes) {
  try {
    if (inflateChunk(bytes).records > 0) return bytes;
  } catch (const std::exception&) {
  }
  return buildChunk({{bytes, false}}, volumeHeaderBytes());
}

// Ingest and the renders, as the worker runs them for the feed.
void ingestAndRender(const Bytes& chunk) {
  Level2DecodeWorker worker([] { return OvInstant{}; });
  bool stop = false;
  json keys = json::array();
  for (const SweepKey& k : wanted()) keys.push_back(level2form::key(k));
  json attach = json::array({1, "attach", "KTST", keys});
  worker.handle(attach, stop);
  json ingest = json::array({2, "ingest", "KTST", json::array({json::binary(chunk), 1, false})});
  const auto reply = worker.handle(ingest, stop);
  for (const json& key : (*reply)["touched"]) {
    json render = json::array(
        {3, "render", "KTST",
         json::array({key, sideBudget, Declutter::defaults().encode(), nullptr, nullptr, false})});
    benchmark::DoNotOptimize(worker.handle(render, stop));
  }
}

void run(benchmark::State& state, const Input* input) {
  for (auto _ : state) ingestAndRender(input->chunk);
  state.counters["gates"] = double(input->gates);
  state.counters["per_gate"] =
      benchmark::Counter(double(input->gates), benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
}

void addInputs(std::vector<Input>& inputs, const fs::path& where, bool real) {
  std::vector<fs::path> files;
  if (!fs::exists(where)) {
    std::cerr << "no " << where << "\n";
    return;
  }
  if (fs::is_directory(where)) {
    for (const auto& e : fs::recursive_directory_iterator(where))
      if (e.is_regular_file()) files.push_back(e.path());
  } else {
    files.push_back(where);
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    Input input;
    input.name = (real ? "real/" : "crafted/") + f.parent_path().filename().string() + "/" +
                 f.filename().string();
    input.real = real;
    input.chunk = asChunk(Bytes(std::istreambuf_iterator<char>(in), {}));
    input.gates = gatesIn(input.chunk);
    // A chunk that decodes to no gate costs its ingest and nothing else.
    if (input.gates > 0) inputs.push_back(std::move(input));
  }
}

// The console table, then the worst crafted input's time per gate against the real
// inputs': their median, and their worst (a lone recorded radial pays a render's
// fixed cost, the side budget's pixels, for its few gates, as a crafted one does).
class Summary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto it = run.counters.find("per_gate");
      if (it == run.counters.end()) continue;
      const bool real = run.benchmark_name().starts_with("real/");
      if (!real && (_crafted.empty() || it->second.value > _worst)) {
        _worst = it->second.value;
        _worstCrafted = run.benchmark_name();
      }
      (real ? _real : _crafted).push_back(it->second.value);
    }
  }
  void print() const {
    if (_real.empty() || _crafted.empty()) return;
    std::vector<double> real = _real;
    std::sort(real.begin(), real.end());
    const double median = real[real.size() / 2], worstReal = real.back();
    const double worst = _worst;
    std::printf(
        "per gate: real median %.0f ns, real worst %.0f ns (%zu inputs); crafted worst %.0f ns "
        "(%zu inputs, %s): %.1fx the median, %.1fx the worst real\n",
        median * 1e9, worstReal * 1e9, real.size(), worst * 1e9, _crafted.size(),
        _worstCrafted.c_str(), worst / median, worst / worstReal);
  }

 private:
  std::vector<double> _real, _crafted;
  double _worst = 0;
  std::string _worstCrafted;
};

// The most a radial can claim: every moment at 4096 sixteen-bit gates, alone in its
// chunk, so that a render's sweep holds one radial.
Input loneWideRadial() {
  Radial31 r;
  for (const char* m : {"REF", "VEL", "SW ", "ZDR", "RHO", "PHI"})
    r.blocks.push_back(Block31{m, kMaxGates, 16, 'D', 2125, 250, 2, 66});
  Input input;
  input.name = "crafted/lone_radial_6x4096x16";
  input.chunk = buildChunk({{message31Frame(r), false}}, volumeHeaderBytes());
  input.gates = gatesIn(input.chunk);
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<Input> inputs;
  inputs.reserve(1024);
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--side="))
      sideBudget = std::stoi(arg.substr(7));
    else
      paths.push_back(arg);
  }
  if (!paths.empty()) {
    for (const std::string& p : paths) addInputs(inputs, p, false);
  } else {
    for (const char* real : {"chunks", "records", "messages"})
      addInputs(inputs, ORVANTA_SOURCE_DIR "/tests/fixtures/nexrad/" + std::string(real), true);
    addInputs(inputs, ORVANTA_SOURCE_DIR "/bench/fuzz/seeds/level2_chunk", false);
    inputs.push_back(loneWideRadial());
  }
  for (const Input& input : inputs)
    benchmark::RegisterBenchmark(input.name.c_str(), run, &input)
        ->UseRealTime()
        ->MinTime(1.0)  // a chunk's first run pays for fresh pages: average it away
        ->Unit(benchmark::kMillisecond);
  Summary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  summary.print();
  benchmark::Shutdown();
  return 0;
}
