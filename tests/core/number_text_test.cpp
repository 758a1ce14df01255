/*
 * Fixes the text forms of numbers and the parsers that read them back. Writing is checked by
 * tables for the shortest, fixed and trimmed forms, and the shortest form also by a round trip
 * through ovParseDouble over many bit patterns. Rounding goes by the exact binary value of a
 * double, with true ties going away from zero. The parsers take the whole text or give none.
 */
#include "core/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

TEST(NumberText, ShortestRoundTripWithAndWithoutFraction) {
  struct Case {
    double value;
    const char* shortest;
    const char* withFraction;
  };
  // No exponent is ever written, as 1e21 and 1e-7 show, and negative zero keeps its sign. The
  // second form adds ".0" only to finite values whose text has no point.
  const Case cases[] = {
      {35, "35", "35.0"},
      {-97.5125, "-97.5125", "-97.5125"},
      {0.1, "0.1", "0.1"},
      {0.30000000000000004, "0.30000000000000004", "0.30000000000000004"},
      {-0.0, "-0", "-0.0"},
      {1e21, "1000000000000000000000", "1000000000000000000000.0"},
      {1e-7, "0.0000001", "0.0000001"},
      {123456789012, "123456789012", "123456789012.0"},
      {NAN, "NaN", "NaN"},
      {-INFINITY, "-Infinity", "-Infinity"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ovShortest(c.value), c.shortest) << c.shortest;
    EXPECT_EQ(ovShortestWithFraction(c.value), c.withFraction) << c.shortest;
  }
  // Every double reads back as itself, even the extremes.
  std::mt19937_64 random(7);
  for (int i = 0; i < 2000; ++i) {
    // Random bits reach all magnitudes, which random values from a plain range would not. The
    // fixed seed repeats the same values on each run.
    double v = std::bit_cast<double>(random());
    // NaN does not equal itself, and the parser refuses the text of an infinity.
    if (!std::isfinite(v)) continue;
    ASSERT_EQ(ovParseDouble(ovShortest(v)), v) << ovShortest(v).toStdString();
  }
  EXPECT_EQ(ovParseDouble(ovShortest(std::numeric_limits<double>::denorm_min())),
            std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(ovParseDouble(ovShortest(-std::numeric_limits<double>::max())),
            -std::numeric_limits<double>::max());
}

TEST(NumberText, FixedRoundsHalvesAwayFromZero) {
  struct Case {
    double value;
    int decimals;
    const char* fixed;
    const char* trimmed;
  };
  // 0.125 is exact in binary, so it is a real tie and gives 0.13, where rounding half to even
  // would give 0.12. Trimming removes zeros after the point only: 600.00 becomes 600, not 6.
  const Case cases[] = {
      {-98, 4, "-98.0000", "-98"},
      {35.12345, 4, "35.1234", "35.1234"},  // not a tie: 35.12345 is a little below
      {0.125, 2, "0.13", "0.13"},           // an exact tie
      {-0.125, 2, "-0.13", "-0.13"},
      {2.5, 0, "3", "3"},
      {-2.5, 0, "-3", "-3"},
      {1.005, 2, "1.00", "1"},  // 1.005 is a little below the tie
      {0.25, 2, "0.25", "0.25"},
      {12, 2, "12.00", "12"},
      {0.1, 2, "0.10", "0.1"},
      {600, 2, "600.00", "600"},
      {0.5, 3, "0.500", "0.5"},
      {29.921, 2, "29.92", "29.92"},
      {1e22, 1, "10000000000000000000000.0", "10000000000000000000000"},
      {NAN, 2, "NaN", "NaN"},
      {INFINITY, 2, "Infinity", "Infinity"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ovFixed(c.value, c.decimals), c.fixed) << c.fixed;
    EXPECT_EQ(ovFixedTrimmed(c.value, c.decimals), c.trimmed) << c.fixed;
  }
}

TEST(NumberText, RoundToIntHalvesAwayFromZero) {
  EXPECT_EQ(ovRoundToInt(2.5), 3);
  EXPECT_EQ(ovRoundToInt(-2.5), -3);
  EXPECT_EQ(ovRoundToInt(2.4999), 2);
  EXPECT_EQ(ovRoundToInt(-0.4), 0);
  // The largest double below one half. Adding 0.5 and rounding down would give 1, because the sum
  // itself rounds up to 1.0.
  EXPECT_EQ(ovRoundToInt(0.49999999999999994), 0);
  EXPECT_EQ(ovRoundToInt(NAN), std::nullopt);
  EXPECT_EQ(ovRoundToInt(INFINITY), std::nullopt);
  EXPECT_EQ(ovRoundToInt(1e19), std::nullopt);
  // Exactly the lowest long long, so it is still in range; 1e19 above is past the highest.
  EXPECT_EQ(ovRoundToInt(-9223372036854775808.0), std::numeric_limits<long long>::min());
}

TEST(NumberText, ParsersTakeWholeNumbersOnly) {
  struct Good {
    const char* text;
    double value;
  };
  for (const Good& g :
       {Good{"35", 35}, Good{"-97.5125", -97.5125}, Good{"+1.5", 1.5}, Good{".5", 0.5},
        Good{"5.", 5}, Good{"1e3", 1000}, Good{"-2.5E-2", -0.025}, Good{"0", 0}, Good{"007", 7}}) {
    EXPECT_EQ(ovParseDouble(g.text), g.value) << g.text;
  }
  // Spaces, a decimal comma, hex and digits of other scripts are refused. So are NaN and Infinity,
  // although ovShortest writes them, and 1e400 gives none, not infinity.
  for (const char* bad : {"",      " ",   " 1",       "1 ",  ".",     "-",     "+",    "1..2",
                          "1.2.3", "--1", "+-1",      "1e",  "1e+",   "e5",    "0x10", "1,5",
                          "NaN",   "nan", "Infinity", "inf", "1e400", "12abc", "١٢",   "1_000"}) {
    EXPECT_EQ(ovParseDouble(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(ovParseDouble(QString("42.25")), 42.25);

  EXPECT_EQ(ovParseInt("42"), 42);
  EXPECT_EQ(ovParseInt("-42"), -42);
  EXPECT_EQ(ovParseInt("+42"), 42);
  EXPECT_EQ(ovParseInt("9223372036854775807"), std::numeric_limits<long long>::max());
  // Its magnitude is one more than the maximum, so reading the digits as a positive number first
  // would overflow.
  EXPECT_EQ(ovParseInt("-9223372036854775808"), std::numeric_limits<long long>::min());
  // 9223372036854775808 is one past the maximum and must give none, not wrap around.
  for (const char* bad : {"", "-", "+", "+-1", "-+1", "--1", "1.0", "1e3", " 1", "1 ",
                          "9223372036854775808", "0x1F", "abc"}) {
    EXPECT_EQ(ovParseInt(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(ovParseInt(QString("-7")), -7);
}
