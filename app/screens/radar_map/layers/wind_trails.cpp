#include "screens/radar_map/layers/wind_trails.h"

#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <array>
#include <cmath>

#include "data/wind_particles.h"

namespace {

constexpr double kMovingOpacity[] = {0.16, 0.36, 0.62, 0.9};
constexpr double kStillOpacity[] = {0.42, 0.6, 0.78, 0.95};

// x * a / 255 on each byte of a premultiplied pixel, rounded as the raster engine rounds.
inline quint32 byteMul(quint32 x, quint32 a) {
  quint64 t = ((quint64(x) | (quint64(x) << 24)) & 0x00ff00ff00ff00ffULL) * a;
  t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
  t &= 0x00ff00ff00ff00ffULL;
  return quint32(t) | quint32(t >> 24);
}

inline int floorInt(float v) {
  const int i = int(v);
  return i - (v < float(i));
}

inline int ceilInt(float v) {
  const int i = int(v);
  return i + (v > float(i));
}

// Keeps the part of a line inside the box; false when none is.
bool clipLine(float& x0, float& y0, float& x1, float& y1, float l, float t, float r, float b) {
  float lo = 0, hi = 1;
  const float dx = x1 - x0, dy = y1 - y0;
  const float p[4] = {-dx, dx, -dy, dy};
  const float q[4] = {x0 - l, r - x0, y0 - t, b - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const float k = q[i] / p[i];
    if (p[i] < 0)
      lo = std::max(lo, k);
    else
      hi = std::min(hi, k);
    if (lo > hi) return false;
  }
  if (hi < 1) x1 = x0 + hi * dx, y1 = y0 + hi * dy;
  if (lo > 0) x0 += lo * dx, y0 += lo * dy;
  return true;
}

// Draws flat-ended thick segments into rows [top, bottom) of an image by the exact area each
// covers in each pixel. Cells hold the signed height that the outline's edges add to a row;
// a running sum along the row gives each pixel's coverage.
class Rasteriser {
 public:
  Rasteriser(uchar* bits, qsizetype stride, int width, int top, int bottom)
      : _bits(bits), _stride(stride), _width(width), _top(top), _bottom(bottom) {}

  void setColour(quint32 premultiplied) { _colour = premultiplied; }

  void segment(float x0, float y0, float x1, float y1, float width) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
      return;
    if (x0 == x1 && y0 == y1) return;
    // Only the part of the axis near the image is drawn, at the width of the whole.
    const float pad = width + 2;
    const float right = float(_width) + pad, bottom = float(_bottom) + pad;
    const float top = float(_top) - pad;
    if (std::min(x0, x1) < -pad || std::max(x0, x1) > right || std::min(y0, y1) < top ||
        std::max(y0, y1) > bottom) {
      if (!clipLine(x0, y0, x1, y1, -pad, top, right, bottom)) return;
    }
    const float dx = x1 - x0, dy = y1 - y0;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0)) return;
    const float half = width * 0.5f / length;
    const float nx = -dy * half, ny = dx * half;
    // Corners on a 1/64 px grid, as the engine's line rasteriser has them.
    const auto snap = [](float v) { return float(floorInt(v * 64)) * (1.f / 64); };
    float cx[4] = {snap(x0 + nx), snap(x1 + nx), snap(x1 - nx), snap(x0 - nx)};
    float cy[4] = {snap(y0 + ny), snap(y1 + ny), snap(y1 - ny), snap(y0 - ny)};
    const float minX = std::min(std::min(cx[0], cx[1]), std::min(cx[2], cx[3]));
    const float maxX = std::max(std::max(cx[0], cx[1]), std::max(cx[2], cx[3]));
    const float minY = std::min(std::min(cy[0], cy[1]), std::min(cy[2], cy[3]));
    const float maxY = std::max(std::max(cy[0], cy[1]), std::max(cy[2], cy[3]));
    const int left = floorInt(minX);
    const int first = std::max(_top, floorInt(minY));
    const int end = std::min(_bottom, ceilInt(maxY));
    if (end <= first) return;
    // One spare column: the last edge's remainder lands past the box.
    const int cols = ceilInt(maxX) - left + 2;
    const int rows = end - first;
    const std::size_t cells = std::size_t(cols) * std::size_t(rows);
    if (_cells.size() < cells) _cells.resize(cells);
    std::fill_n(_cells.data(), cells, 0.f);
    for (int i = 0; i < 4; ++i) {
      cx[i] -= float(left);
      cy[i] -= float(first);
    }
    for (int i = 0; i < 4; ++i) {
      const int j = (i + 1) & 3;
      edge(cols, rows, cx[i], cy[i], cx[j], cy[j]);
    }
    const int from = std::max(0, -left), to = std::min(cols, _width - left);
    for (int r = 0; r < rows; ++r) {
      const float* cell = &_cells[std::size_t(r) * std::size_t(cols)];
      auto* line = reinterpret_cast<quint32*>(_bits + (first + r) * _stride) + left;
      float sum = 0;
      for (int c = 0; c < from; ++c) sum += cell[c];
      for (int c = from; c < to; ++c) {
        sum += cell[c];
        // The engine's coverage is whole 255ths, rounded down.
        const int coverage = int(std::min(std::abs(sum), 1.f) * 255.f);
        if (coverage <= 0) continue;
        const quint32 src = coverage >= 255 ? _colour : byteMul(_colour, quint32(coverage));
        line[c] = src + byteMul(line[c], 255 - (src >> 24));
      }
    }
  }

 private:
  // Adds one edge, in cell coordinates, to the rows it crosses: each row gets the signed
  // height the edge spans there, shared among the cells by how much of each lies right of it.
  void edge(int cols, int rows, float xa, float ya, float xb, float yb) {
    if (ya == yb) return;
    float dir = 1;
    if (ya > yb) {
      std::swap(xa, xb);
      std::swap(ya, yb);
      dir = -1;
    }
    const float slope = (xb - xa) / (yb - ya);
    // Signed height per unit of x along the edge: what each cell crossed whole gets.
    const float m = slope != 0 ? dir / std::abs(slope) : 0.f;
    const int r0 = std::max(0, floorInt(ya)), r1 = std::min(rows, ceilInt(yb));
    float y = std::max(float(r0), ya);
    float x = xa + (y - ya) * slope;
    for (int r = r0; r < r1; ++r) {
      const float yn = std::min(float(r + 1), yb);
      const float d = (yn - y) * dir;
      const float xn = yn < yb ? x + (yn - y) * slope : xb;
      y = yn;
      // Rounding may take an interpolated x a hair outside the box.
      const float lo = std::clamp(std::min(x, xn), 0.f, float(cols - 2));
      const float hi = std::clamp(std::max(x, xn), lo, float(cols - 2));
      x = xn;
      float* cell = &_cells[std::size_t(r) * std::size_t(cols)];
      const int i0 = floorInt(lo);
      const float f0 = lo - float(i0);
      if (hi <= float(i0 + 1)) {
        // Within one cell: the part right of the edge is one less its mean offset.
        const float mid = f0 + 0.5f * (hi - lo);
        cell[i0] += d * (1 - mid);
        cell[i0 + 1] += d * mid;
        continue;
      }
      // Across cells: a triangle in the first and the last cell crossed, a full share in
      // those between, the rest of the row's height past the last.
      const int i1 = ceilInt(hi);
      const float g0 = 1 - f0, g1 = hi - float(i1 - 1);
      const float head = 0.5f * m * g0 * g0;
      const float tail = 0.5f * m * g1 * g1;
      cell[i0] += head;
      float given = head;
      if (i1 > i0 + 2) {
        const float second = m * (g0 + 0.5f - 0.5f * g0 * g0);
        cell[i0 + 1] += second;
        given += second;
        for (int i = i0 + 2; i < i1 - 1; ++i) cell[i] += m;
        given += m * float(i1 - i0 - 3);
      }
      cell[i1 - 1] += d - given - tail;
      cell[i1] += tail;
    }
  }

  uchar* _bits;
  qsizetype _stride;
  int _width;
  int _top;
  int _bottom;
  quint32 _colour = 0;
  // Per thread, kept: each strip's worker reuses its own.
  static thread_local std::vector<float> _cells;
};

thread_local std::vector<float> Rasteriser::_cells;

}  // namespace

QColor windSegmentColor(int band, int level, bool still, bool light) {
  QColor c = QColor::fromRgba(windBandColorsFor(light)[std::size_t(band)]);
  c.setAlphaF(float(still ? kStillOpacity[level] : kMovingOpacity[level]));
  return c;
}

void WindTrails::paint(QImage& image, const WindSegments& segments, bool light) {
  constexpr int kBuckets = WindSegments::kBands * WindSegments::kLevels;
  const int height = image.height();
  const int strips = (height + kStripRows - 1) / kStripRows;
  if (strips <= 0 || image.width() <= 0) return;
  const float dpr = float(image.devicePixelRatio());
  const float width = float(kWindTrailWidth) * dpr;
  // Calls `reach(bucket, offset, strip)` for each strip each segment reaches, in drawing order.
  const auto eachReach = [&](auto reach) {
    for (int k = 0; k < kBuckets; ++k) {
      const int n = segments.count(k / WindSegments::kLevels, k % WindSegments::kLevels);
      const float* d = segments.data(k / WindSegments::kLevels, k % WindSegments::kLevels).data();
      for (int i = 0; i + 3 < n; i += 4) {
        const float top = std::min(d[i + 1], d[i + 3]) * dpr - width - 1;
        const float bottom = std::max(d[i + 1], d[i + 3]) * dpr + width + 1;
        if (!(bottom >= 0) || !(top < float(height))) continue;
        const int last = std::min(strips - 1, int(std::min(bottom, float(height))) / kStripRows);
        for (int s = int(std::max(top, 0.f)) / kStripRows; s <= last; ++s) reach(k, i, s);
      }
    }
  };
  // Counted, then placed.
  _starts.assign(std::size_t(strips) + 1, 0);
  eachReach([&](int, int, int s) { ++_starts[std::size_t(s) + 1]; });
  for (int s = 0; s < strips; ++s) _starts[std::size_t(s) + 1] += _starts[std::size_t(s)];
  _entries.resize(std::size_t(_starts.back()));
  _cursors.assign(_starts.begin(), _starts.end() - 1);
  eachReach([&](int k, int i, int s) {
    _entries[std::size_t(_cursors[std::size_t(s)]++)] = {k, i};
  });
  std::array<quint32, kBuckets> colours;
  for (int k = 0; k < kBuckets; ++k)
    colours[std::size_t(k)] = qPremultiply(windSegmentColor(k / WindSegments::kLevels,
                                                            k % WindSegments::kLevels, false, light)
                                               .rgba64())
                                  .toArgb32();
  // Workers touch only the pixels, each its own rows.
  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  const int columns = image.width();
  const auto strip = [&](int s) {
    const int top = s * kStripRows, bottom = std::min(height, top + kStripRows);
    for (int y = top; y < bottom; ++y)
      std::fill_n(reinterpret_cast<quint32*>(bits + y * stride), columns, 0u);
    Rasteriser raster(bits, stride, columns, top, bottom);
    int bucket = -1;
    for (int e = _starts[std::size_t(s)]; e < _starts[std::size_t(s) + 1]; ++e) {
      const Entry& entry = _entries[std::size_t(e)];
      if (entry.bucket != bucket) {
        bucket = entry.bucket;
        raster.setColour(colours[std::size_t(bucket)]);
      }
      const float* d =
          segments.data(bucket / WindSegments::kLevels, bucket % WindSegments::kLevels).data() +
          entry.offset;
      raster.segment(d[0] * dpr, d[1] * dpr, d[2] * dpr, d[3] * dpr, width);
    }
  };
  if (strips == 1) return strip(0);
  // Strips go to the pool's threads as they free up; this thread waits for them.
  _strips.resize(std::size_t(strips));
  for (int s = 0; s < strips; ++s) _strips[std::size_t(s)] = s;
  QtConcurrent::blockingMap(_strips, strip);
}
