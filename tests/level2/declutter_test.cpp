#include "data/level2/declutter.h"

#include <gtest/gtest.h>

#include "render_test_util.h"

namespace {

TEST(Declutter, TextFormsAndMasks) {
  const Declutter d = Declutter::defaults();
  EXPECT_EQ(d.toString(),
            "Declutter(cc>=0.9, zdr<=4.0, sd(phi)<=-, dbz>=10.0, keep>=35.0, despeckle: false)");
  EXPECT_EQ(d.maskMoments(), (std::vector<std::string>{"RHO", "ZDR"}));
  Declutter keepOnly;
  keepOnly.keep = 20;
  EXPECT_TRUE(keepOnly.isOff());
  EXPECT_EQ(keepOnly.toString(), "Declutter.off");
  Declutter speckle;
  speckle.despeckle = true;
  EXPECT_FALSE(speckle.isOff());
  EXPECT_NE(std::hash<Declutter>{}(d), std::hash<Declutter>{}(keepOnly));
}

TEST(Declutter, EncodedForm) {
  const Declutter d = Declutter::defaults();
  EXPECT_EQ(d.encode().dump(), "[0.9,10.0,35.0,false,4.0,null]");
  EXPECT_EQ(Declutter::decode(d.encode()), d);
  const auto five = Declutter::decode(nlohmann::json::parse("[0.8, null, 30, true, 3]"));
  ASSERT_TRUE(five);
  EXPECT_FALSE(five->sdPhi);
  EXPECT_EQ(five->zdr, 3.0);
  EXPECT_FALSE(five->dbz);
  EXPECT_FALSE(Declutter::decode(nlohmann::json::object()));
  EXPECT_FALSE(Declutter::decode(nullptr));
  EXPECT_THROW(Declutter::decode(nlohmann::json::parse(R"(["x", null, 30, true])")),
               DeclutterTypeError);
  EXPECT_THROW(Declutter::decode(nlohmann::json::parse("[0.9, null, 30, 1]")), DeclutterTypeError);
}

// Reflectivity codes (scale 2, offset 66): 40 dBZ = 146, 20 dBZ = 106, 8 dBZ = 82.
// RHO codes (scale 100, offset 0): 0.5 = 50. ZDR (scale 10, offset 100): 6 dB = 160.
struct Masks {
  RadarSweep rho = synthSweep(
      "RHO", 100, [](int, int g) { return g < 50   ? 50
                                          : g < 60 ? 1
                                                   : 99; }, 8, 100, 0);
  RadarSweep zdr = synthSweep(
      "ZDR", 100, [](int, int g) { return g == 70 ? 160 : 110; }, 8, 10, 100);
  MaskSweeps all() const { return {{"RHO", &rho}, {"ZDR", &zdr}}; }
};

TEST(GateFilter, ReflectivityTests) {
  Masks m;
  RadarSweep ref = synthSweep("REF", 100, [](int b, int) {
    return b == 0 ? 146 : b == 1 ? 106 : b == 2 ? 82 : 1;
  });
  const GateLookup lookup = GateLookup::build(ref);
  const GateFilter f(ref, lookup, Declutter::defaults(), m.all());
  EXPECT_EQ(f.codeAt(0, 10), 146);  // 40 dBZ stays where RHO is 0.5
  EXPECT_EQ(f.codeAt(1, 10), -1);   // 20 dBZ with RHO 0.5 goes
  EXPECT_EQ(f.codeAt(1, 55), 106);  // RHO gate range folded: stays
  EXPECT_EQ(f.codeAt(1, 80), 106);  // RHO 0.99
  EXPECT_EQ(f.codeAt(1, 70), -1);   // ZDR 6 dB
  EXPECT_EQ(f.codeAt(3, 80), -1);   // range folded
  const GateFilter bare(ref, lookup, Declutter::defaults(), {});
  EXPECT_EQ(bare.codeAt(2, 80), -1);  // 8 dBZ without any mask
  EXPECT_EQ(bare.codeAt(1, 10), 106);
  const GateFilter off(ref, lookup, std::nullopt, m.all());
  EXPECT_FALSE(off.active());
  EXPECT_EQ(off.codeAt(2, 10), 82);

  // A whole bin at once says what codeAt says, gate by gate (0 for none).
  std::vector<std::uint16_t> row(std::size_t(ref.gates));
  for (const GateFilter* filter : {&f, &bare, &off})
    for (int bin : {0, 1, 2, 3}) {
      filter->binCodes(bin, row.data());
      for (int g = 0; g < ref.gates; ++g)
        ASSERT_EQ(row[std::size_t(g)], std::max(filter->codeAt(bin, g), 0)) << bin << " " << g;
    }
}

TEST(GateFilter, VelocityAndMaskElevation) {
  Masks m;
  RadarSweep vel = synthSweep(
      "VEL", 100, [](int, int) { return 250; }, 8, 2, 129, 2, 0.5);
  const GateLookup lookup = GateLookup::build(vel);
  // RHO mask of another cut 0.08 degree above: used.
  m.rho.cut = 3;
  m.rho.elevation = 0.58;
  EXPECT_EQ(GateFilter(vel, lookup, Declutter::defaults(), m.all()).codeAt(0, 10), -1);
  m.rho.elevation = 0.62;  // 0.12 away: not used
  EXPECT_EQ(GateFilter(vel, lookup, Declutter::defaults(), m.all()).codeAt(0, 10), 250);
  m.rho.cut = 2;  // same cut number: used whatever the elevation
  EXPECT_EQ(GateFilter(vel, lookup, Declutter::defaults(), m.all()).codeAt(0, 10), -1);
}

TEST(GateFilter, MasksOfAnotherGateSpacingLineUpByRange) {
  // RHO gates of 500 m: drawn gate 30 (9.5 km) lies in RHO gate about 15.
  RadarSweep rho("KTST", "RHO", 1, 50, 2000, 500, 8, 100, 0);
  rho.elevation = 0.5;
  for (int b = 0; b < kSweepBins; ++b)
    for (int g = 0; g < 50; ++g)
      rho.codes[std::size_t(b) * 50 + std::size_t(g)] = g == 15 ? 50 : 99;
  RadarSweep ref = synthSweep("REF", 100, [](int, int) { return 106; });
  const GateLookup lookup = GateLookup::build(ref);
  const GateFilter f(ref, lookup, Declutter::defaults(), {{"RHO", &rho}});
  EXPECT_EQ(f.codeAt(0, 30), -1);
  EXPECT_EQ(f.codeAt(0, 20), 106);
}

TEST(PhaseTexture, WindowAndWrap) {
  // Scale 1, offset 200: code = phase + 200.
  auto phi = [](std::function<int(int)> gate) {
    return synthSweep(
        "PHI", 40, [gate](int, int g) { return gate(g); }, 16, 1, 200);
  };
  // Phases of 179 and -179 alternate: they differ by 2 degrees, not 358.
  const RadarSweep wrap = phi([](int g) { return g % 2 ? 379 : 21; });
  for (std::uint8_t k : phaseTextureMask(wrap, 5)) ASSERT_EQ(k, 1);
  // Noisy phases are removed where a window holds 4 or more.
  const RadarSweep noisy = phi([](int g) { return g % 2 ? 200 + 60 : 200 - 60; });
  EXPECT_EQ(phaseTextureMask(noisy, 10)[5], 0);
  // Only 3 gates with a phase in reach: never removed.
  const RadarSweep sparse = phi([](int g) { return g < 3 ? (g % 2 ? 260 : 140) : 0; });
  const auto mask = phaseTextureMask(sparse, 10);
  EXPECT_EQ(mask[0], 1);
  EXPECT_EQ(mask[1], 1);
  EXPECT_EQ(mask[2], 1);
}

TEST(Despeckle, LonePixelsAndPairsGoBordersStay) {
  // 6 x 5: a lone pixel, a touching pair, a block of three, and a border pixel.
  std::vector<std::uint32_t> w = {
      9, 0, 0, 0, 0, 0,  //
      0, 7, 0, 5, 5, 0,  //
      0, 0, 0, 0, 0, 0,  //
      0, 3, 3, 0, 0, 0,  //
      0, 3, 0, 0, 0, 0,  //
  };
  despeckleTexture(w.data(), 6, 5);
  EXPECT_EQ(w[0], 9u);  // border
  EXPECT_EQ(w[7], 0u);  // lone
  EXPECT_EQ(w[9], 0u);  // pair
  EXPECT_EQ(w[10], 0u);
  EXPECT_EQ(w[19], 3u);  // three touching: each has two neighbours
  EXPECT_EQ(w[20], 3u);
  EXPECT_EQ(w[25], 3u);  // border row
}

}  // namespace
