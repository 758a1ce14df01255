/*
 * Checks how decodeMessage31 turns the bytes of one message into a Radial, or into nothing. One
 * test reads a recorded message, finding its body with walkMessages; the others build a frame from
 * a Radial31 and then damage chosen bytes. A bad moment block is dropped by itself, while a bad
 * header, or no wanted moment left, costs the whole radial. Moment data are views into the frame,
 * so the frame must outlive any use of them.
 */
#include "data/level2/radial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/level2/archive2.h"
#include "l2_test_util.h"

namespace {

const MomentNames kAll{"REF", "VEL", "SW", "ZDR", "PHI", "RHO", "CFP"};

// Frames from message31Frame have their body at byte 28, and the offsets patched by hand below
// count from there too.
std::optional<Radial> decodeFrame(const Bytes& frame, const MomentNames& wanted = kAll) {
  return decodeMessage31(frame, 28, wanted);
}

std::vector<std::string> names(const Radial& r) {
  std::vector<std::string> out;
  for (const auto& m : r.moments) out.push_back(m.name);
  return out;
}

TEST(Radial, RealMessage31) {
  Bytes frame = readFixtureBytes("nexrad/messages/digital_radar_data_full.bin");
  auto s = walkMessages(frame).next();
  ASSERT_TRUE(s && s->complete && s->type == 31);
  auto r = decodeMessage31(frame, s->bodyOffset, kAll);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->azimuth, 155.2, 0.05);
  EXPECT_EQ(r->elevationNumber, 1);
  EXPECT_EQ(r->spacing, 0.5);
  ASSERT_TRUE(r->constants);
  EXPECT_NEAR(r->constants->latitude, 41.73, 0.01);  // KDMX
  EXPECT_NEAR(r->constants->longitude, -93.72, 0.01);
  EXPECT_GT(r->constants->nyquist, 0);
  const MomentBlock* ref = r->moment("REF");
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->wordSize, 8);
  EXPECT_EQ(ref->data.size(), std::size_t(ref->gates));
  EXPECT_GT(ref->data.data(), frame.data());  // a view into the frame, not a copy
  EXPECT_LE(ref->data.data() + ref->data.size(), frame.data() + frame.size());
  EXPECT_GT(ref->gates, 1000);
  EXPECT_EQ(names(*r), (std::vector<std::string>{"REF", "ZDR", "PHI", "RHO", "CFP"}));
  auto onlyRho = decodeMessage31(frame, s->bodyOffset, {"RHO"});
  ASSERT_TRUE(onlyRho);
  EXPECT_EQ(names(*onlyRho), std::vector<std::string>{"RHO"});
  // The message holds no VEL, and a radial without a wanted moment is not returned at all.
  EXPECT_FALSE(decodeMessage31(frame, s->bodyOffset, {"VEL"}));
}

TEST(Radial, FieldsOfASyntheticRadial) {
  Radial31 radial;
  radial.azimuth = 359.9f;
  radial.elevation = 0.48f;
  radial.elevationNumber = 7;
  radial.julian = 2;
  radial.ms = 1500;
  radial.blocks = {{"REF", 10, 8}, {"ZDR", 4, 16}, {"SW ", 3, 8}};
  Bytes frame = message31Frame(radial);
  auto r = decodeFrame(frame);
  ASSERT_TRUE(r);
  EXPECT_FLOAT_EQ(r->azimuth, 359.9f);
  EXPECT_EQ(r->elevationNumber, 7);
  // Day 1 is 1 January 1970, so day 2 adds one day of 86,400,000 ms.
  EXPECT_EQ(r->time, OvInstant(std::chrono::milliseconds(86'400'000 + 1500)));
  // The order is that of the blocks in the message, since kAll names SW before ZDR. The padding
  // space of "SW " is gone.
  EXPECT_EQ(names(*r), (std::vector<std::string>{"REF", "ZDR", "SW"}));
  const MomentBlock* zdr = r->moment("ZDR");
  // The size counts bytes: 4 gates of 16 bits make 8.
  EXPECT_EQ(zdr->data.size(), 8u);
  EXPECT_EQ(zdr->firstGate, 2125);
  EXPECT_EQ(zdr->gateSpacing, 250);
  EXPECT_DOUBLE_EQ(zdr->scale, 2);
  EXPECT_DOUBLE_EQ(zdr->offset, 66);
  EXPECT_EQ(r->constants->siteHeight, 202);
  EXPECT_EQ(r->constants->feedhornHeight, 20);
  EXPECT_DOUBLE_EQ(r->constants->nyquist, 26.75);
}

// Each case: a radial radial and the moment names expected (empty: no radial).
TEST(Radial, OddMessages) {
  // Builds a radial from its blocks, then lets tweak change single header or site fields; same
  // changes nothing.
  auto with = [](std::vector<Block31> blocks, auto tweak) {
    Radial31 r;
    r.blocks = std::move(blocks);
    tweak(r);
    return r;
  };
  auto same = [](Radial31&) {};
  std::vector<Block31> many(30, Block31{"REF"});  // plus VOL and RAD: 32 pointers
  // With VOL and RAD this makes 33 pointers, one too many: the radial is refused, not cut down to
  // the first 32.
  std::vector<Block31> tooMany(31, Block31{"REF"});
  struct Case {
    const char* what;
    Radial31 radial;
    std::vector<std::string> moments;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      {"32 pointers", with(many, same), {"REF"}},
      {"33 pointers", with(tooMany, same), {}},
      {"12-bit words skipped", with({{"REF", 10, 12}, {"VEL", 10, 8}}, same), {"VEL"}},
      {"zero gates skipped", with({{"REF", 0, 8}, {"VEL", 10, 8}}, same), {"VEL"}},
      {"gates past the sane bound",
       with({{"REF", kMaxGates + 1, 8}, {"VEL", 10, 8}}, same),
       {"VEL"}},
      {"unwanted only", with({{"DXX"}, {"KDP"}}, same), {}},
      {"later block wins", with({{"REF", 5}, {"VEL"}, {"REF", 7}}, same), {"REF", "VEL"}},
      {"unknown block letter", with({{"REF", 5, 8, 'X'}, {"VEL"}}, same), {"VEL"}},
      {"NaN azimuth", with({{"REF"}}, [&](Radial31& r) { r.azimuth = nan; }), {}},
      {"infinite elevation", with({{"REF"}}, [&](Radial31& r) { r.elevation = -inf; }), {}},
      {"NaN radar latitude", with({{"REF"}}, [&](Radial31& r) { r.latitude = nan; }), {}},
      {"infinite radar longitude", with({{"REF"}}, [&](Radial31& r) { r.longitude = inf; }), {}},
      {"radar latitude past the pole", with({{"REF"}}, [&](Radial31& r) { r.latitude = 91; }), {}},
      {"radar at the date line",
       with({{"REF"}}, [&](Radial31& r) { r.longitude = -180; }),
       {"REF"}},
  };
  for (const Case& c : cases) {
    // The frame is a temporary that ends with this statement, so the moment data of r must not be
    // read afterwards; names and gate counts are enough here.
    auto r = decodeFrame(message31Frame(c.radial));
    if (c.moments.empty()) {
      EXPECT_FALSE(r) << c.what;
      continue;
    }
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(names(*r), c.moments) << c.what;
  }
  // The second REF replaces the first but keeps its place ahead of VEL, so the order of names
  // alone cannot show which block won; the gate count does.
  auto later = decodeFrame(message31Frame(with({{"REF", 5}, {"VEL"}, {"REF", 7}}, same)));
  EXPECT_EQ(later->moment("REF")->gates, 7);
}

TEST(Radial, ConstantsAndSpacing) {
  // Without a volume block the moments still decode, only the constants are absent.
  Radial31 noVolume;
  noVolume.blocks = {{"REF"}};
  noVolume.volumeBlock = false;
  auto r = decodeFrame(message31Frame(noVolume));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->constants);

  // Only code 1 means half a degree; unknown codes such as 0 and 9 fall back to one degree.
  for (auto [code, spacing] : {std::pair{1, 0.5}, {2, 1.0}, {0, 1.0}, {9, 1.0}}) {
    Radial31 s;
    s.blocks = {{"REF"}};
    s.spacingCode = code;
    EXPECT_EQ(decodeFrame(message31Frame(s))->spacing, spacing) << code;
  }
}

TEST(Radial, DamagedPointersAndLengths) {
  Radial31 radial;
  radial.blocks = {{"REF", 10}, {"VEL", 10}};
  Bytes frame = message31Frame(radial);
  // The last gate of VEL one byte past the buffer: VEL skipped, REF kept.
  Bytes cut(frame.begin(), frame.end() - 1);
  auto r = decodeFrame(cut);
  ASSERT_TRUE(r);
  EXPECT_EQ(names(*r), std::vector<std::string>{"REF"});

  // Pointers far outside the message, including ones that overflow 32 bits.
  Bytes wild = frame;
  // The table starts 32 bytes into the body and holds VOL, RAD, REF and VEL. In 32 bits 0xFFFFFFF0
  // + 28 would wrap to 12, a place inside the frame, so the bounds check must not wrap.
  for (std::size_t i = 0; i < 4; ++i) put32(wild, 28 + 32 + 4 * i, 0xFFFFFFF0u - i);
  EXPECT_FALSE(decodeFrame(wild));

  // Pointer table running past the buffer.
  Bytes table = frame;
  // The pointer count, at byte 30 of the body, now says 32 while the buffer ends after ten
  // pointers.
  put16(table, 28 + 30, 32);
  table.resize(28 + 32 + 4 * 10);
  EXPECT_FALSE(decodeFrame(table));

  // Body too short, and a gate count claiming more than the buffer.
  EXPECT_FALSE(decodeMessage31(frame, frame.size() - 31, kAll));
  // Adding 32 to this offset wraps round to 23, which a check by plain addition would accept.
  EXPECT_FALSE(decodeMessage31(frame, std::numeric_limits<std::size_t>::max() - 8, kAll));
  Bytes huge = frame;
  // REF is the third pointer, 8 bytes past VOL and RAD; pointers count from the body, hence the
  // added 28.
  const std::size_t refBlock = 28 + get32(frame, 28 + 32 + 8);
  put16(huge, refBlock + 8, 4000);
  r = decodeFrame(huge);
  ASSERT_TRUE(r);
  // VEL survives because it is reached by its own pointer, not by stepping over the REF block.
  EXPECT_EQ(names(*r), std::vector<std::string>{"VEL"});
}

TEST(Radial, RawWordsToValues) {
  // Codes 0 and 1 are markers without a value, and a scale of 0 cannot be divided by. Otherwise
  // the value is (code - offset) / scale: (100 - 66) / 2 = 17.
  EXPECT_FALSE(momentValue(0, 2, 66));
  EXPECT_FALSE(momentValue(1, 2, 66));
  EXPECT_FALSE(momentValue(100, 0, 66));
  EXPECT_DOUBLE_EQ(*momentValue(100, 2, 66), 17);
}

}  // namespace
