// Vector tiles: time to decode and to paint each tile given on the command line (the
// Chicago fixture tiles when none are given), at 512 × 512; "first-paint" with the
// renderer's own caches empty.
//   bench_mvtbench [--style STYLE.json] [benchmark flags] FILE...
//   bench_mvtbench --dump FILE     prints the decoded tile as JSON
#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "mapkit/vector_tile.h"
#include "mvtbench_paint.h"

using namespace mapkit;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so callers cannot tell
// the two apart.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Prints JSON in either case: the tile with exit code 0, or an object with only `error` and exit
// code 1. The ordered type keeps the keys as they are inserted here, which makes two dumps easy to
// compare.
int dump(const QString& path) {
  const auto r = decodeMvt(readAll(path));
  nlohmann::ordered_json out;
  if (!r.tile) {
    out["error"] = r.error.toStdString();
    std::puts(out.dump().c_str());
    return 1;
  } else {
    out["layers"] = nlohmann::ordered_json::array();
    for (const auto& layer : r.tile->layers) {
      nlohmann::ordered_json l;
      l["name"] = layer.name;
      l["extent"] = layer.extent;
      l["features"] = nlohmann::ordered_json::array();
      for (const auto& f : layer.features) {
        // Indexed by the number of the geometry type, so the names must stay in the order of the
        // enum's values, 0 to 3.
        static const char* kTypes[] = {"Unknown", "Point", "LineString", "Polygon"};
        nlohmann::ordered_json jf;
        // A missing id is written as null, which keeps it apart from an id of 0.
        jf["id"] = f.id ? nlohmann::ordered_json(*f.id) : nlohmann::ordered_json(nullptr);
        jf["type"] = kTypes[int(f.type)];
        auto geometry = nlohmann::ordered_json::array();
        // The points of all parts lie in one flat list, and each part is the half-open range from
        // partBegin to partEnd. The output nests them again, as parts holding [x, y] pairs.
        for (int p = 0; p < f.partCount(); ++p) {
          auto part = nlohmann::ordered_json::array();
          for (auto i = f.partBegin(p); i < f.partEnd(p); ++i)
            part.push_back({f.points[i].x(), f.points[i].y()});
          geometry.push_back(std::move(part));
        }
        jf["geometry"] = std::move(geometry);
        l["features"].push_back(std::move(jf));
      }
      out["layers"].push_back(std::move(l));
    }
  }
  std::puts(out.dump().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before the application is created, as dumping needs no painting. A `--dump` with
  // nothing after it does not match and is taken for a file name further down.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string_view(argv[i]) == "--dump") return dump(QString::fromLocal8Bit(argv[i + 1]));

  // Our own arguments go before Qt sees them: QGuiApplication takes "--style" for itself.
  QString stylePath;
  QStringList files;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string_view a(argv[i]);
    // `--style s.json a.mvt --benchmark_filter=x` gives the style s.json, the file a.mvt, and a
    // `rest` of the program name and the filter. The `++i` steps over the style's path, so it is
    // not also taken for a tile.
    if (a == "--style" && i + 1 < argc)
      stylePath = QString::fromLocal8Bit(argv[++i]);
    else if (a.starts_with("--benchmark"))
      rest.push_back(argv[i]);
    else
      files << QString::fromLocal8Bit(argv[i]);
  }
  // QGuiApplication keeps a reference to this count, so it has to live as long as `app`.
  int restCount = int(rest.size());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(restCount, rest.data());
  benchmark::Initialize(&restCount, rest.data());
  if (files.isEmpty())
    for (const char* n : {"13-2099-3044", "13-2100-3044", "13-2099-3045", "13-2100-3045"})
      files << QStringLiteral(ORVANTA_SOURCE_DIR "/tests/fixtures/mvt/real-world/chicago/%1.mvt")
                   .arg(QLatin1String(n));
  auto painter = makeBenchPainter(stylePath);
  // An empty painter is an error only when a style was asked for. Without one the run goes on, and
  // just the decode benchmarks are registered.
  if (!painter && !stylePath.isEmpty()) {
    std::fprintf(stderr, "bench_mvtbench: %s: not a usable style\n", qPrintable(stylePath));
    return 1;
  }
  // Every tile must decode before anything is timed: a benchmark that stops early is
  // fatal to the harness, and a bad file has no figures anyway.
  for (const QString& file : files) {
    const QByteArray bytes = readAll(file);
    const auto r = decodeMvt(bytes);
    if (bytes.isEmpty() || !r.tile) {
      std::fprintf(stderr, "bench_mvtbench: %s: %s\n", qPrintable(file),
                   bytes.isEmpty() ? "empty or unreadable" : qPrintable(r.error));
      return 1;
    }
  }
  for (const QString& file : files) {
    const QByteArray bytes = readAll(file);
    // Only the last part of the path is used, so files of the same name in different folders share
    // their benchmark names.
    const std::string name = file.section('/', -1).toStdString();
    // Nothing runs until RunSpecifiedBenchmarks(), when this loop's variables are gone, so the
    // lambdas capture the bytes and the painter by value. DoNotOptimize keeps the unused result
    // from being optimised away.
    benchmark::RegisterBenchmark(("decode/" + name).c_str(), [bytes](benchmark::State& state) {
      for (auto _ : state) benchmark::DoNotOptimize(decodeMvt(bytes));
    })->Unit(benchmark::kMillisecond);
    if (painter)
      benchmark::RegisterBenchmark(("decode+paint/" + name).c_str(), [bytes, painter](
                                                                         benchmark::State& state) {
        // Allocated once, outside the timing; decoding, filling and painting are all timed.
        QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
        for (auto _ : state) {
          const auto r = decodeMvt(bytes);
          if (!r.tile) {
            // SkipWithError does not leave the loop by itself, so the break is needed.
            state.SkipWithError(r.error.toStdString().c_str());
            break;
          }
          image.fill(Qt::white);
          // A new painter for each iteration, so pens, clips or transforms left by one paint do
          // not reach the next.
          QPainter p(&image);
          painter(p, *r.tile);
        }
      })->Unit(benchmark::kMillisecond);
    // The same with the renderer's label measures and halos dropped before each paint.
    if (painter)
      benchmark::RegisterBenchmark(("first-paint/" + name).c_str(), [bytes, painter](
                                                                        benchmark::State& state) {
        QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
        for (auto _ : state) {
          // Inside the timed loop, so the figure includes dropping the caches as well as filling
          // them again.
          dropLabelCaches();
          const auto r = decodeMvt(bytes);
          if (!r.tile) {
            state.SkipWithError(r.error.toStdString().c_str());
            break;
          }
          image.fill(Qt::white);
          QPainter p(&image);
          painter(p, *r.tile);
        }
      })->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
