// libFuzzer target: any bytes as SVG path data. The reader must end, without a crash, on
// every input; the path it gives must be drawable.
#include "widgets/svg_path.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const QPainterPath path = parseSvgPath(text);
  (void)path.boundingRect();
  (void)path.elementCount();
  return 0;
}
