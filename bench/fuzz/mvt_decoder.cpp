// libFuzzer target: any bytes as a vector tile (plain or gzip), and every tile
// that decodes painted at 256 x 256 with the tile bench's style.
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bench/mvtbench_paint.h"
#include "mapkit/vector_tile.h"

namespace {
BenchPainter painter;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Text needs a GUI application; offscreen needs no display. Qt sees none of the
  // fuzzer's flags.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "fuzz_mvt_decoder";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  painter = makeBenchPainter(QString());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const auto r = mapkit::decodeMvt(bytes, 4 << 20);
  if (bool(r.tile) == !r.error.isEmpty()) __builtin_trap();
  if (r.tile) {
    for (const auto& layer : r.tile->layers)
      for (const auto& f : layer.features) {
        std::uint32_t prev = 0;
        for (auto end : f.partEnds) {
          if (end <= prev || end > f.points.size()) __builtin_trap();
          prev = end;
        }
        for (size_t i = 0; i + 1 < f.tags.size(); i += 2)
          (void)layer.values.at(f.tags[i + 1]), (void)layer.keys.at(f.tags[i]);
      }
    static QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.scale(0.5, 0.5);
    painter(p, *r.tile);
  }
  return 0;
}
