/*
 * Checks how radials end up in sweeps and how a SweepStore tracks the volume around them. The
 * first tests write straight into a RadarSweep of half-degree bins; the later ones state the
 * wanted keys with want(), feed hand-built chunks to ingest() and read back sweeps, cuts and
 * volume state. The flag passed to ingest() separates live data from a merge, which leaves the
 * current volume and sweep shape alone. The last test runs recorded volumes to check the memory
 * estimate against real sweeps.
 */
#include "data/level2/sweep_store.h"

#include <gtest/gtest.h>

#include "data/level2/archive2.h"
#include "data/level2/decode_worker.h"
#include "data/level2/page_memory.h"
#include "l2_test_util.h"
#include "store_test_util.h"

namespace {

using std::chrono::seconds;
using W = VcpWaveform;

// A bin counts as filled when it has a time; its codes may be zero either way.
std::vector<int> filledBins(const RadarSweep& s) {
  std::vector<int> out;
  for (int b = 0; b < kSweepBins; ++b)
    if (s.times[b]) out.push_back(b);
  return out;
}

// The geometry and scaling equal makeRadial's defaults, so a default radial fits this sweep
// without any mismatch.
RadarSweep freshSweep(int gates = 8) {
  return RadarSweep("KTST", "REF", 1, gates, 2000, 250, 8, 2, 66);
}

TEST(RadarSweep, BinsCoveredByARadial) {
  struct Case {
    double azimuth, spacing;
    std::vector<int> bins;
  };
  // Bins are half a degree wide. A one-degree radial takes both halves of its whole degree, so
  // 359.6 gives 718 and 719. A half-degree radial takes the bin below twice its azimuth: 10.7
  // gives 21.4, so bin 21. Angles outside 0 to 360 wrap first: -0.2 becomes 359.8, bin 719, and
  // 720.25 becomes 0.25, bin 0. An empty list marks angles too large for an exact bin to be
  // expected.
  const std::vector<Case> cases = {
      {359.6, 1.0, {718, 719}}, {359.9, 0.5, {719}}, {-0.2, 0.5, {719}}, {0.0, 1.0, {0, 1}},
      {10.3, 1.0, {20, 21}},    {10.3, 0.5, {20}},   {10.7, 0.5, {21}},  {720.25, 0.5, {0}},
      {1e30, 1.0, {}},          {-1e30, 0.5, {}},
  };
  for (const Case& c : cases) {
    RadarSweep s = freshSweep();
    EXPECT_TRUE(s.write(makeRadial({1, 0.5, c.azimuth, c.spacing}), makeRadial({}).moments[0]));
    if (c.bins.empty()) {
      // Absurd angles still land in one valid bin (or two), never outside.
      EXPECT_GE(s.filled, 1) << c.azimuth;
      continue;
    }
    EXPECT_EQ(filledBins(s), c.bins) << c.azimuth;
    EXPECT_EQ(s.filled, int(c.bins.size()));
  }
}

TEST(RadarSweep, NewerBinsWinAndFilledCountsOnce) {
  RadarSweep s = freshSweep();
  Radial first = makeRadial({1, 0.5, 30, 0.5, 100});
  ASSERT_TRUE(s.write(first, first.moments[0]));
  // Azimuth 30 at half a degree per bin is bin 60, and a row holds 8 gates of one byte. The last
  // gate of the row is therefore 0x11 + 7 = 0x18.
  const std::size_t slot = 60 * 8;
  EXPECT_EQ(s.codes[slot], 0x11);
  EXPECT_EQ(s.codes[slot + 7], 0x18);
  EXPECT_EQ(s.elevation, 0.5);
  EXPECT_EQ(s.constants->siteHeight, 200);

  Radial older = makeRadial({1, 0.7, 30, 0.5, 50});
  // 50 s is older than the 100 s already in bin 60, so the write is refused whole: the sweep's
  // elevation stays 0.5 too, not 0.7.
  EXPECT_FALSE(s.write(older, older.moments[0]));
  EXPECT_EQ(s.elevation, 0.5);

  // An equal time is not older, so this radial replaces the row. Bin 60 was filled already, which
  // is why the count stays at 1.
  Radial same = makeRadial({1, 0.6, 30, 0.5, 100, {"REF"}, 4});  // shorter block
  EXPECT_TRUE(s.write(same, same.moments[0]));
  EXPECT_EQ(s.filled, 1);
  EXPECT_EQ(s.elevation, 0.6);
  EXPECT_EQ(s.codes[slot + 3], 0x14);
  EXPECT_EQ(s.codes[slot + 4], 0);  // gates the block lacks are cleared
  EXPECT_EQ(s.newest(), at(100));
}

TEST(RadarSweep, ExpireClearsOldBins) {
  RadarSweep s = freshSweep();
  // The three radials land in bins 0, 20 and 40, with times 100 s apart.
  for (auto [az, t] : {std::pair{0.0, 0}, {10.0, 100}, {20.0, 200}}) {
    Radial r = makeRadial({1, 0.5, az, 0.5, t});
    s.write(r, r.moments[0]);
  }
  // The cutoff is 200 - 100 = 100 s and is inclusive, so the radial at exactly 100 s goes along
  // with the one at 0 s. Expiry clears the codes as well as the times.
  EXPECT_EQ(s.expire(seconds(100), at(200)), 2);  // bins at or before 100 s
  EXPECT_EQ(s.filled, 1);
  EXPECT_EQ(s.codes[0], 0);
  EXPECT_FALSE(s.times[20]);
  EXPECT_TRUE(s.times[40]);
}

TEST(SweepStore, SupplementalCutFoldsIntoItsBaseUnlessWantedItself) {
  // Cut 3 returns to the angle and waveform of cut 1, which makes it supplemental to cut 1.
  const auto vcp = pattern(12, {{0.5, W::contiguousSurveillance},
                                {1.5, W::contiguousDopplerWithoutAmbiguityResolution},
                                {0.5, W::contiguousSurveillance}});
  ASSERT_EQ(vcp.cuts[2].supplementalOf, 1);
  SweepStore store("KTST");
  store.want({{1, "REF"}});
  // Cut 3 itself is not wanted, so its radial goes into the sweep of its base, and the written
  // keys name cut 1.
  auto written = store.ingest(chunkOf({makeRadial({3, 0.5, 40, 0.5})}, vcp), false, std::nullopt);
  EXPECT_EQ(written, (SweepKeys{{1, "REF"}}));
  EXPECT_EQ(store[(SweepKey{1, "REF"})]->filled, 1);
  EXPECT_EQ(store.seenCuts().front().first, 3);  // recorded under its own number

  store.want({{1, "REF"}, {3, "REF"}});
  // No pattern comes with this chunk; the store still holds the earlier one. Now that cut 3 is
  // wanted in its own right, its radial goes there and cut 1 keeps its single bin.
  written = store.ingest(chunkOf({makeRadial({3, 0.5, 50, 0.5})}), false, std::nullopt);
  EXPECT_EQ(written, (SweepKeys{{3, "REF"}}));
  EXPECT_EQ(store[(SweepKey{1, "REF"})]->filled, 1);
}

TEST(SweepStore, LiveRadialOffThePatternForgetsItMergeKeepsIt) {
  const auto vcp = uniformPattern(35, 4);  // cut 3 at 2.5 degrees
  for (bool merge : {false, true}) {
    SweepStore store("KTST");
    store.want(keysFor({3}, {"REF"}));
    store.ingest(chunkOf({}, vcp), false, std::nullopt);
    // The radial reports 3.1 degrees where the pattern puts cut 3 at 2.5. Live data this far off
    // drops the pattern, while a merge leaves it. The sweep is written in both cases.
    store.ingest(chunkOf({makeRadial({3, 3.1})}), merge, std::nullopt);
    EXPECT_EQ(store.vcp().has_value(), merge);
    EXPECT_TRUE(store[(SweepKey{3, "REF"})]);
  }
}

TEST(SweepStore, NewVolumeKeepsSweepsOfCutsSeenLastVolume) {
  const auto vcp = uniformPattern(35, 3);
  SweepStore store("KTST");
  store.want(keysFor({1, 2, 3}, {"REF"}));
  store.ingest(chunkOf({makeRadial({1, 0.5}), makeRadial({2, 1.5})}, vcp, header("001", 0)), false,
               std::nullopt);
  // Header 002 opens a new volume. Cut 2 has no radial in it yet, but its sweep from 001 stays
  // because 001 had seen that cut. Cut 3 never had data, so it is no tilt.
  store.ingest(chunkOf({makeRadial({1, 0.5, 0, 1, 400})}, vcp, header("002", 300)), false,
               std::nullopt);
  EXPECT_EQ(store.tilts(), (std::vector<int>{1, 2}));
  EXPECT_EQ(store.volumeId(), "002");
  EXPECT_EQ(store.previousCuts().size(), 2u);

  // Volume 003 with the same pattern: cut 2 was not seen in 002, so it goes.
  store.ingest(chunkOf({}, vcp, header("003", 600)), false, std::nullopt);
  EXPECT_EQ(store.tilts(), (std::vector<int>{1}));

  // A differently shaped pattern drops everything.
  store.ingest(chunkOf({makeRadial({1, 0.5, 0, 1, 700})}), false, std::nullopt);
  store.ingest(chunkOf({}, uniformPattern(212, 5), header("004", 900)), false, std::nullopt);
  EXPECT_TRUE(store.tilts().empty());
  EXPECT_TRUE(store.previousCuts().empty());
  EXPECT_EQ(store.vcp()->number, 212);
}

TEST(SweepStore, BackfilledOlderVolumeChangesNothingOfTheVolume) {
  SweepStore store("KTST");
  store.want(keysFor({1}, {"REF"}));
  store.ingest(chunkOf({makeRadial({1, 0.5})}, uniformPattern(35, 3), header("010", 1000)), false,
               std::nullopt);
  // Volume 009 is older and arrives as a merge. Its radial at azimuth 5 adds bins 10 and 11 to
  // bins 0 and 1, giving 4 filled, and it raises the radial count to 2, but the volume id and time
  // stay those of 010.
  store.ingest(chunkOf({makeRadial({1, 0.5, 5})}, uniformPattern(35, 3), header("009", 500)), true,
               std::nullopt);
  EXPECT_EQ(store.volumeId(), "010");
  EXPECT_EQ(store.volumeTime(), at(1000));
  EXPECT_EQ(store[(SweepKey{1, "REF"})]->filled, 4);
  EXPECT_EQ(store.seenCuts().front().second.radials, 2);
}

TEST(SweepStore, GeometryChangeReplacesLiveSweepButNotOnMerge) {
  SweepStore store("KTST");
  store.want(keysFor({1}, {"REF"}));
  store.ingest(chunkOf({makeRadial({1, 0.5, 0})}), false, std::nullopt);
  RadialSpec other{1, 0.5, 10};
  other.gates = 16;
  // A 16-gate radial does not fit the 8-gate sweep. As a merge it cannot displace the sweep; the
  // same chunk sent live replaces it.
  store.ingest(chunkOf({makeRadial(other)}), true, std::nullopt);
  EXPECT_EQ(store[(SweepKey{1, "REF"})]->gates, 8);
  store.ingest(chunkOf({makeRadial(other)}), false, std::nullopt);
  EXPECT_EQ(store[(SweepKey{1, "REF"})]->gates, 16);
  // The replacement starts empty: it holds the two bins of the new radial and not the two written
  // before. The bytes held are 720 bins times 16 one-byte gates, so the old buffer no longer
  // counts.
  EXPECT_EQ(store[(SweepKey{1, "REF"})]->filled, 2);
  EXPECT_EQ(store.retainedBytes(), 720u * 16);
}

TEST(SweepStore, AvailableCutsWithoutPatternAreTheSeenOnes) {
  SweepStore store("KTST");
  store.want(keysFor({1, 2, 3}, {"REF"}));
  // Without a pattern the order comes from measured elevation, not from cut numbers. Cut 2
  // averages 0.4 and 0.6 to 0.5 degrees and comes first, then cut 3 at 1.0 and cut 1 at 2.0.
  store.ingest(chunkOf({makeRadial({3, 1.0}), makeRadial({1, 2.0}), makeRadial({2, 0.4}),
                        makeRadial({2, 0.6})}),
               false, std::nullopt);
  auto cuts = store.availableCuts();
  ASSERT_EQ(cuts.size(), 3u);
  EXPECT_EQ(cuts[0].number, 2);
  EXPECT_DOUBLE_EQ(*cuts[0].measuredElevation, 0.5);
  EXPECT_EQ(cuts[1].number, 3);
  EXPECT_EQ(cuts[2].number, 1);
  for (const auto& c : cuts) {
    EXPECT_EQ(c.state, CutState::confirmed);
    EXPECT_FALSE(c.patternElevation);
  }
  EXPECT_EQ(cuts[0].toString(), "RadarCut(2, 0.50 deg, confirmed, {REF})");
}

TEST(SweepStore, AvailableCutStates) {
  // Cut 2 is surveillance only: it carries no velocity.
  const auto vcp = pattern(212, {{0.5, W::contiguousDopplerWithoutAmbiguityResolution},
                                 {0.9, W::contiguousSurveillance},
                                 {1.3, W::contiguousDopplerWithoutAmbiguityResolution},
                                 {1.8, W::contiguousDopplerWithoutAmbiguityResolution}});
  SweepStore store("KTST");
  store.want(keysFor({1, 2, 3, 4}, {"VEL"}));
  // After cut 1 alone, cut 2 already counts as missed, while cut 3, whose waveform does carry
  // velocity, is still awaited. An awaited cut has a pattern elevation but no measured one.
  store.ingest(chunkOf({makeRadial({1, 0.5, 0, 1, 0, {"VEL"}})}, vcp), false, std::nullopt);
  auto cuts = store.availableCuts();
  ASSERT_EQ(cuts.size(), 4u);
  EXPECT_EQ(cuts[0].state, CutState::confirmed);
  EXPECT_EQ(cuts[1].state, CutState::missed);
  EXPECT_EQ(cuts[1].toString(), "RadarCut(2, 0.90 deg, missed, {REF})");
  EXPECT_EQ(cuts[2].state, CutState::awaited);
  EXPECT_FALSE(cuts[2].measuredElevation);
  EXPECT_DOUBLE_EQ(*cuts[2].patternElevation, 1.3);

  // Cut 3 skipped over: below the highest seen cut it is missed.
  store.ingest(chunkOf({makeRadial({4, 1.8, 0, 1, 0, {"VEL"}})}), false, std::nullopt);
  EXPECT_EQ(store.availableCuts()[2].state, CutState::missed);
}

TEST(SweepStore, EndChunkHidesCutsAboveTheFinalOne) {
  const auto vcp = uniformPattern(212, 14, 0.5);
  SweepStore store("KTST");
  store.want(keysFor(range(1, 14), {"REF"}));
  std::vector<Radial> radials;
  // Angles follow the pattern's half-degree steps, so cut 9 is at 4.5 degrees and no radial is far
  // enough off to drop the pattern.
  for (int c = 1; c <= 9; ++c) radials.push_back(makeRadial({c, 0.5 + (c - 1) * 0.5}));
  store.ingest(chunkOf({}, vcp, header("001", 0)), false, std::nullopt);
  // The end flag makes the highest cut seen, 9, the final one. Cuts 10 to 14 of the pattern are
  // then left out of the list rather than shown as awaited.
  store.ingest(chunkOf(radials, std::nullopt, std::nullopt, true), false, std::nullopt);
  EXPECT_EQ(store.finalCut(), 9);
  auto cuts = store.availableCuts();
  ASSERT_EQ(cuts.size(), 9u);
  EXPECT_EQ(cuts.back().number, 9);
}

TEST(SweepStore, WantClearAndExpire) {
  SweepStore store("KTST");
  store.want(keysFor({1, 2}, {"REF", "VEL"}));
  // ZDR is in the radial but not wanted, so it makes no sweep. Cut 2 brings no VEL, so that wanted
  // key stays without one.
  auto written = store.ingest(chunkOf({makeRadial({1, 0.5, 0, 1, 0, {"REF", "VEL", "ZDR"}}),
                                       makeRadial({2, 1.5, 0, 1, 100, {"REF"}})},
                                      uniformPattern(35, 2), header("001", 0)),
                              false, std::nullopt);
  EXPECT_EQ(written, (SweepKeys{{1, "REF"}, {1, "VEL"}, {2, "REF"}}));
  EXPECT_EQ(store.keys(), (std::vector<SweepKey>{{1, "REF"}, {1, "VEL"}, {2, "REF"}}));
  EXPECT_EQ(store.moments(), (MomentNames{"REF", "VEL"}));
  EXPECT_EQ(store.constants()->feedhornHeight, 20);

  // The cutoff is 100 - 50 = 50 s. Cut 1, written at 0 s, loses its bins, but its empty sweep
  // stays in the store.
  store.expire(seconds(50), at(100));
  EXPECT_EQ(store[(SweepKey{1, "REF"})]->filled, 0);
  EXPECT_EQ(store[(SweepKey{2, "REF"})]->filled, 2);

  // Narrowing the wanted set drops held sweeps outside it at once.
  store.want(keysFor({2}, {"REF"}));
  EXPECT_EQ(store.keys(), (std::vector<SweepKey>{{2, "REF"}}));
  // Clearing removes sweeps, pattern and volume but keeps the wanted keys and the radar constants,
  // so ingest can go on without another want().
  store.clear();
  EXPECT_TRUE(store.keys().empty());
  EXPECT_FALSE(store.vcp());
  EXPECT_FALSE(store.volumeId());
  EXPECT_TRUE(store.availableCuts().empty());
  EXPECT_EQ(store.wanted().size(), 1u);
  EXPECT_TRUE(store.constants());
}

TEST(SweepStore, ExpectedMoments) {
  VcpCut cut{1, 0.5, W::contiguousSurveillance, true, {}};
  EXPECT_EQ(momentsExpectedFrom(cut), (MomentNames{"REF", "ZDR", "PHI", "RHO", "CFP"}));
  // The cut is still flagged dual-pol here, yet no dual-pol moments are expected: the waveform
  // decides as well as the flag.
  cut.waveform = W::contiguousDopplerWithAmbiguityResolution;
  EXPECT_EQ(momentsExpectedFrom(cut), (MomentNames{"REF", "VEL", "SW"}));
  cut.dualPol = false;
  cut.waveform = W::batch;
  EXPECT_EQ(momentsExpectedFrom(cut), (MomentNames{"REF", "VEL", "SW"}));
  EXPECT_EQ((SweepKey{3, "VEL"}).toString(), "tilt 3 VEL");
}

SweepKeys everySweep() {
  SweepKeys keys;
  for (int cut = 1; cut <= 20; ++cut)
    for (const char* m : {"REF", "VEL", "SW", "ZDR", "PHI", "RHO", "CFP"}) keys.insert({cut, m});
  return keys;
}

void ingestVolume(const Bytes& volume, SweepStore& store) {
  // When ingesting record by record returns false, the whole chunk is inflated and decoded in one
  // go, limited to the store's moments.
  if (!ingestAsRecordsLand(volume, store, false, nullptr))
    store.ingest(decodeBody(inflateChunk(volume), store.moments()), false, std::nullopt);
}

TEST(SweepStore, AWatchReadiesAtMostWhatItsSweepsCanTake) {
  // The most a sweep of each moment can take bounds every sweep of two real
  // volumes, one with 16-bit words and one from before them.
  for (const char* file : {"KLOT20220317_000842_V06", "KTLX20140101_000624.bin"}) {
    SCOPED_TRACE(file);
    SweepStore store("KLOT");
    store.want(everySweep());
    EXPECT_EQ(store.gateBytesWanted(), kReadyGateBytes);  // a whole volume at most
    ingestVolume(readFixtureBytes(std::string("nexrad/volumes/") + file), store);
    ASSERT_GT(store.sweeps().size(), 10u);
    for (const auto& sweep : store.sweeps()) {
      // A store wanting this one key gives the estimate for a single sweep, which must be no
      // smaller than the codes that sweep really holds. Sweeps below kRegionGateWords are left out
      // of the comparison.
      SweepStore one(store.site());
      one.want({{sweep->cut, sweep->moment}});
      if (sweep->codes.size() >= kRegionGateWords) {
        EXPECT_GE(one.gateBytesWanted(), sweep->codes.size()) << sweep->moment;
      }
    }
  }

  // Sweeps held take nothing more: only the wanted ones still to come count.
  SweepStore store("KLOT");
  // After ingest two of the three keys are held, and cut 30 remains to come. The estimate
  // therefore falls below half but not to zero.
  store.want({{1, "REF"}, {2, "VEL"}, {30, "REF"}});
  const std::size_t before = store.gateBytesWanted();
  ingestVolume(readFixtureBytes("nexrad/volumes/KLOT20220317_000842_V06"), store);
  EXPECT_EQ(store.sweeps().size(), 2u);
  EXPECT_GT(store.gateBytesWanted(), 0u);
  EXPECT_LT(store.gateBytesWanted(), before / 2);

  // A request that comes in stops the readying before its first page; without
  // one, every page those sweeps will take is made resident.
  SweepStore attached("KLOT");
  attached.want(everySweep());
  // The callback is asked whether to go on: false from the start readies 0 bytes, and true lets it
  // run up to the cap.
  EXPECT_EQ(readyWantedGateWords(attached, [] { return false; }), 0u);
  EXPECT_LE(readyWantedGateWords(attached, [] { return true; }), kReadyGateBytes);
  EXPECT_TRUE(claimFreshGatePages(attached.gateBytesWanted()).empty());
}

}  // namespace
