#pragma once
// The moving picture of the wind: a particle population in flat arrays that drifts with the
// grid and leaves fading trails, the trail segments bucketed by speed band and fade level,
// and the still streamlines drawn in their place under reduced motion.

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "data/wind_grid.h"

// The map view in Web-Mercator world pixels (a square of 256 * 2^zoom on a side).
struct WindView {
  double zoom = 0;
  double originX = 0;
  double originY = 0;
  double width = 0;
  double height = 0;

  double worldSize() const;
  double lonAt(double x) const;
  double latAt(double y) const;
  double worldXOf(double longitude) const;
  double worldYOf(double latitude) const;
  bool operator==(const WindView&) const = default;
};

// Line segments (x0, y0, x1, y1 in view pixels) in 14 bands x 4 fade levels; level 0 is the
// faintest. Buffers are kept between frames and grow by doubling. A segment may carry a key
// that stays with it from frame to frame while it lasts (-1: none), so a painter can keep
// what it worked out for it.
class WindSegments {
 public:
  static constexpr int kLevels = 4;
  static constexpr int kBands = kWindBands;
  static constexpr int kInitialFloats = 256;

  WindSegments();
  void add(int band, int level, float x0, float y0, float x1, float y1, int key = -1);
  void clear();
  // Floats used in the bucket, and its storage (capacity is data(bucket).size()).
  int count(int band, int level) const { return _counts[std::size_t(band * kLevels + level)]; }
  const std::vector<float>& data(int band, int level) const {
    return _buffers[std::size_t(band * kLevels + level)];
  }
  // One key a segment: count(band, level) / 4 of them are used.
  const std::vector<int>& keys(int band, int level) const {
    return _keys[std::size_t(band * kLevels + level)];
  }

 private:
  std::vector<std::vector<float>> _buffers;
  std::vector<std::vector<int>> _keys;
  std::vector<int> _counts;
};

// World pixels per second for each m/s of wind.
double windPixelsPerMs(double zoom);
// Particles for a view of that size.
int windParticleCount(double width, double height);

class WindParticles {
 public:
  static constexpr int kTrailLength = 10;
  static constexpr int kMaxParticles = 2000;

  // Unseeded unless a seed is given (tests).
  explicit WindParticles(std::optional<std::uint64_t> seed = std::nullopt);

  const WindGridPtr& grid() const { return _grid; }
  void setGrid(WindGridPtr grid);
  const std::optional<WindView>& view() const { return _view; }
  void setView(const WindView& view);
  void step(double dt);
  void paintInto(WindSegments& segments) const;

  int count() const { return _count; }
  bool alive(int i) const { return _alive[std::size_t(i)] != 0; }
  int length(int i) const { return _length[std::size_t(i)]; }
  int head(int i) const { return _head[std::size_t(i)]; }
  float age(int i) const { return _age[std::size_t(i)]; }
  float life(int i) const { return _life[std::size_t(i)]; }
  float speed(int i) const { return _speed[std::size_t(i)]; }
  // The newest point of slot i, world pixels.
  float headX(int i) const;
  float headY(int i) const;

  // Places a live particle (tests and tools): one point, with its wind read there.
  bool placeForTest(int i, float x, float y, float life);

 private:
  void _resize(int n);
  void _kill(int i);
  bool _read(int i, double x, double y);
  void _spawn(int i);
  double _random();

  std::mt19937_64 _random64;
  WindSample _sample;
  WindGridPtr _grid;
  std::optional<WindView> _view;
  int _count = 0;
  std::vector<float> _trail;
  std::vector<std::int32_t> _head;
  std::vector<std::int32_t> _length;
  std::vector<float> _age;
  std::vector<float> _life;
  std::vector<float> _u;
  std::vector<float> _v;
  std::vector<float> _speed;
  std::vector<std::uint8_t> _alive;
};

// The still picture: short streamlines from a lattice of seeds, each with an arrowhead.
void windStreamlinesInto(WindSegments& segments, const WindGrid& grid, const WindView& view);
