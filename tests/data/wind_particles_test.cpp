// The particle system on a seeded random source, its trail segments and the still
// streamlines.
#include "data/wind_particles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A grid over most of the world with one wind everywhere.
WindGridPtr uniform(float u, float v) {
  const int nx = 361, ny = 171;
  return std::make_shared<const WindGrid>(nx, ny, -180.0, 85.0, 1.0, -1.0,
                                          std::vector<float>(std::size_t(nx * ny), u),
                                          std::vector<float>(std::size_t(nx * ny), v));
}

int aliveCount(const WindParticles& p) {
  int n = 0;
  for (int i = 0; i < p.count(); ++i) n += p.alive(i) ? 1 : 0;
  return n;
}

// A view of 400 x 300 around 38N 98W at the zoom.
WindView viewAt(double zoom) {
  WindView v{zoom, 0, 0, 400, 300};
  v.originX = std::floor(v.worldXOf(-98) - 200);
  v.originY = std::floor(v.worldYOf(38) - 150);
  return v;
}

TEST(WindParticlesTest, CountsAndSpeedScale) {
  EXPECT_EQ(windParticleCount(1280, 720), 2000);
  EXPECT_EQ(windParticleCount(400, 300), 316);
  EXPECT_EQ(windParticleCount(200, 200), 150);
  EXPECT_EQ(windParticleCount(0, 500), 0);
  EXPECT_EQ(windParticleCount(500, -1), 0);
  EXPECT_NEAR(windPixelsPerMs(4), 2.6, 1e-12);
  EXPECT_DOUBLE_EQ(windPixelsPerMs(0), 1.2);
  EXPECT_DOUBLE_EQ(windPixelsPerMs(12), 24);
  EXPECT_DOUBLE_EQ(windPixelsPerMs(18), 24);
  EXPECT_NEAR(windPixelsPerMs(5), 3.51, 1e-12);
}

TEST(WindParticlesTest, SpawnStepAndClamp) {
  WindParticles p(42);
  p.setGrid(uniform(10, 0));
  p.setView(viewAt(4));
  EXPECT_EQ(p.count(), 316);
  EXPECT_EQ(aliveCount(p), 0);
  p.step(0.05);
  EXPECT_EQ(aliveCount(p), 316);  // every slot spawned, none moved yet
  for (int i = 0; i < p.count(); ++i) {
    EXPECT_EQ(p.length(i), 1);
    EXPECT_GE(p.life(i), 1.2f);
    EXPECT_LE(p.life(i), 3.6f);
  }

  // A long pause moves a particle as far as 0.1 s: 2.6 px per m/s per s.
  const WindView view = viewAt(4);
  const float x0 = float(view.originX + 100);
  const float y0 = float(view.originY + 100);
  ASSERT_TRUE(p.placeForTest(0, x0, y0, 3));
  ASSERT_TRUE(p.placeForTest(1, x0, y0 + 50, 3));
  p.step(0.5);
  EXPECT_NEAR(p.headX(0) - x0, 2.6, 1e-3);
  EXPECT_NEAR(p.headY(0), y0, 1e-3);
  EXPECT_EQ(p.length(0), 2);
  EXPECT_NEAR(p.age(0), 0.1, 1e-6);
  p.step(-1);  // no time: no move, but the trail still grows
  EXPECT_NEAR(p.headX(0) - x0, 2.6, 1e-3);
  EXPECT_EQ(p.length(0), 3);

  // The trail keeps ten points.
  for (int i = 0; i < 20; ++i) p.step(0.01);
  EXPECT_EQ(p.length(1), 10);
}

TEST(WindParticlesTest, EdgeAgeAndGridChanges) {
  // Zoom 12: 24 px per m/s per s; 8 m/s for 1/16 s is 12 px.
  WindView view{12, 0, 0, 400, 300};
  view.originX = std::floor(view.worldXOf(-98));
  view.originY = std::floor(view.worldYOf(38));
  WindParticles p(7);
  p.setGrid(uniform(8, 0));
  p.setView(view);
  const float right = float(view.originX + view.width);
  const float y = float(view.originY + 150);
  ASSERT_TRUE(p.placeForTest(0, right - 0.01f, y, 3));    // lands 11.99 px beyond: moves on
  ASSERT_TRUE(p.placeForTest(1, right + 1, y, 3));        // would land 13 px beyond: respawned
  ASSERT_TRUE(p.placeForTest(2, right - 200, y, 0.05f));  // outlives its life
  p.step(1.0 / 16);
  EXPECT_EQ(p.length(0), 2);
  EXPECT_NEAR(p.headX(0) - right, 11.99, 1e-2);
  EXPECT_EQ(p.length(1), 1);
  EXPECT_LT(p.headX(1), right);
  EXPECT_EQ(p.length(2), 1);
  EXPECT_FLOAT_EQ(p.age(2), 0);

  // Removing the grid kills all; the next step with a grid respawns them.
  p.setGrid(nullptr);
  EXPECT_EQ(aliveCount(p), 0);
  p.step(0.05);
  EXPECT_EQ(aliveCount(p), 0);
  p.setGrid(uniform(8, 0));
  EXPECT_EQ(aliveCount(p), 0);
  p.step(0.05);
  EXPECT_EQ(aliveCount(p), p.count());

  // A grid that covers none of the view leaves every slot dead.
  p.setGrid(std::make_shared<const WindGrid>(
      2, 2, 10.0, 10.0, 1.0, -1.0, std::vector<float>(4, 1.f), std::vector<float>(4, 1.f)));
  EXPECT_EQ(aliveCount(p), 0);
  p.step(0.05);
  EXPECT_EQ(aliveCount(p), 0);
}

TEST(WindParticlesTest, ZoomRestartsTrailsAndResizeKeepsSlots) {
  WindParticles p(3);
  p.setGrid(uniform(5, 5));
  p.setView(viewAt(5));
  p.step(0.05);
  p.step(0.05);
  ASSERT_EQ(p.length(0), 2);
  const float x = p.headX(0);
  const float y = p.headY(0);
  WindView zoomed = viewAt(6);
  p.setView(zoomed);
  EXPECT_FLOAT_EQ(p.headX(0), x * 2);
  EXPECT_FLOAT_EQ(p.headY(0), y * 2);
  EXPECT_EQ(p.length(0), 1);
  WindSegments segments;
  p.paintInto(segments);
  int floats = 0;
  for (int b = 0; b < WindSegments::kBands; ++b)
    for (int l = 0; l < WindSegments::kLevels; ++l) floats += segments.count(b, l);
  EXPECT_EQ(floats, 0);

  // A pan changes nothing; a smaller view drops the highest slots.
  zoomed.originX += 30;
  zoomed.width = 200;
  zoomed.height = 200;
  p.setView(zoomed);
  EXPECT_EQ(p.count(), 150);
  EXPECT_FLOAT_EQ(p.headX(0), x * 2);
}

TEST(WindParticlesTest, TrailsBecomeSegmentsByLevel) {
  WindParticles p(11);
  p.setGrid(uniform(5, 0));  // band 6
  const WindView view = viewAt(4);
  p.setView(view);
  ASSERT_TRUE(p.placeForTest(0, float(view.originX + 50), float(view.originY + 50), 100));
  WindSegments segments;
  p.paintInto(segments);
  EXPECT_EQ(segments.count(6, 3), 0);  // one point: nothing
  p.step(0.01);
  p.paintInto(segments);
  EXPECT_EQ(segments.count(6, 3), 4);  // two points: one segment, strongest level
  EXPECT_NEAR(segments.data(6, 3)[0], 50, 1e-3);
  EXPECT_NEAR(segments.data(6, 3)[2], 50 + 2.6 * 0.01 * 5, 1e-3);
  for (int i = 0; i < 8; ++i) p.step(0.01);
  ASSERT_EQ(p.length(0), 10);
  p.paintInto(segments);
  // Nine segments at levels 0, 0, 1, 1, 2, 2, 2, 3, 3. The other 315 slots spawned on the
  // first step and hold 9 points: levels 0, 1, 1, 2, 2, 2, 3, 3.
  const int others = p.count() - 1;
  EXPECT_EQ(segments.count(6, 0), (2 + others * 1) * 4);
  EXPECT_EQ(segments.count(6, 1), (2 + others * 2) * 4);
  EXPECT_EQ(segments.count(6, 2), (3 + others * 3) * 4);
  EXPECT_EQ(segments.count(6, 3), (2 + others * 2) * 4);

  WindParticles none;
  none.paintInto(segments);
  EXPECT_EQ(segments.count(6, 3), 0);
}

TEST(WindParticlesTest, SegmentBuffersGrowByDoubling) {
  WindSegments s;
  for (int i = 0; i < 64; ++i) s.add(2, 1, 0, 0, 1, 1);
  EXPECT_EQ(s.count(2, 1), 256);
  EXPECT_EQ(s.data(2, 1).size(), 256u);
  s.add(2, 1, 5, 6, 7, 8);
  EXPECT_EQ(s.count(2, 1), 260);
  EXPECT_EQ(s.data(2, 1).size(), 512u);
  EXPECT_FLOAT_EQ(s.data(2, 1)[259], 8);
  s.clear();
  EXPECT_EQ(s.count(2, 1), 0);
  EXPECT_EQ(s.data(2, 1).size(), 512u);
}

// One seed at (17, 17) of a 30 x 30 view at zoom 10; u falls to calm 2.2 px east.
struct Streamline {
  WindView view{10, 0, 0, 30, 30};
  WindGridPtr grid;
  explicit Streamline(std::vector<float> u) {
    view.originX = std::floor(view.worldXOf(-98));
    view.originY = std::floor(view.worldYOf(38));
    const double dx = 2.2 * 360 / view.worldSize();
    const double seedLon = view.lonAt(view.originX + 17);
    const double seedLat = view.latAt(view.originY + 17);
    const int nx = int(u.size());
    std::vector<float> uu;
    for (int r = 0; r < 2; ++r) uu.insert(uu.end(), u.begin(), u.end());
    grid = std::make_shared<const WindGrid>(nx, 2, seedLon - 0.1 * dx, seedLat + 0.5, dx, -1.0, uu,
                                            std::vector<float>(uu.size(), 0.f));
  }
  int segments(int level) const {
    WindSegments s;
    windStreamlinesInto(s, *grid, view);
    int n = 0;
    for (int b = 0; b < WindSegments::kBands; ++b) n += s.count(b, level) / 4;
    return n;
  }
};

TEST(WindParticlesTest, StreamlinesStopInCalmAir) {
  // Calm after one segment: that segment only, no arrowhead.
  const Streamline calm({1, 0, 0});
  EXPECT_EQ(calm.segments(0), 1);
  EXPECT_EQ(calm.segments(3), 0);
  // Two segments or more end in an arrowhead of two arms at the strongest level.
  const Streamline on({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  EXPECT_EQ(on.segments(0) + on.segments(1) + on.segments(2), 6);
  EXPECT_EQ(on.segments(3), 2 + 2);
}

}  // namespace
