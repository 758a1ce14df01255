#include "screens/radar_map/layers/wind_trails.h"

#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>

#include "data/wind_particles.h"

namespace {

// How far ahead the loops over segments fetch what they will read next.
constexpr int kAhead = 24;
// Pooled threads that share the strips with the painting thread.
constexpr int kHelpers = 3;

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

// Adds one edge, in cell coordinates, to the rows it crosses: each row gets the signed height
// the edge spans there, shared among the cells by how much of each lies right of it.
void edge(float* cells, int cols, int rows, float xa, float ya, float xb, float yb) {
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
    float* cell = cells + std::size_t(r) * std::size_t(cols);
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

// Blends rows [from, to) of a box of coverage (`cover` at its row `from`) in one colour.
void blend(uchar* bits, qsizetype stride, int width, quint32 colour, int left, int from, int to,
           int cols, const uchar* cover) {
  const int first = std::max(0, -left), last = std::min(cols, width - left);
  for (int r = from; r < to; ++r, cover += cols) {
    auto* line = reinterpret_cast<quint32*>(bits + r * stride) + left;
    for (int c = first; c < last; ++c) {
      const quint32 coverage = cover[c];
      if (coverage == 0) continue;
      const quint32 src = coverage >= 255 ? colour : byteMul(colour, coverage);
      line[c] = src + byteMul(line[c], 255 - (src >> 24));
    }
  }
}

// Runs job(0) .. job(count - 1) on the pool's threads and this one, back when all are done.
// `done` outlives the call: a helper may still be leaving release() when it returns.
template <typename Job>
void runShared(int count, QSemaphore& done, const Job& job) {
  std::atomic<int> next{0};
  const auto work = [&] {
    for (int i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed))
      job(i);
  };
  QThreadPool* pool = QThreadPool::globalInstance();
  // A few helpers: waking a pooled thread costs this one tens of microseconds, about what a
  // helper saves it once segments that stayed put are only blended.
  const int helpers = std::clamp(std::min(kHelpers, pool->maxThreadCount() - 1), 0, count - 1);
  std::vector<std::unique_ptr<QRunnable>> crew;
  crew.reserve(std::size_t(helpers));
  for (int h = 0; h < helpers; ++h) {
    crew.emplace_back(QRunnable::create([&] {
      work();
      done.release();
    }));
    crew.back()->setAutoDelete(false);
    pool->start(crew.back().get());
  }
  work();
  // Helpers the pool has not started yet are not waited for.
  int started = helpers;
  for (auto& helper : crew)
    if (pool->tryTake(helper.get())) --started;
  done.acquire(started);
}

}  // namespace

QColor windSegmentColor(int band, int level, bool still, bool light) {
  QColor c = QColor::fromRgba(windBandColorsFor(light)[std::size_t(band)]);
  c.setAlphaF(float(still ? kStillOpacity[level] : kMovingOpacity[level]));
  return c;
}

void WindTrails::outline(Shape& shape, Corners& corners, const float* d, float dpr, float width,
                         QSize size) {
  std::copy_n(d, 4, shape.key);
  shape.rows = 0;
  shape.cols = 0;
  float x0 = d[0] * dpr, y0 = d[1] * dpr, x1 = d[2] * dpr, y1 = d[3] * dpr;
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
    return;
  if (x0 == x1 && y0 == y1) return;
  // Only the part of the axis near the image is drawn, at the width of the whole.
  const float pad = width + 2;
  const float right = float(size.width()) + pad, bottom = float(size.height()) + pad;
  if (std::min(x0, x1) < -pad || std::max(x0, x1) > right || std::min(y0, y1) < -pad ||
      std::max(y0, y1) > bottom) {
    if (!clipLine(x0, y0, x1, y1, -pad, -pad, right, bottom)) return;
  }
  const float dx = x1 - x0, dy = y1 - y0;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0)) return;
  const float half = width * 0.5f / length;
  const float nx = -dy * half, ny = dx * half;
  // Corners on a 1/64 px grid, as the engine's line rasteriser has them.
  const auto snap = [](float v) { return float(floorInt(v * 64)) * (1.f / 64); };
  float* cx = corners.x;
  float* cy = corners.y;
  cx[0] = snap(x0 + nx), cx[1] = snap(x1 + nx), cx[2] = snap(x1 - nx), cx[3] = snap(x0 - nx);
  cy[0] = snap(y0 + ny), cy[1] = snap(y1 + ny), cy[2] = snap(y1 - ny), cy[3] = snap(y0 - ny);
  const float minX = std::min(std::min(cx[0], cx[1]), std::min(cx[2], cx[3]));
  const float maxX = std::max(std::max(cx[0], cx[1]), std::max(cx[2], cx[3]));
  const float minY = std::min(std::min(cy[0], cy[1]), std::min(cy[2], cy[3]));
  const float maxY = std::max(std::max(cy[0], cy[1]), std::max(cy[2], cy[3]));
  shape.left = floorInt(minX);
  shape.top = floorInt(minY);
  shape.rows = std::max(0, ceilInt(maxY) - shape.top);
  // One spare column: the last edge's remainder lands past the box.
  shape.cols = ceilInt(maxX) - shape.left + 2;
}

void WindTrails::cover(const Corners& corners, int left, int cols, int from, int to, uchar* out) {
  // Cells hold the signed height that the outline's edges add to a row; a running sum along
  // the row gives each pixel's coverage. Per thread, kept.
  thread_local std::vector<float> cells;
  const int rows = to - from;
  const std::size_t n = std::size_t(cols) * std::size_t(rows);
  if (cells.size() < n) cells.resize(n);
  std::fill_n(cells.data(), n, 0.f);
  float cx[4], cy[4];
  for (int i = 0; i < 4; ++i) {
    cx[i] = corners.x[i] - float(left);
    cy[i] = corners.y[i] - float(from);
  }
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) & 3;
    edge(cells.data(), cols, rows, cx[i], cy[i], cx[j], cy[j]);
  }
  const float* cell = cells.data();
  for (std::size_t i = 0; i < n; i += std::size_t(cols)) {
    float sum = 0;
    for (int c = 0; c < cols; ++c) {
      sum += cell[i + std::size_t(c)];
      // The engine's coverage is whole 255ths, rounded down.
      out[i + std::size_t(c)] = uchar(int(std::min(std::abs(sum), 1.f) * 255.f));
    }
  }
}

void WindTrails::paint(QImage& image, const WindSegments& segments, bool light) {
  constexpr int kBuckets = WindSegments::kBands * WindSegments::kLevels;
  const int height = image.height();
  const int strips = (height + kStripRows - 1) / kStripRows;
  if (strips <= 0 || image.width() <= 0) return;
  const float dpr = float(image.devicePixelRatio());
  const float width = float(kWindTrailWidth) * dpr;
  if (image.size() != _size || image.devicePixelRatio() != _dpr) {
    _shapes.clear();
    _corners.clear();
    _size = image.size();
    _dpr = image.devicePixelRatio();
    // Room for a segment of a few pixels at this density.
    const int scale = int(std::ceil(_dpr));
    _coverStride = 64 * scale * scale;
  }
  const int paint = ++_paints;
  _loose.clear();
  _strips.resize(std::size_t(strips));
  for (auto& list : _strips) list.clear();
  const auto same = [](const float* a, const float* b) {
    return std::equal(a, a + 4, b, [](float x, float y) {
      return std::bit_cast<quint32>(x) == std::bit_cast<quint32>(y);
    });
  };
  for (int k = 0; k < kBuckets; ++k) {
    const int band = k / WindSegments::kLevels, level = k % WindSegments::kLevels;
    const int n = segments.count(band, level) / 4;
    const float* d = segments.data(band, level).data();
    const int* keys = segments.keys(band, level).data();
    for (int i = 0; i < n; ++i, d += 4) {
      // Keys jump about: the shapes a few segments on are fetched while this one is looked at.
      if (i + kAhead < n && std::size_t(keys[i + kAhead]) < _shapes.size())
        __builtin_prefetch(&_shapes[std::size_t(keys[i + kAhead])]);
      const int key = keys[i];
      Shape* shape;
      Corners* corners;
      int index;
      bool fresh = true;
      if (key >= 0 &&
          (std::size_t(key) >= _shapes.size() || _shapes[std::size_t(key)].paint != paint)) {
        if (std::size_t(key) >= _shapes.size()) {
          _shapes.resize(std::size_t(key) + 1);
          _corners.resize(std::size_t(key) + 1);
        }
        shape = &_shapes[std::size_t(key)];
        corners = &_corners[std::size_t(key)];
        // A shape stands, coverage and all, while its segment does not move.
        fresh = !shape->valid || !same(d, shape->key);
        index = key;
      } else {
        // No key, or one met twice: worked out for this paint alone.
        index = ~int(_loose.size());
        shape = &_looseShape;
        corners = &_loose.emplace_back();
      }
      shape->paint = paint;
      if (fresh) {
        outline(*shape, *corners, d, dpr, width, _size);
        shape->valid = true;
      }
      const int from = std::max(0, shape->top), to = std::min(height, shape->top + shape->rows);
      if (to <= from || shape->left + shape->cols <= 0 || shape->left >= _size.width()) continue;
      const Entry entry{index, k, fresh, shape->left, shape->top, shape->cols, shape->rows};
      for (int s = from / kStripRows; s <= (to - 1) / kStripRows; ++s)
        _strips[std::size_t(s)].push_back(entry);
    }
  }
  _cover.resize(_shapes.size() * std::size_t(_coverStride));
  std::array<quint32, kBuckets> colours;
  for (int k = 0; k < kBuckets; ++k)
    colours[std::size_t(k)] = qPremultiply(windSegmentColor(k / WindSegments::kLevels,
                                                            k % WindSegments::kLevels, false, light)
                                               .rgba64())
                                  .toArgb32();
  // Workers touch only the pixels and the coverage of their own rows.
  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  const int columns = image.width();
  const auto strip = [&](int s) {
    const int top = s * kStripRows, bottom = std::min(height, top + kStripRows);
    for (int y = top; y < bottom; ++y)
      std::fill_n(reinterpret_cast<quint32*>(bits + y * stride), columns, 0u);
    thread_local std::vector<uchar> scratch;
    const std::vector<Entry>& entries = _strips[std::size_t(s)];
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      if (i + kAhead < entries.size() && entries[i + kAhead].shape >= 0) {
        const Entry& ahead = entries[i + kAhead];
        __builtin_prefetch(_cover.data() + std::size_t(ahead.shape) * std::size_t(_coverStride));
        if (ahead.fresh) __builtin_prefetch(&_corners[std::size_t(ahead.shape)]);
      }
      const int from = std::max(top, e.top), to = std::min(bottom, e.top + e.rows);
      const std::size_t offset = std::size_t(from - e.top) * std::size_t(e.cols);
      uchar* rows;
      if (e.shape >= 0 && e.cols * e.rows <= _coverStride) {
        rows = _cover.data() + std::size_t(e.shape) * std::size_t(_coverStride) + offset;
        if (e.fresh) cover(_corners[std::size_t(e.shape)], e.left, e.cols, from, to, rows);
      } else {
        scratch.resize(std::size_t(e.cols) * std::size_t(to - from));
        rows = scratch.data();
        cover(e.shape >= 0 ? _corners[std::size_t(e.shape)] : _loose[std::size_t(~e.shape)],
              e.left, e.cols, from, to, rows);
      }
      blend(bits, stride, columns, colours[std::size_t(e.bucket)], e.left, from, to, e.cols, rows);
    }
  };
  runShared(strips, _done, strip);
}
