// Distances, bearings, compass words, geohashes and sun times.
#include "core/geo.h"

#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/Geohash.hpp>
#include <cmath>
#include <random>

using namespace std::chrono;

namespace {

const GeographicLib::Geodesic& wgs84() { return GeographicLib::Geodesic::WGS84(); }

double oracleMetres(LatLng a, LatLng b) {
  double s12 = 0;
  wgs84().Inverse(a.latitude, a.longitude, b.latitude, b.longitude, s12);
  return s12;
}

}  // namespace

TEST(Geodesy, InverseAgreesWithGeographicLibWithinAMetre) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> lat(-89.9, 89.9), lon(-180, 180);
  int compared = 0;
  for (int i = 0; i < 2000; ++i) {
    const LatLng a{lat(rng), lon(rng)}, b{lat(rng), lon(rng)};
    const auto metres = geodesy::inverseM(a, b);
    if (!metres) continue;  // nearly antipodal: checked below
    ++compared;
    EXPECT_NEAR(*metres, oracleMetres(a, b), 1.0)
        << a.latitude << "," << a.longitude << " -> " << b.latitude << "," << b.longitude;
  }
  EXPECT_GT(compared, 1990);
}

TEST(Geodesy, DirectLandsWhereGeographicLibDoes) {
  const struct {
    LatLng from;
    double metres, bearing;
  } cases[] = {{{35.2, -97.4}, 12874.752, 0},   {{35.2, -97.4}, 12874.752, 137.5},
               {{35.2, -97.4}, 12874.752, 270}, {{-33.9, 151.2}, 2.5e6, 45},
               {{0, 179.9}, 50000, 90},         {{64.8, -147.7}, 800000, 310}};
  for (const auto& c : cases) {
    const auto to = geodesy::destination(c.from, c.metres, c.bearing);
    ASSERT_TRUE(to);
    double lat2 = 0, lon2 = 0;
    wgs84().Direct(c.from.latitude, c.from.longitude, c.bearing, c.metres, lat2, lon2);
    EXPECT_LT(oracleMetres(*to, {lat2, lon2}), 0.01) << c.bearing;
    EXPECT_GE(to->longitude, -180);
    EXPECT_LE(to->longitude, 180);
  }
}

TEST(Geodesy, NearlyAntipodalPointsDoNotSettle) {
  EXPECT_FALSE(geodesy::inverseM({0, 0}, {0.5, 179.7}));
  EXPECT_EQ(geodesy::inverseM({40, -100}, {40, -100}), 0.0);
  // Equatorial geodesics must not trip over the 0/0 of cos 2σm.
  EXPECT_NEAR(*geodesy::inverseM({0, 0}, {0, 10}), oracleMetres({0, 0}, {0, 10}), 1.0);
}

TEST(Geo, MilesAreWholeMetres) {
  EXPECT_EQ(milesBetween({35, -97}, {35, -97}), 0.0);
  const LatLng a{35.4676, -97.5164}, b{35.2226, -97.4395};
  const double miles = milesBetween(a, b);
  EXPECT_DOUBLE_EQ(miles, std::round(oracleMetres(a, b)) * kMilesPerMetre);
  // Nearly antipodal points still give a distance close to half the world.
  EXPECT_NEAR(milesBetween({0, 0}, {0.5, 179.7}), 12430, 60);
}

TEST(Geo, OffsetNeedsAtLeastATwentiethOfAMile) {
  const LatLng from{35, -97};
  const auto point = [&](double metres) { return *geodesy::destination(from, metres, 90); };
  EXPECT_FALSE(offsetBetween(from, point(80)));
  const auto offset = offsetBetween(from, point(81));
  ASSERT_TRUE(offset);
  EXPECT_DOUBLE_EQ(offset->miles, 0.050331066552);
  EXPECT_NEAR(offset->bearing, 90, 0.01);
}

TEST(Geo, BearingsOnTheSphere) {
  EXPECT_DOUBLE_EQ(bearingBetween({0, 0}, {0, 10}), 90);
  EXPECT_DOUBLE_EQ(bearingBetween({0, 10}, {0, 0}), 270);
  EXPECT_DOUBLE_EQ(bearingBetween({10, 0}, {20, 0}), 0);
  EXPECT_DOUBLE_EQ(bearingBetween({20, 0}, {10, 0}), 180);
  for (double lon : {-1e-12, -1e-300}) {
    const double b = bearingBetween({0, 0}, {1, lon});
    EXPECT_GE(b, 0);
    EXPECT_LT(b, 360);
  }
}

TEST(Geo, CompassPoints) {
  const struct {
    double bearing;
    std::string_view word;
  } cases[] = {{0, "N"},         {348.75, "N"}, {-10, "N"},     {11.25, "NNE"},
               {11.2, "N"},      {180, "S"},    {90, "E"},      {225, "SW"},
               {720 + 45, "NE"}, {-90, "W"},    {337.5, "NNW"}, {359.99, "N"}};
  for (const auto& c : cases) EXPECT_EQ(compassPoint(c.bearing), c.word) << c.bearing;
}

TEST(Geohash, EncodeMatchesTheStandardCells) {
  EXPECT_EQ(geohashEncode(4, 57.64911, 10.40744), "u4pr");
  EXPECT_EQ(geohashEncode(1, 0, 0), "s");
  EXPECT_EQ(geohashEncode(4, 0, 0), "s000");
  // On a middle line the point takes the upper half.
  EXPECT_EQ(geohashEncode(1, -0.0001, 0), "k");
  EXPECT_EQ(geohashEncode(1, 0, -0.0001), "e");
  EXPECT_EQ(geohashEncode(2, 45, 0), "u0");
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> lat(-89.99, 89.99), lon(-179.99, 179.99);
  for (int i = 0; i < 200; ++i) {
    const double la = lat(rng), lo = lon(rng);
    std::string oracle;
    GeographicLib::Geohash::Forward(la, lo, 6, oracle);
    EXPECT_EQ(geohashEncode(6, la, lo), oracle);
  }
}

TEST(Geohash, CellSizes) {
  const struct {
    int precision;
    double height, width;
  } cases[] = {{1, 45, 45}, {2, 5.625, 11.25}, {3, 1.40625, 1.40625}, {4, 0.17578125, 0.3515625}};
  for (const auto& c : cases) {
    const auto size = geohashCellSize(c.precision);
    EXPECT_EQ(size.height, c.height);
    EXPECT_EQ(size.width, c.width);
  }
}

TEST(Geohash, Covers) {
  const auto dashboard = geohashCoverAdaptive({-98.2, 34.4, -96.8, 35.6});
  ASSERT_EQ(dashboard.size(), 54u);
  EXPECT_EQ(dashboard.front(), "9y45");
  EXPECT_EQ(dashboard.back(), "9y77");
  EXPECT_EQ(geohashCover({-98.2, 34.4, -96.8, 35.6}, 4), dashboard);

  const auto region = geohashCoverAdaptive({-105, 30, -90, 40});
  ASSERT_EQ(region.size(), 16u);
  EXPECT_EQ(region.front(), "9s");
  EXPECT_EQ(region.back(), "dr");
  EXPECT_EQ(geohashCover({-105, 30, -90, 40}, 3).size(), 130u);

  // An 80-mile box near 35 N lands on precision 4 wherever its edges fall.
  for (double shift : {0.0, 0.05, 0.11, 0.17, 0.23, 0.31}) {
    const double w = -98 + shift, s = 34.5 + shift / 2;
    const auto cover = geohashCoverAdaptive({w, s, w + 1.41, s + 1.16});
    EXPECT_GE(cover.size(), 54u) << shift;
    EXPECT_LE(cover.size(), 72u) << shift;
    EXPECT_EQ(cover.front().size(), 4u);
  }

  // Boxes past the poles and the date line are clamped; duplicates appear once.
  const auto world = geohashCover({-200, -100, 200, 100}, 1);
  EXPECT_EQ(world.size(), 32u);
  EXPECT_EQ(geohashCoverAdaptive({-200, -100, 200, 100}), world);
  // A box across the antimeridian covers nothing.
  EXPECT_TRUE(geohashCoverAdaptive({179, 10, -179, 12}).empty());
}

TEST(Geohash, Topics) {
  EXPECT_EQ(glmTopicFor("9q5"), "orvanta/glm/v1/9/q/5/#");
  EXPECT_EQ(glmTopicFor("9q"), "orvanta/glm/v1/9/q/#");
  EXPECT_EQ(glmTopicFor("9q", "x/y"), "x/y/9/q/#");
}

TEST(Sun, ElevationFollowsTheDay) {
  // Oklahoma City, 2024-06-21: high at local noon, below the horizon at midnight.
  const OvInstant noon = sys_days{2024y / June / 21} + 18h + 35min;
  EXPECT_NEAR(solarElevation(noon, 35.47, -97.52), 78, 1);
  EXPECT_LT(solarElevation(sys_days{2024y / June / 21} + 6h + 35min, 35.47, -97.52), -20);
}

TEST(Sun, SunriseAndSunsetOfTheLocalDay) {
  // Oklahoma City (UTC-5 in summer): sunrise about 06:17, sunset about 20:47 local.
  const OvInstant now = sys_days{2024y / June / 21} + 17h;
  const auto times = sunTimes(now, -5h, 35.47, -97.52);
  ASSERT_TRUE(times.sunrise && times.sunset);
  const OvInstant sunrise = sys_days{2024y / June / 21} + 11h + 17min;
  const OvInstant sunset = sys_days{2024y / June / 22} + 1h + 47min;
  EXPECT_LT(abs(*times.sunrise - sunrise), 4min);
  EXPECT_LT(abs(*times.sunset - sunset), 4min);

  // The local day, not the UTC day: 03:00 UTC on the 22nd is still the 21st here.
  const auto evening = sunTimes(sys_days{2024y / June / 22} + 3h, -5h, 35.47, -97.52);
  EXPECT_EQ(evening.sunrise, times.sunrise);
}

TEST(Sun, PolarDayAndNightHaveNoCrossings) {
  const auto summer = sunTimes(sys_days{2024y / June / 24} + 12h, 0h, 80, 15);
  EXPECT_FALSE(summer.sunrise);
  EXPECT_FALSE(summer.sunset);
  const auto winter = sunTimes(sys_days{2024y / December / 21} + 12h, 1h, 80, 15);
  EXPECT_FALSE(winter.sunrise);
  EXPECT_FALSE(winter.sunset);
}
