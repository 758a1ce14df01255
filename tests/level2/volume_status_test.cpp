/*
 * Checks how complete a radar volume is judged to be, first on recorded chunks and then on small
 * stores built in memory. Real files pass through Site, which inflates and decodes them, fills a
 * SweepStore and tells a VolumeTracker about chunk numbers; assess then combines both into a
 * VolumeStatus. The made-up cases call assessVolume directly, so the end flag, final chunk and
 * chunk set can be chosen freely. The last tests cover the tracker's own bookkeeping and the
 * encoded form of a status.
 */
#include "data/level2/volume_status.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "l2_test_util.h"
#include "store_test_util.h"

namespace {

using W = VcpWaveform;

const MomentNames kAllMoments{"REF", "VEL", "SW", "ZDR", "PHI", "RHO", "CFP"};

// Asks for all seven moments of cuts 1 to 32, 224 keys, which is more cuts than the 21 of the
// largest pattern fed here. A fixture cut is therefore never left out for not being asked for.
SweepKeys everySweep() {
  SweepKeys keys;
  for (int cut = 1; cut <= 32; ++cut)
    for (const auto& m : kAllMoments) keys.insert({cut, m});
  return keys;
}

// Feeds fixture files through inflate, decode, store and tracker as live
// chunks; a file named like a chunk gives its chunk number.
struct Site {
  SweepStore store;
  VolumeTracker tracker;
  // Counted from the decoded chunks before the store sees them, so these totals check the decoder
  // apart from the store's binning.
  std::map<int, int> radialsPerCut;
  int radials = 0;

  explicit Site(std::string icao) : store(std::move(icao)) { store.want(everySweep()); }

  // The order matters: the tracker is told last, because the volume time and id it is given come
  // from the store and must already reflect this chunk's header.
  void feed(const std::string& relative) {
    DecodedChunk chunk = decodeBody(inflateChunk(readFixtureBytes(relative)), store.moments());
    for (const Radial& r : chunk.radials) ++radialsPerCut[r.elevationNumber];
    radials += int(chunk.radials.size());
    const bool ended = chunk.ended;
    store.ingest(chunk, false, std::nullopt);
    const std::string name = std::filesystem::path(relative).filename().string();
    // A chunk name such as 20260811-225858-018-I has 21 characters with its second dash at index
    // 15, so characters 16 to 18 are the number, here 18. An archive name such as
    // KLOT20220317_000842_V06 has 23, so the tracker hears nothing of it and the grade rests on
    // the store alone.
    if (name.size() == 21 && name[15] == '-')
      tracker.note(ended, std::stoi(name.substr(16, 3)), store.volumeTime(), store.volumeId());
  }
};

// The number is padded to three digits, which keeps the name at the 21 characters feed looks for:
// chunk 7 ends in 007-I. Just 1 and 49 carry the start and end letters, so the helper fits this
// one 49-chunk volume.
std::string tordChunk(int n) {
  char name[64];
  std::snprintf(name, sizeof name, "20260811-225858-%03d-%c", n,
                n == 1    ? 'S'
                : n == 49 ? 'E'
                          : 'I');
  return "nexrad/chunks/TORD_20260811_225858_v185/" + std::string(name);
}

TEST(VolumeStatusReal, TerminalRadarWholeVolume) {
  Site site("TORD");
  for (int n = 1; n <= 49; ++n) site.feed(tordChunk(n));
  VolumeStatus s = site.tracker.assess(site.store, at(0));
  EXPECT_EQ(site.radials, 5760);
  // 16 cuts of 360 radials make up the 5760 counted above.
  for (int cut = 1; cut <= 16; ++cut) EXPECT_EQ(site.radialsPerCut[cut], 360) << cut;
  EXPECT_EQ(s.vcpNumber, 90);
  EXPECT_EQ(s.cutCount, 16);
  EXPECT_EQ(s.completeness, VolumeCompleteness::allCutsFlown);
  EXPECT_EQ(s.describe(), "whole volume, all 16 cuts flown");
  EXPECT_EQ(s.volumeId, "185");
  EXPECT_TRUE(s.ended);
  EXPECT_EQ(s.confirmedCuts, range(1, 16));
  EXPECT_TRUE(s.lostChunks.empty());
  EXPECT_EQ(s.oldestCut, 1);
  EXPECT_LT(*s.oldestAt, *s.newestAt);
  EXPECT_EQ(s.toString(), "VolumeStatus(TORD v185, allCutsFlown, whole volume, all 16 cuts flown)");
  // Bins are half a degree wide, so each of the cut's 360 one-degree radials fills two of them: 2
  // x 360 = 720, a full circle.
  EXPECT_EQ(site.store[(SweepKey{5, "REF"})]->filled, 720);
}

// After the start chunk, 48 chunks share 16 cuts, three each, so cut 6 is chunks 17 to 19. Without
// 18 it keeps about two thirds of its bins, which makes it thin, and the number itself shows up as
// lost. Both findings appear in the text.
TEST(VolumeStatusReal, TerminalRadarWithOneChunkLost) {
  Site site("TORD");
  for (int n = 1; n <= 49; ++n)
    if (n != 18) site.feed(tordChunk(n));  // the middle third of cut 6
  VolumeStatus s = site.tracker.assess(site.store, at(0));
  EXPECT_EQ(s.completeness, VolumeCompleteness::gapped);
  EXPECT_EQ(s.thinCuts, std::vector<int>{6});
  EXPECT_EQ(s.lostChunks, std::vector<int>{18});
  EXPECT_EQ(s.describe(), "incomplete, missing cuts 6, 1 chunks lost");
}

TEST(VolumeStatusReal, SuperResolutionVolumeWithChunksMissing) {
  Site site("KLOT");
  const std::string dir = "nexrad/chunks/KLOT_20210729_123848_v230/";
  for (const char* n : {"20210729-123848-001-S", "20210729-123848-002-I", "20210729-123848-094-E"})
    site.feed(dir + n);
  VolumeStatus s = site.tracker.assess(site.store, at(0));
  EXPECT_EQ(s.vcpNumber, 212);
  EXPECT_EQ(s.cutCount, 21);
  EXPECT_EQ(s.completeness, VolumeCompleteness::gapped);
  // Cut 1 is confirmed although it is far from full, so this list tells which cuts were seen and
  // not which are complete.
  EXPECT_EQ(s.confirmedCuts, (std::vector<int>{1, 21}));
  // Chunks 1, 2 and 94 arrived, which leaves 3 to 93, that is 91 numbers.
  EXPECT_EQ(s.lostChunks.size(), 91u);
  EXPECT_FALSE(s.supplementalCuts.empty());
  // 120 half-degree radials of cut 1: a sixth of its bins.
  EXPECT_EQ(site.store[(SweepKey{1, "REF"})]->filled, 120);
  EXPECT_TRUE(site.store[(SweepKey{1, "ZDR"})]);
  EXPECT_EQ(site.store[(SweepKey{1, "ZDR"})]->wordSize, 16);
}

// No chunk numbers and no end flag reach the tracker here, so the whole-volume grade has to come
// from the cuts in the store.
TEST(VolumeStatusReal, WholeArchiveVolume) {
  Site site("KLOT");
  site.feed("nexrad/volumes/KLOT20220317_000842_V06");
  VolumeStatus s = site.tracker.assess(site.store, at(0));
  EXPECT_EQ(s.vcpNumber, 35);
  EXPECT_EQ(s.cutCount, 12);
  EXPECT_EQ(s.confirmedCuts, range(1, 12));
  EXPECT_EQ(s.completeness, VolumeCompleteness::allCutsFlown);
  // The lower six cuts have half-degree radials and the upper six one-degree radials, hence 720
  // against 360 per circle.
  for (int cut = 1; cut <= 6; ++cut) EXPECT_EQ(site.radialsPerCut[cut], 720) << cut;
  for (int cut = 7; cut <= 12; ++cut) EXPECT_EQ(site.radialsPerCut[cut], 360) << cut;
}

// A store whose pattern has `cuts` cuts, with cuts 1..confirmed flown in full
// (or `bins` bins of the cut `thinCut`).
SweepStore gradedStore(int cuts, int confirmed, int thinCut = 0, int bins = 720) {
  SweepStore store("KTST");
  store.want(keysFor(range(1, cuts), {"REF"}));
  // A chunk without radials brings the pattern and header first, as a start chunk does, so the cut
  // count is known before any sweep arrives.
  store.ingest(chunkOf({}, uniformPattern(35, cuts), header("001", 0)), false, std::nullopt);
  for (int c = 1; c <= confirmed; ++c) {
    const int count = c == thinCut ? bins : 720;
    store.ingest(chunkOf(sweepOf(c, 0.5 + (c - 1), count, 0.5)), false, std::nullopt);
  }
  return store;
}

TEST(VolumeStatus, Grades) {
  const OvInstant now = at(5000);
  // Each case owns its store, and the loop below hands its fields straight to assessVolume without
  // a tracker in between.
  struct Case {
    const char* what;
    SweepStore store;
    bool ended;
    std::set<int> chunks;
    std::optional<int> finalChunk;
    VolumeCompleteness grade;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({"all flown",
                   gradedStore(14, 14),
                   false,
                   {},
                   {},
                   VolumeCompleteness::allCutsFlown,
                   "whole volume, all 14 cuts flown"});
  cases.push_back({"ended early",
                   gradedStore(14, 9),
                   true,
                   {},
                   {},
                   VolumeCompleteness::endedEarly,
                   "whole volume, ended early after 9 of 14 cuts (nothing aloft)"});
  // One flown cut is not enough to count as ended early. The grade is gapped, yet the text names
  // no missing cut, because none is thin or skipped.
  cases.push_back({"ended after one cut",
                   gradedStore(14, 1),
                   true,
                   {},
                   {},
                   VolumeCompleteness::gapped,
                   "incomplete, missing nothing"});
  cases.push_back({"filling",
                   gradedStore(4, 2),
                   false,
                   {},
                   {},
                   VolumeCompleteness::filling,
                   "filling, 2 of 4 cuts, waiting on cuts 3, 4"});
  // With 5 as the final chunk, the set lacks 3. That alone makes the volume gapped, though all
  // three cuts are full.
  cases.push_back({"lost chunk",
                   gradedStore(3, 3),
                   true,
                   {1, 2, 4, 5},
                   5,
                   VolumeCompleteness::gapped,
                   "incomplete, missing nothing, 1 chunks lost"});
  // This case and the next pin the limit for a thin cut at 95 percent of 720 bins: 0.95 x 720 =
  // 684, so 683 is thin and 684 is enough.
  cases.push_back({"683 bins thin",
                   gradedStore(3, 3, 2, 683),
                   false,
                   {},
                   {},
                   VolumeCompleteness::gapped,
                   "incomplete, missing cuts 2"});
  cases.push_back({"684 bins enough",
                   gradedStore(3, 3, 2, 684),
                   false,
                   {},
                   {},
                   VolumeCompleteness::allCutsFlown,
                   "whole volume, all 3 cuts flown"});
  // While the volume runs, the highest cut may still be filling, so its 100 bins are not held
  // against it. The next case sets the end flag on the same store and the cut becomes thin.
  cases.push_back({"top cut thin only once ended",
                   gradedStore(3, 3, 3, 100),
                   false,
                   {},
                   {},
                   VolumeCompleteness::allCutsFlown,
                   "whole volume, all 3 cuts flown"});
  cases.push_back({"top cut thin, ended",
                   gradedStore(3, 3, 3, 100),
                   true,
                   {},
                   {},
                   VolumeCompleteness::gapped,
                   "incomplete, missing cuts 3"});
  cases.push_back({"no pattern",
                   SweepStore("KTST"),
                   false,
                   {},
                   {},
                   VolumeCompleteness::unknownPattern,
                   "pattern unknown, 0 cuts seen, no start chunk"});
  for (Case& c : cases) {
    VolumeStatus s = assessVolume(c.store, c.ended, c.finalChunk, c.chunks, now);
    EXPECT_EQ(s.completeness, c.grade) << c.what;
    EXPECT_EQ(s.describe(), c.text) << c.what;
    EXPECT_EQ(s.assessedAt, now);
  }
  // Picked by position: index 4 is the lost chunk case and the last entry is the one without a
  // pattern. A case inserted before index 4 or added at the end would change what these checks
  // look at.
  VolumeStatus lost = assessVolume(cases[4].store, true, 5, {1, 2, 4, 5}, now);
  EXPECT_EQ(lost.lostChunks, std::vector<int>{3});
  VolumeStatus empty = assessVolume(cases.back().store, false, {}, {}, now);
  EXPECT_FALSE(empty.oldestAt);
  EXPECT_TRUE(empty.confirmedCuts.empty());
  EXPECT_EQ(empty.toString(),
            "VolumeStatus(KTST v?, unknownPattern, pattern unknown, 0 cuts seen, no start chunk)");
}

// With data up to cut 2 at 2.0 degrees the limit is 1.9. A cut 3 at 1.8 or 1.85 lies below it and
// counts as missed, while 1.95 lies above it and is still awaited.
TEST(VolumeStatus, PassedElevationBoundary) {
  // Cut 3 comes before cut 2 in angle: the pattern flies 0.5, 2.0, 1.8 / 1.95.
  for (auto [elevation, missed] : {std::pair{1.8, true}, {1.85, true}, {1.95, false}}) {
    SweepStore store("KTST");
    store.want(keysFor({1, 2, 3}, {"REF"}));
    auto vcp = pattern(35, {{0.5, W::batch}, {2.0, W::batch}, {elevation, W::batch}});
    store.ingest(chunkOf({}, vcp, header("001", 0)), false, std::nullopt);
    store.ingest(chunkOf(sweepOf(1, 0.5, 360)), false, std::nullopt);
    store.ingest(chunkOf(sweepOf(2, 2.0, 360)), false, std::nullopt);
    // Cut 3 is above the highest number 2 but below 2.0 - 0.1 degree or not.
    VolumeStatus s = assessVolume(store, false, {}, {}, at(0));
    EXPECT_EQ(s.missedCuts == std::vector<int>{3}, missed) << elevation;
    EXPECT_EQ(s.pendingCuts == std::vector<int>{3}, !missed) << elevation;
  }
}

// Only velocity is wanted. Cut 2 is a surveillance cut, which gives none, so it is unwanted and
// not waited for. Cut 3 returns to the 0.5 degrees of cut 1, which makes it supplemental, but it
// is still pending and keeps the volume filling.
TEST(VolumeStatus, UnwantedAndSupplementalCuts) {
  SweepStore store("KTST");
  store.want(keysFor({1, 2, 3}, {"VEL"}));
  auto vcp = pattern(212, {{0.5, W::contiguousDopplerWithoutAmbiguityResolution},
                           {0.9, W::contiguousSurveillance},
                           {0.5, W::contiguousDopplerWithoutAmbiguityResolution}});
  store.ingest(chunkOf(sweepOf(1, 0.5, 360, 1.0, 0, {"VEL"}), vcp, header("001", 0)), false,
               std::nullopt);
  VolumeStatus s = assessVolume(store, false, {}, {}, at(0));
  EXPECT_EQ(s.unwantedCuts, std::vector<int>{2});
  EXPECT_EQ(s.supplementalCuts, std::vector<int>{3});
  EXPECT_EQ(s.pendingCuts, std::vector<int>{3});
  EXPECT_EQ(s.completeness, VolumeCompleteness::filling);
  EXPECT_EQ(s.waitingOn(), std::vector<int>{3});
}

TEST(VolumeTracker, NormalisedVolumeNumbers) {
  EXPECT_EQ(normaliseVolumeId("001"), "1");
  EXPECT_EQ(normaliseVolumeId(" 7 "), "7");
  EXPECT_EQ(normaliseVolumeId("-0"), "0");
  EXPECT_EQ(normaliseVolumeId(" ab1 "), "ab1");
  // Twenty digits exceed a 64-bit integer, so the id must come back as text unchanged and not
  // overflow or throw.
  EXPECT_EQ(normaliseVolumeId("99999999999999999999"), "99999999999999999999");

  VolumeTracker t;
  // The three spellings of volume 1 normalise alike, so their chunks gather in one set. A note
  // without an id stays with the current volume. The first time and the first end chunk win:
  // at(10) does not replace at(0), and chunk 4 does not replace 3.
  t.note(false, 1, at(0), "001");
  t.note(false, 2, at(10), "1");
  t.note(true, 3, std::nullopt, " 1 ");
  t.note(true, 4, std::nullopt, std::nullopt);
  EXPECT_EQ(t.chunks(), (std::set<int>{1, 2, 3, 4}));
  EXPECT_EQ(t.finalChunk(), 3);
  EXPECT_EQ(t.volumeTime(), at(0));
  // A different id starts afresh: chunks, final chunk and time of volume 1 must not leak into
  // volume 2.
  t.note(false, 1, at(300), "002");
  EXPECT_EQ(t.chunks(), std::set<int>{1});
  EXPECT_FALSE(t.finalChunk());
  EXPECT_EQ(t.volumeId(), "2");
  EXPECT_EQ(t.volumeTime(), at(300));
}

TEST(VolumeTracker, AbsurdChunkNumberStaysBounded) {
  SweepStore store = gradedStore(2, 2);
  VolumeTracker t;
  t.note(false, 1, std::nullopt, "001");
  t.note(false, 2'000'000'000, std::nullopt, "001");
  VolumeStatus s = t.assess(store, at(0));
  // 65534 is the count of numbers from 2 to 65535. The list must stop there, or one wild chunk
  // number would make it nearly two billion entries long.
  EXPECT_EQ(s.lostChunks.size(), 65534u);
  EXPECT_EQ(s.completeness, VolumeCompleteness::gapped);
}

TEST(VolumeStatus, MessageForm) {
  Site site("TORD");
  for (int n = 1; n <= 3; ++n) site.feed(tordChunk(n));
  VolumeStatus s = site.tracker.assess(site.store, at(7));
  nlohmann::json form = encodeVolumeStatus(s);
  ASSERT_EQ(form.size(), 18u);
  // Slots are checked by position and literal value, because a round trip alone would still pass
  // if encoder and decoder changed together.
  EXPECT_EQ(form[3], 2);  // filling
  EXPECT_EQ(form[4], at(7).time_since_epoch().count());
  EXPECT_EQ(form[11], nlohmann::json(s.thinCuts));
  EXPECT_EQ(form[12], nlohmann::json(s.supplementalCuts));
  EXPECT_EQ(decodeVolumeStatus(form), s);

  // Turns the format error into its text so the exact wording can be compared; an exception of an
  // unrelated type escapes and fails the test.
  auto formatMessage = [](const nlohmann::json& v) -> std::string {
    try {
      decodeVolumeStatus(v);
    } catch (const VolumeStatusFormatError& e) {
      return e.what();
    }
    return "no error";
  };
  nlohmann::json seventeen = form;
  // Index 17 is the last of the 18 slots, so just the length is wrong.
  seventeen.erase(17);
  EXPECT_EQ(formatMessage(seventeen), "a volume status is 18 slots, got 17");
  EXPECT_EQ(formatMessage("x"), "a volume status is 18 slots, got String");
  // The right number of slots with a wrong type inside, such as a null time or a string within a
  // list of numbers, is reported as a type error.
  nlohmann::json nullTime = form;
  nullTime[4] = nullptr;
  EXPECT_THROW(decodeVolumeStatus(nullTime), VolumeStatusTypeError);
  nlohmann::json badList = form;
  badList[7] = nlohmann::json::array({1, "2"});
  EXPECT_THROW(decodeVolumeStatus(badList), VolumeStatusTypeError);
  EXPECT_EQ(toString(VolumeCompleteness::gapped), "VolumeCompleteness.gapped");
}

}  // namespace
