// libFuzzer target: any bytes as a vector tile (plain or gzip).
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "mapkit/vector_tile.h"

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
  }
  return 0;
}
