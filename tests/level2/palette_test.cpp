/*
 * Checks MomentPalette from a moment's name down to its colours. A palette colours one physical
 * value with colorAt, and its lookup tables give those colours indexed by raw gate code instead. A
 * word of 0 stands for no colour in both, which is why the tests compare whole words as well as
 * red, green and blue.
 */
#include "data/level2/palette.h"

#include <gtest/gtest.h>

#include <tuple>

#include "render_test_util.h"

namespace {

// Red sits in the low byte; the alpha in the top byte is dropped and needs a check of its own.
std::tuple<int, int, int> rgb(std::uint32_t w) {
  return {int(w & 0xFF), int((w >> 8) & 0xFF), int((w >> 16) & 0xFF)};
}

TEST(MomentPalette, OnlyTheFiveDrawableMoments) {
  for (const char* m : {"REF", "VEL", "SW", "ZDR", "RHO"}) {
    ASSERT_NE(MomentPalette::forMoment(m), nullptr) << m;
    EXPECT_EQ(MomentPalette::forMoment(m)->name, m);
  }
  for (const char* m : {"PHI", "CFP", "ref", ""})
    EXPECT_EQ(MomentPalette::forMoment(m), nullptr) << m;
  EXPECT_EQ(MomentPalette::forMoment("REF")->unit, "dBZ");
  EXPECT_EQ(MomentPalette::forMoment("RHO")->unit, "");
}

TEST(MomentPalette, ColoursOfTheRamps) {
  struct Case {
    const char* moment;
    double value;
    std::tuple<int, int, int> colour;
  } cases[] = {
      {"REF", 5, {4, 233, 231}},   {"REF", 80, {253, 253, 253}}, {"REF", 50, {253, 0, 0}},
      {"VEL", -60, {0, 255, 255}}, {"ZDR", 0.25, {24, 96, 24}},  {"RHO", 0.99, {243, 169, 169}},
      {"SW", 15, {253, 253, 253}}, {"REF", 7.5, {3, 196, 238}},
  };
  for (const Case& c : cases) {
    const std::uint32_t w = MomentPalette::forMoment(c.moment)->colorAt(c.value);
    EXPECT_EQ(rgb(w), c.colour) << c.moment << " " << c.value;
    EXPECT_EQ(w >> 24, 0xFFu);
  }
  EXPECT_EQ(MomentPalette::forMoment("REF")->colorAt(std::nan("")), 0u);
  // Bytes in memory read red, green, blue, alpha.
  const std::uint32_t w = level2Color(1, 2, 3);
  // Red comes first in memory only where the low byte is stored first, on little-endian machines.
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&w)[0], 1);
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&w)[3], 255);
}

TEST(MomentPalette, TablesOfAnEightBitReflectivitySweep) {
  const MomentPalette& ref = *MomentPalette::forMoment("REF");
  RadarSweep s = synthSweep("REF", 4, [](int, int) { return 0; });  // scale 2, offset 66
  const auto colours = ref.lookupFor(s);
  const auto codes = ref.codeLookupFor(s);
  ASSERT_EQ(colours.size(), 256u);
  ASSERT_EQ(codes.size(), 256u);
  for (int c = 0; c < 76; ++c) {
    EXPECT_EQ(colours[std::size_t(c)], 0u) << c;  // 4.5 dBZ and below have no colour
    EXPECT_EQ(codes[std::size_t(c)], 0u) << c;
  }
  // Code 76 is (76 - 66) / 2 = 5 dBZ, the first code with a colour.
  EXPECT_EQ(rgb(colours[76]), std::make_tuple(4, 233, 231));
  EXPECT_EQ(codes[76], 76u);
  EXPECT_EQ(codes[255], 255u);
  // With a scale of 0 no code has a value: the table keeps its full size but stays blank.
  EXPECT_EQ(ref.lookup(8, 66, 0), std::vector<std::uint32_t>(256, 0u));
}

TEST(MomentPalette, EveryVelocityCodeHasAColour) {
  // The arguments are word size, offset and scale. Code 2 is -63.5 and code 65535 is 32703, so
  // values far past the ramp still need a colour.
  const auto t = MomentPalette::forMoment("VEL")->lookup(16, 129, 2);
  ASSERT_EQ(t.size(), 65536u);
  EXPECT_EQ(t[0], 0u);
  EXPECT_EQ(t[1], 0u);
  for (std::size_t c = 2; c < t.size(); ++c) ASSERT_NE(t[c], 0u) << c;
}

}  // namespace
