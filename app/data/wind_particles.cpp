/*
 * Animates the wind as particles with short trails, and can also draw it as still streamlines.
 * Positions are kept in world pixels at the current zoom, so panning needs no change to them;
 * WindView converts them to longitude and latitude for sampling the grid. setGrid and setView must
 * both have been called before step does anything, and paintInto then turns the trails into
 * view-pixel segments. Both drawings fill a WindSegments, which sorts segments into buckets by
 * speed band and level.
 */
#include "data/wind_particles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Limits the work when little of the view is covered by the grid. A particle that finds no wind
// stays dead and tries again at the next step.
constexpr int kSpawnTries = 10;
constexpr double kMaxStep = 0.1;  // seconds: a long pause ages a particle by no more
// Particles may drift this many pixels out of view before they are replaced, so trails can run off
// the edge.
constexpr double kEdgeMargin = 12;

// Keeps the first `keep` entries, each of `per` values, and fills the rest with zeros. For _alive
// that means new particles start dead and are spawned by the next step.
template <typename T>
void resized(std::vector<T>& array, std::size_t keep, std::size_t n, std::size_t per = 1) {
  std::vector<T> next(n * per, T{});
  std::copy_n(array.begin(), keep * per, next.begin());
  array.swap(next);
}

}  // namespace

// 256 pixels at zoom 0, doubling with each level: 8192 at zoom 5.
double WindView::worldSize() const { return 256.0 * std::exp2(zoom); }

double WindView::lonAt(double x) const { return x / worldSize() * 360 - 180; }

// Inverse of the Web Mercator projection in worldYOf. The middle of the world, y = worldSize() /
// 2, makes the exponent 0 and gives latitude 0.
double WindView::latAt(double y) const {
  constexpr double pi = std::numbers::pi;
  return (2 * std::atan(std::exp((1 - 2 * y / worldSize()) * pi)) - pi / 2) * 180 / pi;
}

double WindView::worldXOf(double longitude) const { return (longitude + 180) / 360 * worldSize(); }

// The result grows without limit towards the poles, so a point there ends up far outside the view.
double WindView::worldYOf(double latitude) const {
  constexpr double pi = std::numbers::pi;
  return (1 - std::log(std::tan(latitude * pi / 180 / 2 + pi / 4)) / pi) / 2 * worldSize();
}

// One bucket for each pair of band and level. _counts holds floats in use, not segments, and there
// is one key for every four floats.
WindSegments::WindSegments()
    : _buffers(std::size_t(kBands * kLevels), std::vector<float>(kInitialFloats)),
      _keys(std::size_t(kBands * kLevels), std::vector<int>(kInitialFloats / 4)),
      _counts(std::size_t(kBands * kLevels), 0) {}

// Appends to a bucket, growing it by doubling. band and level index the arrays directly, so they
// must be in range.
void WindSegments::add(int band, int level, float x0, float y0, float x1, float y1, int key) {
  const std::size_t bucket = std::size_t(band * kLevels + level);
  std::vector<float>& buffer = _buffers[bucket];
  std::vector<int>& keys = _keys[bucket];
  int& used = _counts[bucket];
  if (std::size_t(used) + 4 > buffer.size())
    buffer.resize(std::max<std::size_t>(buffer.size() * 2, 4));
  if (std::size_t(used / 4) >= keys.size()) keys.resize(buffer.size() / 4);
  keys[std::size_t(used / 4)] = key;
  // Taken after the resize above, which may move the storage.
  float* out = buffer.data() + used;
  out[0] = x0;
  out[1] = y0;
  out[2] = x1;
  out[3] = y1;
  used += 4;
}

// Keeps the buffers, so a steady animation stops allocating; floats past the count are left over
// from earlier frames.
void WindSegments::clear() { std::fill(_counts.begin(), _counts.end(), 0); }

// Screen speed in pixels per second for each m/s, growing by 1.35 per zoom level. At zoom 4 it is
// 2.6, so a 10 m/s wind moves 26 pixels a second.
double windPixelsPerMs(double zoom) {
  return std::clamp(2.6 * std::pow(1.35, zoom - 4), 1.2, 24.0);
}

// One particle for every 380 square pixels, within limits: 200 by 200 pixels would give 105 and is
// raised to 150. An empty or NaN size gives none.
int windParticleCount(double width, double height) {
  if (!(width > 0) || !(height > 0)) return 0;
  const double n = std::round(width * height / 380);
  return int(std::clamp(n, 150.0, double(WindParticles::kMaxParticles)));
}

WindParticles::WindParticles(std::optional<std::uint64_t> seed)
    : _random64(seed ? *seed : std::random_device{}()) {}

double WindParticles::_random() {
  // 53 random bits: uniform in [0, 1).
  return double(_random64() >> 11) * 0x1.0p-53;
}

// Each particle owns a run of 2 * kTrailLength floats, used as a ring of x, y pairs; _head is the
// slot of the newest pair.
float WindParticles::headX(int i) const {
  return _trail[std::size_t(i) * 2 * kTrailLength + std::size_t(_head[std::size_t(i)]) * 2];
}

float WindParticles::headY(int i) const {
  return _trail[std::size_t(i) * 2 * kTrailLength + std::size_t(_head[std::size_t(i)]) * 2 + 1];
}

void WindParticles::_kill(int i) {
  _alive[std::size_t(i)] = 0;
  _length[std::size_t(i)] = 0;
}

void WindParticles::setGrid(WindGridPtr grid) {
  _grid = std::move(grid);
  if (!_grid || !_view) {
    for (int i = 0; i < _count; ++i) _kill(i);
    return;
  }
  // Reads the new grid at each head, so the stored wind matches it at once. Particles the new grid
  // does not cover die.
  for (int i = 0; i < _count; ++i) {
    if (_alive[std::size_t(i)] && !_read(i, headX(i), headY(i))) _kill(i);
  }
}

void WindParticles::setView(const WindView& view) {
  const std::optional<WindView> previous = _view;
  _view = view;
  // A zoom change rescales world pixels, by 2 for one level in, so the heads are scaled to stay
  // over the same place. The trail shrinks to that single point and is not painted until a step
  // adds a second.
  if (previous && previous->zoom != view.zoom) {
    const double f = std::exp2(view.zoom - previous->zoom);
    for (int i = 0; i < _count; ++i) {
      if (!_alive[std::size_t(i)]) continue;
      const float x = float(headX(i) * f);
      const float y = float(headY(i) * f);
      float* trail = &_trail[std::size_t(i) * 2 * kTrailLength];
      trail[0] = x;
      trail[1] = y;
      _head[std::size_t(i)] = 0;
      _length[std::size_t(i)] = 1;
    }
  }
  _resize(windParticleCount(view.width, view.height));
}

// Every per-particle array must be resized here with the same count. Shrinking drops the particles
// with the highest indices.
void WindParticles::_resize(int n) {
  if (n == _count) return;
  const std::size_t keep = std::size_t(std::min(n, _count));
  const std::size_t size = std::size_t(n);
  resized(_trail, keep, size, 2 * kTrailLength);
  resized(_head, keep, size);
  resized(_length, keep, size);
  resized(_age, keep, size);
  resized(_life, keep, size);
  resized(_u, keep, size);
  resized(_v, keep, size);
  resized(_speed, keep, size);
  resized(_alive, keep, size);
  _count = n;
}

// Stores the wind at a world-pixel position as the particle's own. Callers must have checked that
// _grid and _view are set; on failure the old wind stays.
bool WindParticles::_read(int i, double x, double y) {
  if (!_grid->sampleInto(_sample, _view->lonAt(x), _view->latAt(y))) return false;
  _u[std::size_t(i)] = float(_sample.u);
  _v[std::size_t(i)] = float(_sample.v);
  _speed[std::size_t(i)] = float(std::sqrt(_sample.u * _sample.u + _sample.v * _sample.v));
  return true;
}

void WindParticles::_spawn(int i) {
  if (!_grid || !_view) return;
  for (int attempt = 0; attempt < kSpawnTries; ++attempt) {
    const double x = _view->originX + _random() * _view->width;
    const double y = _view->originY + _random() * _view->height;
    if (!_read(i, x, y)) continue;
    const std::size_t s = std::size_t(i);
    _head[s] = 0;
    _length[s] = 1;
    _trail[s * 2 * kTrailLength] = float(x);
    _trail[s * 2 * kTrailLength + 1] = float(y);
    _alive[s] = 1;
    _age[s] = 0;
    // Lifetimes spread from 1.2 to 3.6 seconds, so particles spawned together do not all vanish
    // together.
    _life[s] = float(1.2 + 2.4 * _random());
    return;
  }
}

bool WindParticles::placeForTest(int i, float x, float y, float life) {
  // The index is checked before _read, which writes to the arrays at i.
  if (!_grid || !_view || i < 0 || i >= _count || !_read(i, x, y)) return false;
  const std::size_t s = std::size_t(i);
  _head[s] = 0;
  _length[s] = 1;
  _trail[s * 2 * kTrailLength] = x;
  _trail[s * 2 * kTrailLength + 1] = y;
  _alive[s] = 1;
  _age[s] = 0;
  _life[s] = life;
  return true;
}

void WindParticles::step(double dt) {
  if (!_grid || !_view || _count == 0) return;
  dt = std::clamp(dt, 0.0, kMaxStep);
  const double k = windPixelsPerMs(_view->zoom);
  const double left = _view->originX - kEdgeMargin;
  const double right = _view->originX + _view->width + kEdgeMargin;
  const double top = _view->originY - kEdgeMargin;
  const double bottom = _view->originY + _view->height + kEdgeMargin;
  for (int i = 0; i < _count; ++i) {
    const std::size_t s = std::size_t(i);
    bool keep = _alive[s] != 0;
    double nx = 0;
    double ny = 0;
    if (keep) {
      _age[s] += float(dt);
      keep = _age[s] <= _life[s];
    }
    if (keep) {
      // Moves with the wind stored at the last position. At zoom 4, a step of 0.05 s with u = 10
      // gives 1.3 pixels. v is subtracted because y grows southwards.
      nx = headX(i) + k * dt * _u[s];
      ny = headY(i) - k * dt * _v[s];
      keep = nx >= left && nx <= right && ny >= top && ny <= bottom;
    }
    // Also stores the wind at the new position, which drives the next step.
    if (keep) keep = _read(i, nx, ny);
    // A particle that is too old, out of bounds or without wind restarts elsewhere in the same
    // step and first moves in the next one.
    if (!keep) {
      _kill(i);
      _spawn(i);
      continue;
    }
    // Once the ring is full, the new point overwrites the oldest.
    const int head = (_head[s] + 1) % kTrailLength;
    _head[s] = head;
    _trail[s * 2 * kTrailLength + std::size_t(head) * 2] = float(nx);
    _trail[s * 2 * kTrailLength + std::size_t(head) * 2 + 1] = float(ny);
    _length[s] = std::min(_length[s] + 1, kTrailLength);
  }
}

void WindParticles::paintInto(WindSegments& segments) const {
  segments.clear();
  if (!_view) return;
  const float ox = float(_view->originX);
  const float oy = float(_view->originY);
  for (int i = 0; i < _count; ++i) {
    const std::size_t s = std::size_t(i);
    const int length = _length[s];
    if (!_alive[s] || length < 2) continue;
    const int band = windBandOf(_speed[s]);
    // Right for a ring of ten slots: 11 is the 1 that leads to the oldest point plus one full turn
    // to avoid a negative remainder. Head 2 with length 5 gives slot 8, then 9, 0, 1, 2. Changing
    // kTrailLength means changing this too.
    const int oldest = (_head[s] - length + 11) % kTrailLength;
    const float* trail = &_trail[s * 2 * kTrailLength];
    for (int k = 1; k < length; ++k) {
      const int a = (oldest + k - 1) % kTrailLength;
      const int b = (oldest + k) % kTrailLength;
      // Counted back from the head, so the newest segment gets 9 * 4 / 10 = 3 whatever the length,
      // and the oldest of ten points gets 0.
      const int level = std::clamp((k + 10 - length) * 4 / 10, 0, WindSegments::kLevels - 1);
      // Keyed by particle and the ring slot of its older end.
      segments.add(band, level, trail[a * 2] - ox, trail[a * 2 + 1] - oy, trail[b * 2] - ox,
                   trail[b * 2 + 1] - oy, i * kTrailLength + a);
    }
  }
}

void windStreamlinesInto(WindSegments& segments, const WindGrid& grid, const WindView& view) {
  segments.clear();
  WindSample sample;
  for (double y = 17; y < view.height; y += 34) {
    for (double x = 17; x < view.width; x += 34) {
      double px = view.originX + x;
      double py = view.originY + y;
      if (!grid.sampleInto(sample, view.lonAt(px), view.latAt(py))) continue;
      const double s = std::sqrt(sample.u * sample.u + sample.v * sample.v);
      const int band = windBandOf(s);
      // Steps are 2 to 4 pixels long, so eight of them cover at most 32, less than the 34 between
      // seeds.
      const double stepLength = 2 + 0.1 * std::min(s, 20.0);
      int added = 0;
      double d1 = 0;
      double d2 = 0;
      for (int j = 0; j < 8; ++j) {
        // `sample` holds the wind at the current point: the seed's, then each step's.
        const double speed = std::sqrt(sample.u * sample.u + sample.v * sample.v);
        // Stops in near-still air, where the direction means little and the division could be by
        // zero.
        if (speed < 0.05) break;
        d1 = sample.u / speed;
        d2 = -sample.v / speed;
        const double qx = px + stepLength * d1;
        const double qy = py + stepLength * d2;
        WindSample next;
        if (!grid.sampleInto(next, view.lonAt(qx), view.latAt(qy))) break;
        segments.add(band, j * 4 / 8, float(px - view.originX), float(py - view.originY),
                     float(qx - view.originX), float(qy - view.originY));
        ++added;
        px = qx;
        py = qy;
        sample = next;
      }
      // Only a line of two or more steps gets an arrowhead. It uses the last direction computed:
      // for (1, 0) the arms end about 3.9 pixels back and 2.25 to either side.
      if (added >= 2) {
        const float ax = float(px - view.originX);
        const float ay = float(py - view.originY);
        for (const double side : {1.0, -1.0}) {
          // Arms 30 degrees either side of the backward direction.
          const double ex = -0.866 * d1 + 0.5 * side * -d2;
          const double ey = -0.866 * d2 + 0.5 * side * d1;
          segments.add(band, 3, ax, ay, float(ax + 4.5 * ex), float(ay + 4.5 * ey));
        }
      }
    }
  }
}
