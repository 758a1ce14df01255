#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "data/level2/palette.h"
#include "data/level2/sweep_raster.h"
#include "render_test_util.h"

namespace {

using level2geo::latFromMercatorY;
using level2geo::mercatorY;

// The row and column of the pixel holding (lat, lon), and that pixel's centre.
struct Pixel {
  int row, col;
  double lat, lon;
};
Pixel pixelAt(const SweepRaster& r, double lat, double lon) {
  const double yN = mercatorY(r.north), yS = mercatorY(r.south);
  Pixel p;
  p.row = int(std::floor((yN - mercatorY(lat)) / (yN - yS) * r.height));
  p.col = int(std::floor((lon - r.west) / (r.east - r.west) * r.width));
  p.lat = latFromMercatorY(yN + (yS - yN) / r.height * (p.row + 0.5));
  p.lon = r.west + (r.east - r.west) / r.width * (p.col + 0.5);
  return p;
}

SweepBox boxAround(double lat, double lon, double halfDeg) {
  return {lat + halfDeg, lat - halfDeg, lon - halfDeg / std::cos(lat * M_PI / 180),
          lon + halfDeg / std::cos(lat * M_PI / 180)};
}

int byGate(int, int g) { return 2 + (g * 7) % 250; }

TEST(SweepGeometry, KnownPointMapsToItsBinGateAndColour) {
  // 10 km from the radar on a bearing of 45.25 degrees: bin 90, and at 0.5 degree
  // elevation the slant range is about 10,001 m, gate (10,001 - 2,000) / 250 = 32.
  RadarSweep s = synthSweep("REF", 200, byGate);
  const auto [lat, lon] = destination(41.0, -88.0, 45.25, 10000);
  const auto hit = gateAtPoint(s, lat, lon);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->bin, 90);
  EXPECT_EQ(hit->gate, 32);
  const auto place = gatePosition(s, 90, 32);
  ASSERT_TRUE(place);
  EXPECT_NEAR(place->height, 220 + 10000 * std::sin(0.5 * M_PI / 180), 15);
  EXPECT_EQ(gateAtPoint(s, place->lat, place->lon)->gate, 32);
  EXPECT_EQ(gateAtPoint(s, place->lat, place->lon)->bin, 90);

  // A coarse raster of a spectrum width sweep samples the nearest gate.
  RadarSweep sw = synthSweep("SW", 200, byGate, 8, 2, 0);
  const auto r =
      rasteriseSweep(sw, false, boxAround(lat, lon, 0.3), std::nullopt, {}, 256, std::nullopt);
  ASSERT_TRUE(r);
  const Pixel px = pixelAt(*r, lat, lon);
  const auto under = gateAtPoint(sw, px.lat, px.lon);
  ASSERT_TRUE(under);
  const auto table = MomentPalette::forMoment("SW")->lookupFor(sw);
  EXPECT_EQ(r->wordAt(px.row, px.col), table[std::size_t(byGate(under->bin, under->gate))]);
  EXPECT_NEAR(under->gate, 32, 1);
}

TEST(SweepGeometry, PointsOffTheSweepAndWithoutConstants) {
  RadarSweep s = synthSweep("REF", 200, byGate);
  const auto [lat, lon] = destination(41.0, -88.0, 10, 60000);  // beyond 200 gates
  EXPECT_FALSE(gateAtPoint(s, lat, lon));
  EXPECT_FALSE(gatePosition(s, 720, 0));
  EXPECT_FALSE(gatePosition(s, 0, 200));
  s.constants.reset();
  EXPECT_FALSE(gateAtPoint(s, 41.01, -88.0));
  EXPECT_FALSE(rasteriseSweep(s, false, std::nullopt, std::nullopt, {}, 1024, std::nullopt));
  RadarSweep phi = synthSweep("PHI", 10, byGate);
  EXPECT_FALSE(rasteriseSweep(phi, false, std::nullopt, std::nullopt, {}, 1024, std::nullopt));
}

TEST(SweepGeometry, GateLookupEdges) {
  RadarSweep s = synthSweep("REF", 100, byGate);
  const GateLookup l = GateLookup::build(s);
  EXPECT_EQ(l.gateOf(-1), -1);
  EXPECT_EQ(l.gateOf(l.maxGround), -1);
  EXPECT_EQ(l.gateOf(l.maxGround - 1), 99);
  EXPECT_EQ(l.gateOf(1000), -1);  // short of the first gate's near edge
  EXPECT_EQ(l.gateOf(2000), 0);
  EXPECT_NEAR(l.centres[40], 2000 + 40 * 250, 5);
}

TEST(RasterBox, SizesAndWindows) {
  // A box of zero Mercator height is a square of the budget.
  EXPECT_EQ(rasterSizeFor({40, 40, -90, -88}, 1024 * 1024), std::make_pair(1024, 1024));
  EXPECT_EQ(rasterSizeFor({40, 41, -90, -88}, 10), std::make_pair(16, 16));
  const auto [w, h] = rasterSizeFor({42, 40, -90, -87}, 1 << 20);
  EXPECT_NEAR(double(w) * h, 1 << 20, 4000);
  EXPECT_GT(w, h);

  const SweepBox disc = sweepDiscBox(41, -88, 460000);
  EXPECT_NEAR(disc.north - 41, 460000 / 111194.92664455873, 1e-9);
  EXPECT_NEAR(disc.east + 88, 460000 / 111194.92664455873 / std::cos(disc.north * M_PI / 180),
              1e-9);
  // A view that misses the disc gives the whole disc.
  EXPECT_EQ(sweepWindowBox(disc, SweepBox{10, 9, 0, 1}), disc);
  EXPECT_EQ(sweepWindowBox(disc, std::nullopt), disc);
  EXPECT_EQ(sweepWindowBox(disc, SweepBox{9, 10, 0, 1}), disc);  // no frame
  // A view inside the disc gives the view grown by a quarter on every side.
  const SweepBox view{41.2, 40.8, -88.4, -87.6};
  const SweepBox win = sweepWindowBox(disc, view);
  EXPECT_DOUBLE_EQ(win.west, -88.6);
  EXPECT_DOUBLE_EQ(win.east, -87.4);
  const double yN = mercatorY(41.2), yS = mercatorY(40.8);
  EXPECT_NEAR(win.north, latFromMercatorY(yN + (yN - yS) / 4), 1e-12);
  EXPECT_NEAR(win.south, latFromMercatorY(yS - (yN - yS) / 4), 1e-12);
  // An edge taken from the disc keeps the disc's exact latitude.
  const SweepBox tall = sweepWindowBox(disc, SweepBox{60, 41, -88.1, -87.9});
  EXPECT_EQ(tall.north, disc.north);
}

TEST(Rasterise, DiscOfTheWholeSweep) {
  RadarSweep s = synthSweep("REF", 400, [](int b, int g) {
    return g < 10 ? 0 : g < 20 ? 1 : 66 + 2 * (b % 60);
  });
  const auto r = rasteriseSweep(s, false, std::nullopt, std::nullopt, {}, 256, std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->holdsCodes);
  EXPECT_EQ(r->pixels->size(), std::size_t(r->width) * r->height * 4);
  EXPECT_NEAR(double(r->width) * r->height, 65536, 600);
  EXPECT_EQ(r->moment, "REF");
  EXPECT_EQ(r->site, "KTST");
  EXPECT_EQ(r->lat, 41.0);
  EXPECT_FALSE(r->beam);
  EXPECT_THROW(r->codes(), std::logic_error);
  // Corners lie beyond the last gate; near the radar the codes are 0 and 1.
  EXPECT_EQ(r->wordAt(0, 0), 0u);
  EXPECT_EQ(r->wordAt(r->height - 1, r->width - 1), 0u);
  const Pixel centre = pixelAt(*r, 41.0, -88.0);
  EXPECT_EQ(r->wordAt(centre.row, centre.col), 0u);
  // Values below 5 dBZ have no colour: bins 0..5 of each 60 (codes 66..76 exclusive).
  const auto [lat, lon] = destination(41.0, -88.0, 1.25, 80000);  // bin 2, 0 dBZ
  const Pixel p = pixelAt(*r, lat, lon);
  EXPECT_EQ(r->wordAt(p.row, p.col), 0u);
  const auto [lat2, lon2] =
      destination(41.0, -88.0, 90.25, 80000);  // bin 180 -> code 66, also none
  EXPECT_EQ(r->wordAt(pixelAt(*r, lat2, lon2).row, pixelAt(*r, lat2, lon2).col), 0u);
  // Bins 50 to 59 of each 60 are 50 to 59 dBZ; codes vary by bin only, so the pixel
  // shows the code of the bin under its centre.
  const auto [lat3, lon3] = destination(41.0, -88.0, 27.25, 80000);
  const Pixel p3 = pixelAt(*r, lat3, lon3);
  const auto under = gateAtPoint(s, p3.lat, p3.lon);
  ASSERT_TRUE(under);
  const int code = 66 + 2 * (under->bin % 60);
  EXPECT_GE(code, 166);
  EXPECT_EQ(r->wordAt(p3.row, p3.col),
            MomentPalette::forMoment("REF")->lookupFor(s)[std::size_t(code)]);

  // The disc's eastern half is mirrored from its western: a box moved east by a
  // centimetre, worked out column by column, draws the same but for edge pixels.
  SweepBox nudged = r->box();
  nudged.west += 1e-7;
  nudged.east += 1e-7;
  const auto direct = rasteriseSweep(s, false, nudged, std::nullopt, {}, 256, std::nullopt);
  ASSERT_TRUE(direct);
  ASSERT_EQ(direct->width, r->width);
  ASSERT_EQ(direct->height, r->height);
  int differ = 0, drawn = 0;
  for (int i = 0; i < r->height; ++i)
    for (int j = 0; j < r->width; ++j) {
      differ += r->wordAt(i, j) != direct->wordAt(i, j);
      drawn += r->wordAt(i, j) != 0;
    }
  EXPECT_GT(drawn, 10000);
  EXPECT_LE(differ, 8);

  const auto codes = rasteriseSweep(s, true, std::nullopt, std::nullopt, {}, 256, std::nullopt);
  ASSERT_TRUE(codes && codes->beam);
  EXPECT_EQ(codes->box(), r->box());
  EXPECT_EQ(codes->codes()[std::size_t(p3.row) * codes->width + std::size_t(p3.col)], code);
}

TEST(Rasterise, EmptyBinsCostNothingAndDrawAsBinsWithoutData) {
  // A few radials in a sweep: bins that hold no code are skipped outright. Each frame
  // must draw exactly as the same sweep with a filler in those bins that draws nothing
  // either: code 1 (no data), or a reflectivity without a colour where no declutter
  // removes it first, so that the bins count as drawn and take the full path. The
  // frames: the footprint near the radar (several bins a pixel) and far, with the
  // declutter, its masks and the despeckle; the interpolation; the nearest gate.
  auto sparse = [](int b, int g) {
    const bool held = (b >= 100 && b < 104) || b == 0 || b == 719 || (b >= 400 && b < 460);
    return held ? 2 + (g * 13 + b * 7) % 240 : 0;
  };
  const RadarSweep rho =
      synthSweep("RHO", 600, [](int b, int g) { return (b + g) % 5 ? 250 : 150; });
  const RadarSweep zdr = synthSweep("ZDR", 600, [](int, int g) { return 100 + g % 120; });
  const MaskSweeps masks{{"RHO", &rho}, {"ZDR", &zdr}};
  Declutter everything = Declutter::defaults();
  everything.despeckle = true;
  struct Case {
    const char* moment;
    int budget;
    std::optional<SweepBox> window;
    std::optional<Declutter> declutter;
    int filler;
  };
  const Case cases[] = {
      {"REF", 96, std::nullopt, std::nullopt, 66},  // 0 dBZ: no colour
      {"REF", 1024, std::nullopt, everything, 1},
      {"REF", 512, boxAround(41.0, -88.0, 0.05), std::nullopt, 1},
      {"VEL", 700, std::nullopt, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    const RadarSweep a = synthSweep(c.moment, 600, sparse);
    const RadarSweep b = synthSweep(c.moment, 600, [&](int bin, int g) {
      const int code = sparse(bin, g);
      return code ? code : c.filler;
    });
    const auto ra = rasteriseSweep(a, false, c.window, c.declutter, masks, c.budget, std::nullopt);
    const auto rb = rasteriseSweep(b, false, c.window, c.declutter, masks, c.budget, std::nullopt);
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(*ra->pixels, *rb->pixels) << c.moment << " " << c.budget;
    EXPECT_GT(std::count_if(ra->pixels->begin(), ra->pixels->end(), [](auto v) { return v; }), 100)
        << c.moment << " " << c.budget;
  }
}

TEST(Rasterise, CoarseReflectivityTakesTheStrongestGateOfItsFootprint) {
  // Gates alternate 10 and 60 dBZ; pixels of about two gates always see a 60.
  auto alternating = [](int, int g) { return g % 2 ? 86 : 186; };
  RadarSweep ref = synthSweep("REF", 1000, alternating);
  RadarSweep sw = synthSweep("SW", 1000, alternating, 8, 2, 66);
  const auto coarse =
      rasteriseSweep(ref, false, std::nullopt, std::nullopt, {}, 1024, std::nullopt);
  const auto nearest =
      rasteriseSweep(sw, false, std::nullopt, std::nullopt, {}, 1024, std::nullopt);
  ASSERT_TRUE(coarse && nearest);
  const std::uint32_t strong = MomentPalette::forMoment("REF")->colorAt(60);
  int strongCount = 0, drawn = 0, swColours = 0;
  std::set<std::uint32_t> swSeen;
  for (int i = 0; i < coarse->height; i += 7)
    for (int j = 0; j < coarse->width; j += 7) {
      const std::uint32_t w = coarse->wordAt(i, j);
      if (w == 0) continue;
      ++drawn;
      strongCount += w == strong;
      if (nearest->wordAt(i, j)) swSeen.insert(nearest->wordAt(i, j));
    }
  swColours = int(swSeen.size());
  EXPECT_GT(drawn, 1000);
  EXPECT_EQ(strongCount, drawn);
  EXPECT_EQ(swColours, 2);  // nearest sampling shows both
}

TEST(Rasterise, FineVelocityInterpolatesExceptAcrossAFold) {
  // Velocity codes rise along the radial: 100, 110, ...; a fold between two bins.
  auto ramp = [](int, int g) { return 100 + (g % 10) * 10; };
  RadarSweep vel = synthSweep("VEL", 200, ramp, 8, 2, 129);
  const auto [lat, lon] = destination(41.0, -88.0, 20, 20000);
  const SweepBox small = boxAround(lat, lon, 0.05);  // about 11 km over 1024 px: 11 m pixels
  vel.constants->nyquist = 25;                       // 50 code steps
  const auto r = rasteriseSweep(vel, true, small, std::nullopt, {}, 1024, std::nullopt);
  ASSERT_TRUE(r);
  std::set<int> values;
  for (int j = 0; j < r->width; j += 3)
    values.insert(r->codes()[std::size_t(r->height / 2) * r->width + j]);
  EXPECT_GT(values.size(), 15u);  // interpolated codes between the steps of 10

  // Neighbouring bins differ by 150 codes, more than the 50 of the Nyquist velocity:
  // nearest gate only.
  vel = synthSweep(
      "VEL", 200, [](int b, int) { return b % 2 ? 250 : 100; }, 8, 2, 129);
  vel.constants->nyquist = 25;
  const auto [flat, flon] = destination(41.0, -88.0, 22.5, 20000);  // the 44/45 boundary
  const SweepBox edge = boxAround(flat, flon, 0.01);
  const auto folded = rasteriseSweep(vel, true, edge, std::nullopt, {}, 512, std::nullopt);
  for (std::uint16_t c : folded->codes()) {
    if (c) {
      EXPECT_TRUE(c == 250 || c == 100) << c;
    }
  }
  vel.constants->nyquist = 0;  // no alias limit: always interpolate
  const auto blended = rasteriseSweep(vel, true, edge, std::nullopt, {}, 512, std::nullopt);
  bool between = false;
  for (std::uint16_t c : blended->codes()) between |= c > 190 && c < 250;
  EXPECT_TRUE(between);
}

TEST(Rasterise, BinsWrapAtNorth) {
  // Bin 719 and bin 0 hold different codes; fine pixels just either side blend them.
  RadarSweep vel = synthSweep(
      "SW", 200, [](int b, int) { return b == 719 ? 100
                                         : b == 0 ? 140
                                                  : 2; }, 8, 2, 0);
  const auto [lat, lon] = destination(41.0, -88.0, 0, 20000);
  const auto r =
      rasteriseSweep(vel, true, boxAround(lat, lon, 0.002), std::nullopt, {}, 256, std::nullopt);
  ASSERT_TRUE(r);
  const auto codes = r->codes();
  const int mid = r->height / 2;
  const int west = codes[std::size_t(mid) * r->width + r->width / 2 - 2];
  const int east = codes[std::size_t(mid) * r->width + r->width / 2 + 1];
  EXPECT_GT(west, 100);
  EXPECT_LT(west, 140);
  EXPECT_GT(east, 100);
  EXPECT_LT(east, 140);
  EXPECT_LT(west, east);
}

// Code rasters of a 3 x 1 box with flat beam profiles of the given height.
SweepRaster codeRaster(std::vector<std::uint16_t> codes, double lat, double lon,
                       std::optional<float> beamHeight, float beamWidth = 500) {
  SweepRaster r;
  r.width = int(codes.size());
  r.height = 1;
  r.north = 41.01;
  r.south = 40.99;
  r.west = -88.1;
  r.east = -87.9;
  r.moment = "REF";
  r.scale = 2;
  r.offset = 66;
  r.bits = 8;
  r.lat = lat;
  r.lon = lon;
  r.holdsCodes = true;
  r.pixels = std::make_shared<std::vector<std::uint8_t>>(codes.size() * 2);
  std::memcpy(r.pixels->data(), codes.data(), codes.size() * 2);
  if (beamHeight) {
    BeamProfile b;
    b.heights.assign(1024, *beamHeight);
    b.widths.assign(1024, beamWidth);
    b.density = 1e-12;
    r.beam = b;
  }
  return r;
}

TEST(Composite, OneRasterAndGeometryFilter) {
  RasterBytes buffer;
  SweepRaster a = codeRaster({0, 1, 186}, 41, -88, 1000);
  SweepRaster other = codeRaster({200, 200, 200}, 41, -88, 1000);
  other.west = -88.2;
  const auto out = combineSweepRasters({a, other}, buffer, SweepCombine::strongest);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->wordAt(0, 0), 0u);
  EXPECT_EQ(out->wordAt(0, 1), 0u);
  EXPECT_EQ(out->wordAt(0, 2), MomentPalette::forMoment("REF")->colorAt(60));
  EXPECT_EQ(out->pixels, buffer);  // shares the caller's buffer
  EXPECT_EQ(out->bits, 8);
  EXPECT_EQ(out->scale, 0);
  const auto again = combineSweepRasters({a}, buffer, SweepCombine::nearest);
  EXPECT_EQ(again->pixels.get(), out->pixels.get());  // reused
  EXPECT_FALSE(combineSweepRasters({}, buffer, SweepCombine::nearest));
  SweepRaster colours = a;
  colours.holdsCodes = false;
  EXPECT_FALSE(combineSweepRasters({colours}, buffer, SweepCombine::nearest));
  EXPECT_EQ(toString(SweepCombine::nearest), "SweepCombine.nearest");
}

TEST(Composite, NearestRadarAndTies) {
  RasterBytes buffer;
  // Radars west and east of the box centre, equally far from the middle column.
  SweepRaster w = codeRaster({100, 100, 100}, 41, -88.2, std::nullopt);
  SweepRaster e = codeRaster({150, 150, 1}, 41, -87.8, std::nullopt);
  const auto out = combineSweepRasters({w, e}, buffer, SweepCombine::nearest);
  const auto& T = *MomentPalette::forMoment("REF");
  EXPECT_EQ(out->wordAt(0, 0), T.colorAt(17));  // code 100
  EXPECT_EQ(out->wordAt(0, 1), T.colorAt(17));  // tie: the first raster
  EXPECT_EQ(out->wordAt(0, 2), T.colorAt(17));  // east has no data there
}

TEST(Composite, StrongestPrefersTheLowerBeam) {
  const auto& T = *MomentPalette::forMoment("REF");
  struct Case {
    int low, high;
    float dh;
    int expected;
  } cases[] = {
      {150, 100, 2000, 150},  // the lower beam holds the larger code
      {100, 150, 400, 150},   // within one mean beam width: the stronger
      {100, 150, 750, 125},   // s = 0.5: w = 0.5
      {100, 150, 600, 145},   // s = 0.2: w = 0.896
      {100, 150, 1500, 100},  // beyond two widths: the lower
  };
  for (const Case& c : cases) {
    RasterBytes buffer;
    SweepRaster low = codeRaster({std::uint16_t(c.low)}, 41, -88, 1000);
    SweepRaster high = codeRaster({std::uint16_t(c.high)}, 41, -88, 1000 + c.dh);
    const auto out = combineSweepRasters({high, low}, buffer, SweepCombine::strongest);
    EXPECT_EQ(out->wordAt(0, 0), T.lookup(8, 66, 2)[std::size_t(c.expected)]) << c.dh;
  }
  // Without beams: the larger code.
  RasterBytes buffer;
  const auto out =
      combineSweepRasters({codeRaster({100}, 41, -88, std::nullopt), codeRaster({150}, 41, -88, 1)},
                          buffer, SweepCombine::strongest);
  EXPECT_EQ(out->wordAt(0, 0), T.lookup(8, 66, 2)[150]);
}

TEST(BeamProfile, HeightsAndDensity) {
  const BeamProfile b = BeamProfile::build(220, 0.5, 230000);
  EXPECT_DOUBLE_EQ(b.density, 1024 / (230000.0 * 230000.0));
  EXPECT_NEAR(b.heights[0], 220, 50);
  // At 230 km and 0.5 degree: about 2 km above the antenna on a 4/3 Earth.
  EXPECT_NEAR(b.heights[1023],
              220 + 230000 * std::tan(0.5 * M_PI / 180) + 230000.0 * 230000 / (2 * 8494666.67), 60);
  EXPECT_NEAR(b.widths[1023], 230000 * 0.016144295580947546, 100);
  const BeamProfile none = BeamProfile::build(220, 0.5, 0);
  EXPECT_EQ(none.density, 0);
  EXPECT_EQ(none.heights[5], 0.f);
}

}  // namespace
