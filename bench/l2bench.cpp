// Level II decode figures: reads the files as one site's chunk stream, in the
// given order, through inflate, frames, radials, pattern, sweep store (every
// moment) and volume grading, and compares the time with libbz2 alone.
//
//   bench_l2bench [--repeat N] [--threads T] [--parallel-first] FILE...
//
// A file named like a chunk ("YYYYMMDD-HHMMSS-NNN-K") gives its chunk number;
// any other file is one stream of records. Prints one JSON object per file,
// then a summary line: "bzip2_ms" (libbz2 alone, one thread, the best of the
// passes of its own before any decode and just before each decode pass),
// "decode_ms" (one thread) and "decode_parallel_ms" (records inflated on an
// inflate pool of T lanes, 4 by default), each the best pass after the first;
// the first, cold passes apart ("decode_first_ms", "decode_parallel_first_ms";
// --parallel-first gives the process's first pass to the parallel path);
// "ratio" = decode_ms / bzip2_ms; "first_cpu_ratio", the one-thread first pass
// against libbz2 in CPU time; the peak resident memory beside the inflated
// bytes and the stores. Each path decodes as one decode worker would: a new
// store per pass, filled record by record where it can be, else the worker's
// inflate buffer kept from chunk to chunk. The opening pass takes the store its
// watch attached to before the wait for the first chunk, with the pages of the
// wanted sweeps readied meanwhile.

#include <bzlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "chunk_name.h"
#include "data/level2/archive2.h"
#include "data/level2/big_endian.h"
#include "data/level2/decode_worker.h"
#include "data/level2/inflate_pool.h"
#include "data/level2/sweep_store.h"
#include "data/level2/vcp.h"
#include "data/level2/volume_status.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

struct Input {
  std::string path;
  Bytes bytes;
  std::optional<int> chunkNumber;
};

struct FileResult {
  int records = 0;
  int radials = 0;
  std::optional<std::string> error;
};

struct Pass {
  std::vector<FileResult> files;
  std::map<int, int> elevationRadials;
  int radials = 0;
  std::optional<VolumeStatus> status;
  std::size_t inflated = 0;
  std::size_t stored = 0;
};

SweepKeys everySweep() {
  SweepKeys keys;
  for (int cut = 1; cut <= 32; ++cut)
    for (const char* m : {"REF", "VEL", "SW", "ZDR", "PHI", "RHO", "CFP"}) keys.insert({cut, m});
  return keys;
}

// A worker's store for `site` as a watch of every sweep attaches to it.
std::unique_ptr<SweepStore> attachStore(const std::string& site) {
  auto store = std::make_unique<SweepStore>(site);
  store->want(everySweep());
  return store;
}

// Decodes the files as one decode worker would, into `store`, new to the pass;
// `buffer` is the worker's inflate buffer, kept from chunk to chunk and from
// pass to pass.
Pass decodeAll(const std::vector<Input>& inputs, SweepStore& store, Level2InflatePool* pool,
               InflateBuffer& buffer) {
  Pass pass;
  VolumeTracker tracker;
  for (const Input& in : inputs) {
    FileResult file;
    try {
      if (auto landed = ingestAsRecordsLand(in.bytes, store, false, pool)) {
        file.records = landed->records;
        file.radials = landed->radials;
        pass.inflated += landed->inflated;
        if (in.chunkNumber)
          tracker.note(landed->ended, *in.chunkNumber, store.volumeTime(), store.volumeId());
        pass.radials += file.radials;
        pass.files.push_back(std::move(file));
        continue;
      }
      InflatedChunk inflated = inflateChunk(in.bytes, pool, &buffer);
      file.records = inflated.records;
      pass.inflated += inflated.bytes.size();
      DecodedChunk chunk = decodeBody(std::move(inflated), store.moments());
      file.radials = static_cast<int>(chunk.radials.size());
      const bool ended = chunk.ended;
      prepareGateWords(store, chunk, false, pool);
      store.ingest(chunk, false, std::nullopt);
      if (in.chunkNumber)
        tracker.note(ended, *in.chunkNumber, store.volumeTime(), store.volumeId());
      chunk.radials.clear();
      buffer.keep(std::move(chunk.bytes));
    } catch (const std::exception& e) {
      file.error = e.what();
    }
    pass.radials += file.radials;
    pass.files.push_back(std::move(file));
  }
  pass.stored = store.retainedBytes();
  for (const auto& [cut, seen] : store.seenCuts()) pass.elevationRadials[cut] = seen.radials;
  pass.status = tracker.assess(store, std::chrono::time_point_cast<std::chrono::microseconds>(
                                          std::chrono::system_clock::now()));
  return pass;
}

// The bzip2 records of every file, each with its inflated size.
struct Record {
  const std::uint8_t* data;
  unsigned size;
  std::size_t inflated;
};

std::vector<Record> recordsOf(const std::vector<Input>& inputs) {
  std::vector<Record> out;
  for (const Input& in : inputs) {
    const Bytes& b = in.bytes;
    std::size_t offset = VolumeHeader::tryRead(b) ? 24 : 0;
    while (b.size() - offset >= 4) {
      std::int64_t length = be::s32(b.data() + offset);
      length = length < 0 ? -length : length;
      if (length == 0 || std::uint64_t(length) > b.size() - offset - 4) break;
      out.push_back({b.data() + offset + 4, unsigned(length), 0});
      offset += 4 + std::size_t(length);
    }
  }
  return out;
}

// Inflates every record with libbz2 into a buffer of the right size; gives
// the total inflated. Measuring keeps the decoder's guard; the timed passes only
// see records that measured whole.
std::size_t bzipAlone(std::vector<Record>& records, Bytes& scratch, bool measure) {
  std::size_t total = 0;
  for (Record& r : records) {
    if (measure) {
      std::size_t cap = std::size_t(r.size) * 16 + 4096;
      for (;;) {
        cap = std::min<std::size_t>(cap, kInflateGuardBytes);
        scratch.resize(std::max(scratch.size(), cap));
        unsigned len = unsigned(cap);
        int rc = BZ2_bzBuffToBuffDecompress(
            reinterpret_cast<char*>(scratch.data()), &len,
            const_cast<char*>(reinterpret_cast<const char*>(r.data)), r.size, 0, 0);
        if (rc == BZ_OUTBUFF_FULL && cap < kInflateGuardBytes) {
          cap *= 2;
          continue;
        }
        r.inflated = rc == BZ_OK ? len : 0;
        break;
      }
      scratch.resize(std::max(scratch.size(), r.inflated + 1));
      total += r.inflated;
      continue;
    }
    if (r.inflated == 0) continue;
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) continue;
    s.next_in = const_cast<char*>(reinterpret_cast<const char*>(r.data));
    s.avail_in = r.size;
    s.next_out = reinterpret_cast<char*>(scratch.data());
    s.avail_out = unsigned(r.inflated + 1);
    // Ends at the stream's end, on an error, or when a call makes no progress.
    for (;;) {
      const unsigned in = s.avail_in, out = s.avail_out;
      if (BZ2_bzDecompress(&s) != BZ_OK || s.avail_in == 0 ||
          (s.avail_in == in && s.avail_out == out))
        break;
    }
    total += r.inflated + 1 - s.avail_out;
    BZ2_bzDecompressEnd(&s);
  }
  return total;
}

// The best pass after the first (the first alone when there is no other).
double warmBest(const std::vector<double>& v) {
  if (v.size() < 2) return v.empty() ? 0 : v.front();
  return *std::min_element(v.begin() + 1, v.end());
}

double peakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// A field of /proc/self/status in MB ("VmRSS", "VmHWM"); 0 where there is none.
double statusMb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::atof(line.c_str() + field.size() + 1) / 1024;
  return 0;
}

// Starts a new high-water mark of the resident set (VmHWM); false where the
// kernel does not offer it.
bool resetPeakRss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return bool(clear);
}

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Times a thread of the process gave up its core to wait (a lock, the kernel).
long voluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

// CPU time of the process: on a machine shared with other work it leaves out
// the time the bench waited for a core.
double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 1;
  int threads = 4;
  bool parallelFirst = false;
  std::vector<Input> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
      continue;
    }
    if (arg == "--threads" && i + 1 < argc) {
      threads = std::max(1, std::atoi(argv[++i]));
      continue;
    }
    if (arg == "--parallel-first") {
      parallelFirst = true;
      continue;
    }
    std::ifstream f(arg, std::ios::binary);
    if (!f) {
      std::cerr << "cannot read " << arg << "\n";
      return 2;
    }
    inputs.push_back({arg, Bytes(std::istreambuf_iterator<char>(f), {}), chunkNumberOf(arg)});
  }
  if (inputs.empty()) {
    std::cerr << "usage: bench_l2bench [--repeat N] FILE...\n";
    return 2;
  }
  std::string site;
  for (const Input& in : inputs) {
    try {
      if (auto h = VolumeHeader::tryRead(in.bytes)) {
        site = h->icao;
        break;
      }
    } catch (const std::exception&) {
    }
  }

  // libbz2 alone first, in a pass of its own, so no decode has warmed its buffers.
  std::vector<double> bzipMs;
  std::vector<Record> records = recordsOf(inputs);
  Bytes scratch;
  bzipAlone(records, scratch, true);
  for (int r = 0; r < std::max(repeat, 3); ++r) {
    const auto start = Clock::now();
    bzipAlone(records, scratch, false);
    bzipMs.push_back(msSince(start));
  }
  const double rssBeforeMb = peakRssMb();
  const double baselineMb = statusMb("VmRSS");

  // The app starts its lanes with the radar console's decode pool and attaches
  // the watch a download ahead of the first chunk: the lanes ready their memory
  // meanwhile, and the worker the pages of the wanted sweeps. One more pass of
  // libbz2 alone, untimed, stands for that wait. What they ready counts in the
  // growth.
  Level2InflatePool pool(threads);
  std::unique_ptr<SweepStore> attached = attachStore(site);
  readyWantedGateWords(*attached, [] { return true; });
  bzipAlone(records, scratch, false);
  // Each path is a worker of its own, with its own kept buffer.
  InflateBuffer singleBuffer, parallelBuffer;
  std::vector<double> decodeMs, parallelMs;
  std::vector<double> bzipCpu, decodeCpu;          // one thread's passes in CPU time
  std::vector<double> parallelCpu;                 // every lane's CPU time of each pass
  std::vector<long> parallelWaits;                 // times a thread of the pass blocked
  std::vector<long> decodeFaults, parallelFaults;  // page faults of each pass
  std::optional<Pass> first, parallelPass;
  // The highest resident set while a volume decodes, over each path's passes.
  double passPeakMb = 0, parallelPeakMb = 0;
  // The opening pass decodes into the attached store, later ones into new stores.
  auto timedPass = [&](bool onPool, std::unique_ptr<SweepStore> store) -> const Pass& {
    // libbz2 alone once more, a pass of its own just before, so a change in
    // the machine's load between the two figures weighs less.
    auto bzipStart = Clock::now();
    const double bzipCpuStart = cpuMs();
    bzipAlone(records, scratch, false);
    bzipMs.push_back(msSince(bzipStart));
    bzipCpu.push_back(cpuMs() - bzipCpuStart);
    const bool peakReset = resetPeakRss();
    const long faultsBefore = minorFaults();
    const long waitsBefore = voluntarySwitches();
    const auto start = Clock::now();
    const double cpuStart = cpuMs();
    if (!store) store = attachStore(site);
    Pass pass =
        decodeAll(inputs, *store, onPool ? &pool : nullptr, onPool ? parallelBuffer : singleBuffer);
    (onPool ? parallelMs : decodeMs).push_back(msSince(start));
    if (!onPool) decodeCpu.push_back(cpuMs() - cpuStart);
    if (onPool) {
      parallelCpu.push_back(cpuMs() - cpuStart);
      parallelWaits.push_back(voluntarySwitches() - waitsBefore);
    }
    (onPool ? parallelFaults : decodeFaults).push_back(minorFaults() - faultsBefore);
    if (peakReset) {
      double& peak = onPool ? parallelPeakMb : passPeakMb;
      peak = std::max(peak, statusMb("VmHWM"));
    }
    std::optional<Pass>& kept = onPool ? parallelPass : first;
    if (!kept) kept = std::move(pass);
    return *kept;
  };
  // A file the decoder refuses has no figures worth timing; the opening pass shows it.
  const Pass& opening = timedPass(parallelFirst, std::move(attached));
  for (std::size_t i = 0; i < inputs.size(); ++i)
    if (const auto& error = opening.files[i].error) {
      std::cerr << "bench_l2bench: " << inputs[i].path << ": " << *error << "\n";
      return 1;
    }
  for (int r = 1; r < repeat; ++r) timedPass(parallelFirst, nullptr);
  // One worker at a time: the first path's kept buffer goes before the other's passes.
  (parallelFirst ? parallelBuffer : singleBuffer) = InflateBuffer();
  for (int r = 0; r < repeat; ++r) timedPass(!parallelFirst, nullptr);
  const double bzipBest = *std::min_element(bzipMs.begin(), bzipMs.end());
  pool.dispose();
  // The pool must not change a result.
  const bool same = first->radials == parallelPass->radials &&
                    first->status->describe() == parallelPass->status->describe() &&
                    first->elevationRadials == parallelPass->elevationRadials;

  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const FileResult& f = first->files[i];
    nlohmann::ordered_json line;
    line["file"] = std::filesystem::path(inputs[i].path).filename().string();
    line["records"] = f.records;
    line["radials"] = f.radials;
    line["error"] = f.error ? nlohmann::ordered_json(*f.error) : nlohmann::ordered_json(nullptr);
    std::cout << line.dump() << "\n";
  }
  const VolumeStatus& status = *first->status;
  nlohmann::ordered_json summary;
  summary["site"] = status.site;
  summary["radials"] = first->radials;
  summary["vcp"] = status.vcpNumber ? nlohmann::ordered_json(*status.vcpNumber) : nullptr;
  summary["cut_count"] = status.cutCount;
  nlohmann::ordered_json elev = nlohmann::ordered_json::object();
  for (const auto& [n, count] : first->elevationRadials) elev[std::to_string(n)] = count;
  summary["elev_radials"] = elev;
  summary["status"] = std::string(name(status.completeness));
  summary["status_line"] = status.describe();
  auto ms = [](double v) { return std::round(v * 100) / 100; };
  auto passes = [&](const std::vector<double>& v) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (double x : v) list.push_back(ms(x));
    return list;
  };
  const double d = warmBest(decodeMs), p = warmBest(parallelMs), z = bzipBest;
  summary["bzip2_ms"] = ms(z);
  summary["decode_ms"] = ms(d);
  summary["decode_first_ms"] = ms(decodeMs.front());
  summary["ratio"] = z > 0 ? std::round(d / z * 1000) / 1000 : 0.0;
  summary["decode_parallel_ms"] = ms(p);
  summary["decode_parallel_first_ms"] = ms(parallelMs.front());
  summary["threads"] = threads;
  summary["parallel_ratio"] = z > 0 ? std::round(p / z * 1000) / 1000 : 0.0;
  summary["parallel_same"] = same;
  summary["decode_passes_ms"] = passes(decodeMs);
  summary["parallel_passes_ms"] = passes(parallelMs);
  // The same comparison in CPU time, for a machine busy with other work.
  const double zc = *std::min_element(bzipCpu.begin(), bzipCpu.end()), dc = warmBest(decodeCpu);
  summary["bzip2_cpu_ms"] = ms(zc);
  summary["decode_cpu_ms"] = ms(dc);
  summary["cpu_ratio"] = zc > 0 ? std::round(dc / zc * 1000) / 1000 : 0.0;
  // The single-thread first pass in CPU time: on a busy machine, its cold cost
  // apart from the waits for a core.
  summary["decode_first_cpu_ms"] = ms(decodeCpu.front());
  summary["first_cpu_ratio"] = zc > 0 ? std::round(decodeCpu.front() / zc * 1000) / 1000 : 0.0;
  summary["parallel_cpu_ms"] = passes(parallelCpu);
  summary["parallel_waits"] = parallelWaits;
  summary["decode_faults"] = decodeFaults;
  summary["parallel_faults"] = parallelFaults;
  summary["inflated_mb"] = std::round(first->inflated / 1e4) / 100;
  summary["stores_mb"] = std::round(first->stored / 1e4) / 100;
  summary["peak_rss_mb"] = std::round(peakRssMb() * 100) / 100;
  summary["rss_before_decode_mb"] = std::round(rssBeforeMb * 100) / 100;
  // Memory must not grow past the inflated bytes and the stores: the highest
  // resident set while a volume decodes ("pass_peak_rss_mb" one thread,
  // "parallel_peak_rss_mb" on the pool), less the process before any decode
  // (the program, the files read and libbz2's own pass), is the growth the
  // rule bounds.
  const double rule = 1.3 * first->inflated / 1048576.0 + first->stored / 1048576.0;
  auto mb = [](double v) { return std::round(v * 100) / 100; };
  summary["pass_peak_rss_mb"] = mb(passPeakMb);
  summary["parallel_peak_rss_mb"] = mb(parallelPeakMb);
  summary["baseline_rss_mb"] = mb(baselineMb);
  summary["pass_growth_mb"] = mb(passPeakMb - baselineMb);
  summary["parallel_growth_mb"] = mb(parallelPeakMb - baselineMb);
  summary["rss_rule_mb"] = mb(rule);
  summary["rss_within_rule"] = passPeakMb > 0 && passPeakMb - baselineMb <= rule;
  summary["parallel_within_rule"] = parallelPeakMb > 0 && parallelPeakMb - baselineMb <= rule;
  std::cout << summary.dump() << std::endl;
  return same ? 0 : 1;
}
