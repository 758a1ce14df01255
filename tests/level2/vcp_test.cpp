/*
 * Checks the parsing of volume coverage patterns and the marking of cuts that repeat an earlier
 * angle. Most tests build a message with message5Frame, parse it past its 28-byte lead-in and look
 * at the cuts; one reads a recorded message, and the marking rules are also tried directly on raw
 * cuts. A fault in one cut refuses the whole pattern, so parsing gives a full pattern or nothing.
 * The last test runs a mixed body through decodeBody to see which pattern, radials and elevation
 * numbers survive.
 */
#include "data/level2/vcp.h"

#include <gtest/gtest.h>

#include "l2_test_util.h"

namespace {

// Waveform codes as the messages carry them. Code 5 is valid too, while 0 and 6 are refused.
constexpr int CS = 1, CDW = 2, CDWO = 3, B = 4;

std::optional<VolumeCoveragePattern> parseFrame(const Bytes& frame) {
  return VolumeCoveragePattern::parseAt(frame, 28);
}

// Lists, for each cut in order, the number of the cut it repeats, or nothing for a cut that is no
// repeat.
std::vector<std::optional<int>> supplementalOf(const VolumeCoveragePattern& p) {
  std::vector<std::optional<int>> out;
  for (const VcpCut& c : p.cuts) out.push_back(c.supplementalOf);
  return out;
}

TEST(Vcp, RealPatternWithRepeatedLowCuts) {
  Bytes frame = readFixtureBytes("nexrad/messages/volume_coverage_pattern.bin");
  auto p = parseFrame(frame);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->number, 212);
  ASSERT_EQ(p->cuts.size(), 23u);
  EXPECT_FALSE(p->cuts[0].supplementalOf);
  EXPECT_FALSE(p->cuts[1].supplementalOf);
  // MESO-SAILS: cuts 12 to 17 fly the three lowest angle pairs again.
  std::vector<std::optional<int>> expected(23);
  // Index 11 is cut 12, so cuts 12 to 17 point at cuts 1 to 6 in order.
  for (int k = 0; k < 6; ++k) expected[11 + k] = k + 1;
  EXPECT_EQ(supplementalOf(*p), expected);
  for (const VcpCut& c : p->supplementalCuts()) {
    const VcpCut* base = p->cut(*c.supplementalOf);
    // A repeat need not have exactly its base's angle, so the comparison allows 0.05 degree.
    EXPECT_NEAR(c.elevation, base->elevation, 0.05);
    EXPECT_EQ(c.waveform, base->waveform) << c.toString();
  }
  EXPECT_TRUE(p->cuts[0].dualPol);
  EXPECT_TRUE(p->sameShape(*p));
  EXPECT_EQ(p->toString(), "VCP 212, 23 cuts, 6 supplemental");
}

TEST(Vcp, CutAngles) {
  // Angle codes divide the circle into 65536 steps: 65000 * 360 / 65536 is 357.06, which is read
  // as 357.06 - 360 = -2.94 degrees. High codes thus stand for angles below the horizon.
  auto p = parseFrame(message5Frame(31, {{65000, CS}, {angleCode(69.9), CDW}}));
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->cuts[0].elevation, -2.94, 0.005);
  EXPECT_EQ(p->cuts[0].toString(), "VcpCut(1, -2.94 deg, contiguousSurveillance)");
  // 69.9 degrees passed above, but 75 is out of range, and the good first cut does not save the
  // pattern.
  EXPECT_FALSE(parseFrame(message5Frame(31, {{angleCode(0.5), CS}, {angleCode(75), CS}})));
  EXPECT_FALSE(parseFrame(message5Frame(31, {{angleCode(354), CS}})));  // -6 degrees
}

TEST(Vcp, RejectedPatterns) {
  const Cut5 ok{angleCode(0.5), CS};
  // 32 cuts are the most accepted. The two lists sit on either side of that limit.
  std::vector<Cut5> c32(32, ok), c33(33, ok);
  EXPECT_TRUE(parseFrame(message5Frame(12, c32)));
  EXPECT_FALSE(parseFrame(message5Frame(12, c33)));
  EXPECT_FALSE(parseFrame(message5Frame(12, {})));
  // 32 cuts need 11 + 23 * 32 = 747 halfwords; the size given here is one short.
  EXPECT_FALSE(parseFrame(message5Frame(12, c32, 11 + 23 * 32 - 1)));
  EXPECT_FALSE(parseFrame(message5Frame(12, {ok, {angleCode(1.0), 0}})));
  EXPECT_FALSE(parseFrame(message5Frame(12, {ok, {angleCode(1.0), 6}})));
  Bytes frame = message5Frame(12, {ok, ok});
  // Leaves 21 bytes after the lead-in, one less than the 11 halfwords that come before the cuts.
  // The next case starts past the end of the frame.
  EXPECT_FALSE(VolumeCoveragePattern::parseAt(Bytes(frame.begin(), frame.begin() + 28 + 21), 28));
  EXPECT_FALSE(VolumeCoveragePattern::parseAt(frame, frame.size() + 5));
}

TEST(Vcp, RunsSplitAtFiveHundredthsOfADegree) {
  // Codes 9 apart (0.049 degree) share a run, 10 apart (0.055) do not; a run
  // that returns to an earlier angle repeats it.
  auto near =
      parseFrame(message5Frame(1, {{100, CS}, {109, CDW}, {400, CS}, {100, CS}, {109, CDW}}));
  ASSERT_TRUE(near);
  EXPECT_EQ(supplementalOf(*near), (std::vector<std::optional<int>>{{}, {}, {}, 1, 2}));
  // Code 110 is a run of its own here, so its return points at cut 2 and not at cut 1, although
  // both lie close together.
  auto apart = parseFrame(message5Frame(1, {{100, CS}, {110, CDW}, {400, CS}, {110, CDW}}));
  ASSERT_TRUE(apart);
  EXPECT_EQ(supplementalOf(*apart), (std::vector<std::optional<int>>{{}, {}, {}, 2}));
}

TEST(Vcp, MarkSupplementalByWaveformThenPosition) {
  // Numbers the cuts from 1 and takes waveform codes, which must be valid because the conversion
  // result is dereferenced unchecked.
  auto raw = [](std::vector<std::pair<double, int>> cuts) {
    std::vector<RawCut> out;
    for (std::size_t i = 0; i < cuts.size(); ++i)
      out.push_back({int(i) + 1, cuts[i].first, *vcpWaveformFromCode(cuts[i].second), false});
    return out;
  };
  // Cuts 7 and 8 return to 0.5 degree; a third return points at 1 and 2 too.
  auto marked = VolumeCoveragePattern::markSupplemental(raw({{0.5, CS},
                                                             {0.5, CDW},
                                                             {0.9, CS},
                                                             {1.3, B},
                                                             {1.8, B},
                                                             {2.4, B},
                                                             {0.5, CS},
                                                             {0.5, CDW},
                                                             {3.1, B},
                                                             {0.5, CS},
                                                             {0.5, CDW}}));
  std::vector<std::optional<int>> got;
  for (const auto& c : marked) got.push_back(c.supplementalOf);
  EXPECT_EQ(got, (std::vector<std::optional<int>>{{}, {}, {}, {}, {}, {}, 1, 2, {}, 1, 2}));

  // A repeat run longer than its base and without matching waveforms: by
  // position, then the base run's last cut.
  marked = VolumeCoveragePattern::markSupplemental(
      raw({{0.5, CS}, {0.5, CDW}, {1.0, B}, {0.5, B}, {0.5, CDWO}, {0.5, CDWO}}));
  got.clear();
  for (const auto& c : marked) got.push_back(c.supplementalOf);
  EXPECT_EQ(got, (std::vector<std::optional<int>>{{}, {}, {}, 1, 2, 2}));
  EXPECT_EQ(marked[4].toString(),
            "VcpCut(5, 0.50 deg, contiguousDopplerWithoutAmbiguityResolution, supplemental of 2)");
}

TEST(Vcp, SameShape) {
  auto p = *parseFrame(message5Frame(35, {{angleCode(0.5), CS}, {angleCode(1.5), CDW}}));
  auto q = p;
  EXPECT_TRUE(p.sameShape(q));
  // Each change is made on a fresh copy, so waveform, angle and pattern number are shown to matter
  // one at a time.
  q.cuts[1].waveform = VcpWaveform::batch;
  EXPECT_FALSE(p.sameShape(q));
  q = p;
  // 0.06 degree is just beyond the 0.05 within which angles count as equal.
  q.cuts[1].elevation += 0.06;
  EXPECT_FALSE(p.sameShape(q));
  q = p;
  q.number = 215;
  EXPECT_FALSE(p.sameShape(q));
  EXPECT_EQ(toString(VcpWaveform::batch), "VcpWaveform.batch");
  EXPECT_FALSE(vcpWaveformFromCode(0));
  EXPECT_EQ(waveformCode(VcpWaveform::staggeredPulsePair), 5);
}

TEST(Vcp, DecodeBodyKeepsFirstUsablePatternAndEveryElevationNumber) {
  // Waveform 9 makes this pattern unusable, so the walk passes over it and keeps 35. The later 215
  // does not replace it.
  Bytes body = message5Frame(12, {{angleCode(0.5), 9}});  // unusable waveform
  appendBytes(body, message5Frame(35, {{angleCode(0.5), CS}}));
  appendBytes(body, message5Frame(215, {{angleCode(0.5), CS}}));
  // VEL is not asked for, so this message yields no radial, but its elevation number 4 is still
  // recorded.
  Radial31 unwanted;
  unwanted.elevationNumber = 4;
  unwanted.blocks = {{"VEL"}};
  appendBytes(body, message31Frame(unwanted));
  Radial31 wanted;
  wanted.elevationNumber = 2;
  wanted.blocks = {{"REF"}};
  appendBytes(body, message31Frame(wanted));
  Bytes frame31 = message31Frame(wanted);
  frame31.resize(frame31.size() - 3);  // incomplete: the walk stops here
  // Overwrites the elevation number of the cut-off message. As 9 is missing from the set below,
  // the incomplete message was not read at all.
  frame31[28 + 22] = 9;
  appendBytes(body, frame31);
  InflatedChunk in{InflatedBytes(body), std::nullopt, true, 1};
  // Moving the chunk hands its bytes to the result. The radials point into them, so they are
  // usable as long as the result keeps those bytes.
  DecodedChunk d = decodeBody(std::move(in), {"REF"});
  ASSERT_TRUE(d.vcp);
  EXPECT_EQ(d.vcp->number, 35);
  EXPECT_EQ(d.elevationNumbers, (std::set<int>{2, 4}));
  ASSERT_EQ(d.radials.size(), 1u);
  EXPECT_EQ(d.radials[0].elevationNumber, 2);
  EXPECT_TRUE(d.ended);
  // The radial views the chunk's own bytes.
  EXPECT_GE(d.radials[0].moments[0].data.data(), d.bytes.data());
  EXPECT_LE(d.radials[0].moments[0].data.data() + d.radials[0].moments[0].data.size(),
            d.bytes.data() + d.bytes.size());
}

}  // namespace
