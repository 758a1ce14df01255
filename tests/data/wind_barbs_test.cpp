// Barb glyphs, candidates from stations and from the grid, placement with thinning, and the
// tap hit test.
#include "data/wind_barbs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kKnots = 1.943844;

// The fields a map station offers to the barbs.
struct Station {
  struct {
    double latitude = 0;
    double longitude = 0;
  } position;
  std::optional<double> windSpeed;
  std::optional<double> windDirection;
  std::optional<int> ageSeconds;
  std::optional<QString> source;
};

Station station(double lat, double lon, std::optional<double> speed, std::optional<double> dir,
                std::optional<int> age = {}, std::optional<QString> source = {}) {
  Station s;
  s.position.latitude = lat;
  s.position.longitude = lon;
  s.windSpeed = speed;
  s.windDirection = dir;
  s.ageSeconds = age;
  s.source = source;
  return s;
}

std::vector<float> floats(const BarbFloats& f) { return f.view(); }

void expectFloats(const std::vector<float>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-3) << i;
}

// Zoom 0: the world is 256 px wide, so longitudes of whole pixels are exact.
double lonOfPixel(double x) { return x * 360 / 256 - 180; }
const WindView kView{0, 10, 100, 100, 56};  // lat 0 is at y 28

TEST(WindBarbsTest, Parts) {
  struct Case {
    double knots;
    bool calm;
    int pennants, full, half;
    long long rounded;
  };
  const std::vector<Case> cases = {
      {2.4, true, 0, 0, 0, 0},    {2.5, false, 0, 0, 1, 5},     {3, false, 0, 0, 1, 5},
      {19.4, false, 0, 2, 0, 20}, {47.5, false, 1, 0, 0, 50},   {52.4, false, 1, 0, 0, 50},
      {65, false, 1, 1, 1, 65},   {112.6, false, 2, 1, 1, 115},
  };
  for (const Case& c : cases) {
    const BarbParts p = barbParts(c.knots);
    EXPECT_EQ(p.calm, c.calm) << c.knots;
    EXPECT_EQ(p.pennants, c.pennants) << c.knots;
    EXPECT_EQ(p.fullBarbs, c.full) << c.knots;
    EXPECT_EQ(p.halfBarbs, c.half) << c.knots;
    EXPECT_EQ(p.knots, c.rounded) << c.knots;
  }
}

TEST(WindBarbsTest, GlyphLayouts) {
  // 65 kn from the north: the staff points up the screen, feathers to the east.
  BarbBatch batch;
  const double s = 65 / kKnots;
  addBarb(batch, 100, 100, false, 0, -s);
  const std::size_t band = std::size_t(windBandOf(s));
  EXPECT_EQ(batch.count, 1);
  expectFloats(floats(batch.pennants[band]), {100, 81, 108, 80.16, 100, 86.12});
  expectFloats(floats(batch.lines[band]), {100, 100, 100, 81,         // staff
                                           100, 88.36, 108, 85.56,    // full barb at 11.64
                                           100, 91.56, 104, 90.16});  // half barb at 8.44

  // The same wind south of the equator: feathers on the other side.
  BarbBatch south;
  addBarb(south, 100, 100, true, 0, -s);
  expectFloats(floats(south.pennants[band]), {100, 81, 92, 80.16, 100, 86.12});

  // 47.5 kn: one pennant, nothing else but the staff.
  BarbBatch fifty;
  addBarb(fifty, 0, 0, false, 0, -47.5 / kKnots);
  const std::size_t b50 = std::size_t(windBandOf(47.5 / kKnots));
  EXPECT_EQ(fifty.pennants[b50].count(), 6u);
  EXPECT_EQ(fifty.lines[b50].count(), 4u);

  // A lone half barb (3 kn) sits one spacing down the staff: at 15.8.
  BarbBatch five;
  addBarb(five, 0, 0, false, 0, -3 / kKnots);
  const auto lines = floats(five.lines[std::size_t(windBandOf(3 / kKnots))]);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_NEAR(lines[5], -15.8, 1e-3);

  // Calm: one circle of radius 3.2 in band 0.
  BarbBatch calm;
  addBarb(calm, 4, 5, false, 0.2, 0.2);
  expectFloats(floats(calm.calm[0]), {4, 5, 3.2});
  calm.clear();
  EXPECT_EQ(calm.count, 0);
  EXPECT_EQ(calm.calm[0].count(), 0u);
  EXPECT_EQ(calm.calm[0].capacity(), 64u);
}

TEST(WindBarbsTest, BuffersGrowByDoubling) {
  BarbFloats f;
  for (int i = 0; i < 64; ++i) f.add(float(i));
  EXPECT_EQ(f.capacity(), 64u);
  f.add(64);
  EXPECT_EQ(f.capacity(), 128u);
  EXPECT_EQ(f.count(), 65u);
  EXPECT_FLOAT_EQ(f.view().back(), 64);
}

TEST(WindBarbsTest, StationCandidates) {
  const std::vector<Station> stations = {
      station(1, 1, 0, std::nullopt),   // calm without a direction stays
      station(2, 2, 5, std::nullopt),   // wind without a direction: left out
      station(3, 3, std::nullopt, 90),  // no speed: left out
      station(4, 4, 36, 270, 30, QString("metar")),
      station(5, 5, 10, 0, 150000, QString("ndbc")),
      station(6, 6, 10, 180, std::nullopt, QString("mesonet")),
      station(7, 7, 10, 180, -5),
  };
  EXPECT_TRUE(stationBarbPoints(stations, std::nullopt).empty());
  const auto points = stationBarbPoints(stations, QString("km/h"));
  ASSERT_EQ(points.size(), 5u);
  EXPECT_EQ(points[0].station, 0u);
  EXPECT_EQ(points[0].u, 0);
  EXPECT_EQ(points[1].station, 3u);
  // From the west at 36 km/h: 10 m/s eastward.
  EXPECT_NEAR(points[1].u, 10, 1e-9);
  EXPECT_NEAR(points[1].v, 0, 1e-9);
  EXPECT_EQ(points[1].priority, 30);
  EXPECT_EQ(points[2].priority, 100000 + 99999);
  EXPECT_EQ(points[3].priority, 200000 + 99999);
  EXPECT_EQ(points[4].priority, 200000);

  // 36 km/h is 19.4 kn, drawn as 20: two full barbs in band 9.
  BarbBatch batch;
  addBarb(batch, 0, 0, false, points[1].u, points[1].v);
  EXPECT_EQ(batch.lines[9].count(), 12u);

  EXPECT_NEAR(stationBarbPoints(stations, QString("mph"))[1].u, 36 / 2.236936, 1e-9);
  EXPECT_NEAR(stationBarbPoints(stations, QString("kt"))[1].u, 36 / kKnots, 1e-9);
  EXPECT_NEAR(stationBarbPoints(stations, QString("m/s"))[1].u, 36, 1e-9);
}

TEST(WindBarbsTest, ThinningAndMargins) {
  auto at = [](double px, long long priority) {
    BarbPoint p;
    p.lat = 0;
    p.lon = lonOfPixel(px);
    p.v = -5;
    p.priority = priority;
    return p;
  };
  BarbBatch batch;
  // 43 px apart: only the lower priority value; 44 px apart: both.
  auto placed = barbsInto(batch, {at(40, 9), at(83, 3)}, kView);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].point.priority, 3);
  EXPECT_EQ(batch.count, 1);
  placed = barbsInto(batch, {at(40, 9), at(84, 3)}, kView);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].point.priority, 3);  // placed in priority order
  EXPECT_NEAR(placed[0].x, 74, 1e-9);
  EXPECT_NEAR(placed[0].y, 28, 1e-9);
  // Without thinning both stay, in the given order.
  placed = barbsInto(batch, {at(40, 9), at(83, 3)}, kView, false);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].point.priority, 9);

  // A METAR ten minutes old beats a buoy one minute old.
  const std::vector<Station> pair = {station(0, lonOfPixel(60), 10, 90, 60, QString("ndbc")),
                                     station(0, lonOfPixel(70), 10, 90, 600, QString("metar"))};
  placed = barbsInto(batch, stationBarbPoints(pair, QString("kt")), kView);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].point.station, 1u);

  // 19 px left of the view is drawn, 20 px is not (origin x is 10).
  placed = barbsInto(batch, {at(10 - 19, 0)}, kView);
  EXPECT_EQ(placed.size(), 1u);
  placed = barbsInto(batch, {at(10 - 20, 0)}, kView);
  EXPECT_TRUE(placed.empty());
  EXPECT_EQ(batch.count, 0);
}

TEST(WindBarbsTest, HitTest) {
  BarbPoint p;
  p.v = -5;  // from the north: the staff's middle is 9.5 px above the base
  const std::vector<PlacedBarb> placed = {{p, 100, 100}};
  EXPECT_TRUE(barbAt(placed, 117, 90.5));
  EXPECT_FALSE(barbAt(placed, 118, 90.5));
  EXPECT_TRUE(barbAt(placed, 100, 117.9));
  EXPECT_FALSE(barbAt({}, 0, 0));

  // Nearest wins; on a tie the earlier barb.
  BarbPoint calm;
  calm.priority = 1;
  BarbPoint other;
  other.priority = 2;
  const std::vector<PlacedBarb> two = {{calm, 0, 0}, {other, 10, 0}};
  EXPECT_EQ(barbAt(two, 5, 0)->priority, 1);
  EXPECT_EQ(barbAt(two, 6, 0)->priority, 2);
}

TEST(WindBarbsTest, GridCandidates) {
  // A 0.25 degree grid over the central US.
  const int nx = 201, ny = 121;
  const WindGrid grid(nx, ny, -110.0, 50.0, 0.25, -0.25, std::vector<float>(nx * ny, 5.f),
                      std::vector<float>(nx * ny, 1.f));
  // Zoom 4: 2.84 px per column, every 16th node.
  WindView z4{4, 0, 0, 600, 400};
  z4.originX = std::floor(z4.worldXOf(-105));
  z4.originY = std::floor(z4.worldYOf(48));
  const auto coarse = gridBarbPoints(grid, z4);
  ASSERT_FALSE(coarse.empty());
  for (const BarbPoint& b : coarse) {
    const double col = (b.lon + 110) / 0.25;
    const double row = (50 - b.lat) / 0.25;
    EXPECT_NEAR(std::fmod(col, 16), 0, 1e-6);
    EXPECT_NEAR(std::fmod(row, 16), 0, 1e-6);
    EXPECT_FLOAT_EQ(float(b.u), 5);
    EXPECT_FALSE(b.station);
  }
  // Zoom 9: 91 px per column: a 44 px lattice fixed to the world.
  WindView z9{9, 0, 0, 300, 200};
  z9.originX = std::floor(z9.worldXOf(-100)) + 7;
  z9.originY = std::floor(z9.worldYOf(40)) + 3;
  const auto fine = gridBarbPoints(grid, z9);
  ASSERT_FALSE(fine.empty());
  for (const BarbPoint& b : fine) {
    EXPECT_NEAR(std::fmod(z9.worldXOf(b.lon), 44), 0, 1e-6);
    EXPECT_NEAR(b.u, 5, 1e-6);
  }
  // Columns from floor(originX / 44) * 44 while below originX + width + 44: 8 per row.
  EXPECT_EQ(fine.size() % 8, 0u);

  // Missing nodes are left out.
  std::vector<float> holes(nx * ny, 5.f);
  for (int i = 0; i < nx * ny; i += 16) holes[std::size_t(i)] = NAN;
  const WindGrid holed(nx, ny, -110.0, 50.0, 0.25, -0.25, holes, std::vector<float>(nx * ny, 1.f));
  EXPECT_LT(gridBarbPoints(holed, z4).size(), coarse.size());
}

}  // namespace
