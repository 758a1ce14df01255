// Level II rendering figures: ingests the files into a decode worker as one
// site's chunk stream, then rasterises the lowest reflectivity cut at the side
// budget of 1024 through the worker (one worker, medians over the repeats).
//
//   bench_l2render [--repeat N] [--window] [--png PATH] FILE...
//
// "raster_ms": the radar's whole disc box (footprint sampling at this size);
// "raster_window_ms" (--window): a box a quarter of the disc's width and height
// around the radar (interpolated sampling); "composite_ms": two code rasters of
// one box merged by the strongest-with-lower-beam rule. --png writes the colour
// raster of the disc. "naive_ms": the same disc box and size by a naive per-pixel
// polar lookup (atan2 and hypot to azimuth and range, nearest bin and gate, colour
// table) in this process, for scale; "raster_vs_naive" = raster_ms / naive_ms.

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "chunk_name.h"
#include "data/level2/archive2.h"
#include "data/level2/decode_worker.h"
#include "data/level2/palette.h"
#include "data/level2/sweep_geometry.h"
#include "data/level2/vcp.h"

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct WorkerLink {
  std::shared_ptr<Level2Port> inbox = std::make_shared<Level2Port>();
  std::shared_ptr<Level2Port> replies = std::make_shared<Level2Port>();
  std::thread thread = startLevel2Worker("level2-decode-1", inbox, replies);
  int nextId = 1;

  json ask(const std::string& command, const std::string& site, json payload) {
    const int id = nextId++;
    inbox->post(json::array({id, command, site, std::move(payload)}));
    json reply = *replies->take();
    if (reply.size() >= 3) throw std::runtime_error(reply[2].get<std::string>());
    return std::move(reply[1]);
  }
  ~WorkerLink() {
    inbox->post(json::array({0, "shutdown", "", nullptr}));
    thread.join();
  }
};

double round2(double v) { return std::round(v * 100) / 100; }

// For each pixel of the box: its bearing and ground range from the radar on a
// flat local projection, the nearest half-degree bin and gate, the colour word.
std::uint64_t naiveRaster(const RadarSweep& sweep, const SweepBox& box, double lat, double lon,
                          int width, int height, std::vector<std::uint32_t>& out) {
  const MomentPalette* palette = MomentPalette::forMoment(sweep.moment);
  const std::vector<std::uint32_t> colours = palette->lookupFor(sweep);
  constexpr double kDeg = 3.14159265358979323846 / 180;
  const double kx = 111320.0 * std::cos(lat * kDeg), ky = 110540.0;
  out.assign(std::size_t(width) * std::size_t(height), 0);
  std::uint64_t drawn = 0;
  for (int i = 0; i < height; ++i) {
    const double y = (box.north - (i + 0.5) * (box.north - box.south) / height - lat) * ky;
    for (int j = 0; j < width; ++j) {
      const double x = (box.west + (j + 0.5) * (box.east - box.west) / width - lon) * kx;
      double azimuth = std::atan2(x, y) / kDeg;
      if (azimuth < 0) azimuth += 360;
      const double range = std::hypot(x, y);
      const int bin = int(azimuth * 2) % kSweepBins;
      const long gate = std::lround((range - sweep.firstGate) / sweep.gateSpacing);
      if (gate < 0 || gate >= sweep.gates) continue;
      const std::uint32_t colour = colours[std::size_t(sweepCode(sweep, bin, int(gate)))];
      out[std::size_t(i) * std::size_t(width) + std::size_t(j)] = colour;
      drawn += colour != 0;
    }
  }
  return drawn;
}

}  // namespace

int run(int argc, char** argv) {
  int repeat = 5;
  bool window = false;
  std::string png;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--window")
      window = true;
    else if (arg == "--png" && i + 1 < argc)
      png = argv[++i];
    else
      files.push_back(arg);
  }
  if (files.empty()) {
    std::cerr << "usage: bench_l2render [--repeat N] [--window] [--png PATH] FILE...\n";
    return 2;
  }
  std::vector<std::vector<std::uint8_t>> chunks;
  std::string site;
  for (const std::string& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) {
      std::cerr << "cannot read " << f << "\n";
      return 2;
    }
    chunks.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (site.empty())
      if (auto h = VolumeHeader::tryRead(chunks.back())) site = h->icao;  // throws on a bad date
  }
  if (site.empty()) {
    std::cerr << "no volume header names the radar\n";
    return 2;
  }

  // The same chunks decoded here too, for the naive figure.
  const std::vector<std::vector<std::uint8_t>> copies = chunks;

  WorkerLink worker;
  json keys = json::array();
  for (int cut = 1; cut <= 32; ++cut)
    for (const char* m : {"REF", "RHO", "ZDR"}) keys.push_back(json::array({cut, m}));
  worker.ask("attach", site, keys);
  json last;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const std::optional<int> n = chunkNumberOf(files[i]);
    last =
        worker.ask("ingest", site,
                   json::array({json::binary(std::move(chunks[i])), n ? json(*n) : json(), false}));
    if (last["error"].is_string())
      throw std::runtime_error(files[i] + ": " + last["error"].get<std::string>());
  }
  // The first cut that holds reflectivity (the base scan).
  std::optional<int> cut;
  for (const json& c : last["available"]) {
    bool ref = false;
    for (const json& m : c[3]) ref |= m == "REF";
    if (ref && (!cut || c[0].get<int>() < *cut)) cut = c[0].get<int>();
  }
  if (!cut) {
    std::cerr << "no reflectivity cut\n";
    return 1;
  }
  const json key = json::array({*cut, "REF"});
  const json declutter = Declutter::defaults().encode();
  auto render = [&](json box, bool codes) {
    return worker.ask("render", site, json::array({key, 1024, declutter, nullptr, box, codes}));
  };

  json colour = render(nullptr, false);
  if (colour.is_null()) {
    std::cerr << "no raster\n";
    return 1;
  }
  const SweepBox disc{colour["north"], colour["south"], colour["west"], colour["east"]};
  std::vector<double> rasterMs, windowMs, compositeMs;
  for (int r = 0; r < repeat; ++r) {
    const auto start = Clock::now();
    json again = render(nullptr, false);
    rasterMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  const double lat = colour["lat"], lon = colour["lon"];
  SweepStore store(site);
  store.want({{*cut, "REF"}});
  for (const auto& bytes : copies) {
    try {
      store.ingest(decodeBody(inflateChunk(bytes), store.moments()), false, std::nullopt);
    } catch (const std::exception&) {
    }
  }
  std::vector<double> naiveMs;
  std::uint64_t naiveDrawn = 0;
  if (const RadarSweep* sweep = store.sweep({*cut, "REF"})) {
    std::vector<std::uint32_t> naive;
    for (int r = 0; r < repeat; ++r) {
      const auto start = Clock::now();
      naiveDrawn = naiveRaster(*sweep, disc, lat, lon, colour["width"], colour["height"], naive);
      naiveMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  const SweepBox quarter{lat + (disc.north - disc.south) / 8, lat - (disc.north - disc.south) / 8,
                         lon - (disc.east - disc.west) / 8, lon + (disc.east - disc.west) / 8};
  if (window)
    for (int r = 0; r < repeat; ++r) {
      const auto start = Clock::now();
      json again = render(level2form::box(quarter), false);
      windowMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  json a = render(level2form::box(disc), true), b = render(level2form::box(disc), true);
  std::vector<SweepRaster> pair{level2form::rasterFrom(a), level2form::rasterFrom(b)};
  RasterBytes buffer;
  std::optional<SweepRaster> merged;
  for (int r = 0; r < repeat; ++r) {
    const auto start = Clock::now();
    merged = combineSweepRasters(pair, buffer, SweepCombine::strongest);
    compositeMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }

  const SweepRaster raster = level2form::rasterFrom(colour);
  long drawn = 0;
  for (int i = 0; i < raster.height; ++i)
    for (int j = 0; j < raster.width; ++j) drawn += raster.wordAt(i, j) != 0;
  if (!png.empty()) {
    QImage image(raster.pixels->data(), raster.width, raster.height, raster.width * 4,
                 QImage::Format_RGBA8888_Premultiplied);
    if (!image.save(QString::fromStdString(png))) std::cerr << "cannot write " << png << "\n";
  }
  nlohmann::ordered_json out;
  out["site"] = site;
  out["cut"] = *cut;
  out["elevation"] = raster.elevation;
  out["width"] = raster.width;
  out["height"] = raster.height;
  out["drawn_pixels"] = drawn;
  out["raster_ms"] = round2(median(rasterMs));
  out["naive_ms"] = round2(median(naiveMs));
  out["raster_vs_naive"] =
      naiveMs.empty() ? 0.0 : std::round(median(rasterMs) / median(naiveMs) * 1000) / 1000;
  out["naive_drawn_pixels"] = naiveDrawn;
  if (window) out["raster_window_ms"] = round2(median(windowMs));
  out["composite_ms"] = round2(median(compositeMs));
  out["composite_pixels"] = merged ? merged->width * merged->height : 0;
  std::cout << out.dump() << std::endl;
  return 0;
}

// Any failure, a damaged file above all, is one line and a non-zero exit.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "bench_l2render: " << e.what() << "\n";
    return 1;
  }
}
