/*
 * Feeds radar chunks, read from fixtures or built byte by byte, to inflateChunk, which takes an
 * optional volume header and then inflates length-prefixed bzip2 records into one buffer.
 * walkMessages then steps through such a buffer and tells whole messages from cut ones. Damaged
 * framing must end in a Level2FormatException with an exact text, which formatError turns into a
 * string to compare. A worker pool or a kept buffer may change how the work is done, but not the
 * bytes or the error.
 */
#include "data/level2/archive2.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "data/level2/inflate_pool.h"
#include "l2_test_util.h"

namespace {

using namespace std::chrono;

// Returns the message, or "no error" when the chunk inflates. Only the format exception is caught,
// so one of another type fails the test by itself.
std::string formatError(const Bytes& chunk, Level2InflatePool* pool = nullptr) {
  try {
    inflateChunk(chunk, pool);
  } catch (const Level2FormatException& e) {
    EXPECT_EQ(std::string(e.what()), "Level2FormatException: " + e.message());
    return e.message();
  }
  return "no error";
}

// Drains the walk to its end; a message that is cut short is still listed, with complete unset.
std::vector<MessageSpan> spans(std::span<const std::uint8_t> bytes) {
  std::vector<MessageSpan> out;
  MessageWalk walk = walkMessages(bytes);
  while (auto s = walk.next()) out.push_back(*s);
  return out;
}

TEST(Archive2, StartChunkOfTerminalRadar) {
  Bytes chunk = readFixtureBytes("nexrad/chunks/TORD_20260811_225858_v185/20260811-225858-001-S");
  InflatedChunk c = inflateChunk(chunk);
  ASSERT_TRUE(c.header);
  EXPECT_EQ(c.header->icao, "TORD");
  EXPECT_EQ(c.header->volumeId, "185");
  EXPECT_EQ(c.header->time, sys_days(year(2026) / 8 / 11) + 22h + 58min + 58s);
  EXPECT_FALSE(c.ended);
  EXPECT_EQ(c.records, 1);
  std::vector<int> types;
  for (const MessageSpan& s : spans(c.bytes)) types.push_back(s.type);
  EXPECT_NE(std::find(types.begin(), types.end(), 5), types.end());
}

TEST(Archive2, WholeVolumeJoinsAllRecordsAndEnds) {
  InflatedChunk c = inflateChunk(readFixtureBytes("nexrad/volumes/KLOT20220317_000842_V06"));
  EXPECT_EQ(c.records, 55);
  EXPECT_TRUE(c.ended);
  EXPECT_EQ(c.bytes.size(), 50781152u);
  EXPECT_EQ(c.header->icao, "KLOT");
  EXPECT_EQ(c.header->volumeId, "116");
}

// A worker's kept buffer, after whole volumes, small chunks and a damaged one,
// gives every chunk the bytes (or the error) a fresh buffer gives.
TEST(Archive2, KeptBufferGivesWhatAFreshOneGives) {
  auto tord = [](const std::string& name) {
    return readFixtureBytes("nexrad/chunks/TORD_20260811_225858_v185/20260811-225858-" + name);
  };
  const Bytes klot = readFixtureBytes("nexrad/volumes/KLOT20220317_000842_V06");
  Bytes damaged = tord("003-I");
  damaged[damaged.size() / 2] ^= 0x55;
  // The order is the point: large buffers come first, then a failure, then small chunks, then a
  // whole volume again and small ones to finish, so the kept buffer has to cope with both growth
  // and leftovers.
  const std::vector<Bytes> chunks{
      klot,          readFixtureBytes("nexrad/volumes/KTLX20140101_000624.bin"),
      damaged,       tord("001-S"),
      tord("002-I"), klot,
      tord("004-I"), tord("049-E")};
  InflateBuffer kept;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    SCOPED_TRACE(i);
    // The result without a kept buffer comes first and sets what the reused one must match.
    const std::string error = formatError(chunks[i]);
    if (error != "no error") {
      try {
        inflateChunk(chunks[i], nullptr, &kept);
        ADD_FAILURE() << "a kept buffer took a damaged chunk";
      } catch (const Level2FormatException& e) {
        EXPECT_EQ(e.message(), error);
      }
      continue;
    }
    InflatedChunk fresh = inflateChunk(chunks[i]);
    InflatedChunk reused = inflateChunk(chunks[i], nullptr, &kept);
    ASSERT_EQ(reused.bytes.size(), fresh.bytes.size());
    EXPECT_TRUE(std::equal(fresh.bytes.begin(), fresh.bytes.end(), reused.bytes.begin()));
    EXPECT_EQ(reused.records, fresh.records);
    EXPECT_EQ(reused.ended, fresh.ended);
    // Handed back only after the comparisons, because the move gives up the bytes. The next round
    // then inflates into this storage.
    kept.keep(std::move(reused.bytes));
  }
  // A whole volume's buffer is given back once small chunks follow it.
  EXPECT_LT(kept.capacity(), std::size_t(8) << 20);
}

TEST(Archive2, EndChunkAndHeaderlessRecord) {
  InflatedChunk end = inflateChunk(
      readFixtureBytes("nexrad/chunks/TORD_20260811_225858_v185/20260811-225858-049-E"));
  EXPECT_TRUE(end.ended);
  EXPECT_FALSE(end.header);
  InflatedChunk bare = inflateChunk(readFixtureBytes("nexrad/records/KDMX20220305_record_00.bin"));
  EXPECT_FALSE(bare.header);
  EXPECT_EQ(bare.bytes.size(), 325888u);
}

TEST(Archive2, LargeSingleRecordStaysUnderGuard) {
  InflatedChunk c = inflateChunk(readFixtureBytes("nexrad/volumes/KTLX20140101_000624.bin"));
  EXPECT_EQ(c.records, 1);
  EXPECT_EQ(c.bytes.size(), 24037472u);
}

TEST(Archive2, FramingErrors) {
  Bytes start = readFixtureBytes("nexrad/chunks/TORD_20260811_225858_v185/20260811-225858-001-S");
  // The length 40 covers the 4 magic bytes and the 36 added next, so the framing is sound and the
  // failure comes from bzip2.
  Bytes garbage = {0, 0, 0, 40, 'B', 'Z', 'h', '9'};
  for (int i = 0; i < 36; ++i) garbage.push_back(std::uint8_t(i * 37));
  Bytes truncated(start.begin(), start.end() - 20);
  // The length word sits after the 24 byte header, and the record after that, at 28. Rewriting it
  // to match the shortened data gets past the framing check, so the error is the stream's own
  // early end.
  put32(truncated, 24, static_cast<std::uint32_t>(truncated.size() - 28));
  Bytes notBzip = {0, 0, 0, 6, 'h', 'e', 'l', 'l', 'o', '!'};
  Bytes claims100(4 + 40, 0);
  put32(claims100, 0, 100);
  // The sign is a flag and the size is the magnitude: -100 claims 100 bytes, while 12 - 4 = 8
  // remain.
  Bytes negativeTooLong(12, 0);
  put32(negativeTooLong, 0, static_cast<std::uint32_t>(-100));
  // The magnitude of this value, 2147483648, does not fit in a signed 32-bit integer, so negating
  // it at that width would overflow.
  Bytes minLength(12, 0);
  put32(minLength, 0, 0x80000000u);
  // Twenty bytes are too few for the 24 byte header, so "AR2V" is read as a length: 0x41523256 is
  // 1095905878, with 20 - 4 = 16 bytes left.
  Bytes shortHeaderLike = {'A', 'R', '2', 'V', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

  struct Case {
    const char* what;
    Bytes chunk;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"7 bytes", Bytes(7, 1), "chunk is too short to be framed"},
      {"zero length first", Bytes(8, 0), "chunk carried no LDM records"},
      {"header only", volumeHeaderBytes(), "chunk carried no LDM records"},
      {"header and 3 stray bytes",
       [] {
         Bytes b = volumeHeaderBytes();
         b.insert(b.end(), {1, 2, 3});
         return b;
       }(),
       "chunk carried no LDM records"},
      {"record past the end", claims100, "record claims 100 bytes but only 40 remain"},
      {"negative record past the end", negativeTooLong,
       "record claims 100 bytes but only 8 remain"},
      {"most negative length", minLength, "record claims 2147483648 bytes but only 8 remain"},
      {"AR2V but 20 bytes: records from 0", shortHeaderLike,
       "record claims 1095905878 bytes but only 16 remain"},
      {"garbage after bzip2 magic", garbage,
       "bzip2 record failed to decompress: data integrity error"},
      {"not bzip2", notBzip, "bzip2 record failed to decompress: not a bzip2 stream (bad magic)"},
      {"truncated bzip2 stream", truncated,
       "bzip2 record failed to decompress: unexpected end of stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatError(c.chunk), c.message) << c.what;
}

// A negative length marks the volume as ended, yet the records after it are still inflated and
// counted.
TEST(Archive2, NegativeRecordEndsVolumeButScanningGoesOn) {
  Bytes a = legacyFrame(2), b = legacyFrame(3);
  InflatedChunk c = inflateChunk(buildChunk({{a, true}, {b, false}, {legacyFrame(4)}}));
  EXPECT_TRUE(c.ended);
  EXPECT_EQ(c.records, 3);
  ASSERT_EQ(c.bytes.size(), 3u * 2432);
  // Byte 15 of a frame holds its message type. Frames are 2432 bytes, so the types at 15, 2447 and
  // 4879 show that the records were joined in order.
  EXPECT_EQ(c.bytes[15], 2);
  EXPECT_EQ(c.bytes[2432 + 15], 3);
  EXPECT_EQ(c.bytes[2 * 2432 + 15], 4);
}

// Three bytes cannot hold a 4 byte length, so they end the scan without an error.
TEST(Archive2, TrailingBytesAfterLastRecordIgnored) {
  Bytes chunk = buildChunk({{legacyFrame(2)}}, volumeHeaderBytes());
  chunk.insert(chunk.end(), {9, 9, 9});
  InflatedChunk c = inflateChunk(chunk);
  EXPECT_EQ(c.records, 1);
  EXPECT_EQ(c.header->icao, "KTST");
}

// A zero length ends the scan for good: the valid record behind it is not counted.
TEST(Archive2, ZeroLengthStopsBeforeLaterRecords) {
  Bytes chunk = buildChunk({{legacyFrame(2)}});
  append32(chunk, 0);
  appendBytes(chunk, buildChunk({{legacyFrame(3)}}));
  EXPECT_EQ(inflateChunk(chunk).records, 1);
}

TEST(Archive2, InflateGuardIsExact) {
  constexpr std::size_t kGuard = 67108864;
  // Two records meeting the guard exactly pass; one more byte fails.
  Bytes half = bzip(Bytes(kGuard / 2, 0));
  Bytes chunk;
  for (int i = 0; i < 2; ++i) {
    append32(chunk, std::int32_t(half.size()));
    appendBytes(chunk, half);
  }
  // Records inflated side by side land in the chunk's buffer up to its last byte.
  Level2InflatePool pool(2);
  // The same chunk runs without and with workers. The cast gives both list entries one pointer
  // type.
  for (Level2InflatePool* lanes : {static_cast<Level2InflatePool*>(nullptr), &pool}) {
    InflatedChunk whole = inflateChunk(chunk, lanes);
    ASSERT_EQ(whole.bytes.size(), kGuard);
    // Each source byte is zero, so a full count shows that no part of the buffer holds anything
    // else.
    EXPECT_EQ(std::count(whole.bytes.begin(), whole.bytes.end(), 0), std::ptrdiff_t(kGuard));
  }
  // One more byte makes 67108865, and the pool must report the same error as the plain run.
  appendBytes(chunk, buildChunk({{Bytes(1, 0)}}));
  EXPECT_EQ(formatError(chunk), "chunk expands past the 67108864 byte guard");
  EXPECT_EQ(formatError(chunk, &pool), "chunk expands past the 67108864 byte guard");
}

TEST(Archive2, HeaderFields) {
  Bytes h = volumeHeaderBytes("007", "KABC", 1, 1500);
  h.insert(h.end(), 4, 0);
  auto header = VolumeHeader::tryRead(h);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->volumeId, "007");
  EXPECT_EQ(header->time, sys_days(year(1970) / 1 / 1) + 1500ms);
  // With 23 bytes, one short of a full header, the read gives nothing instead of failing.
  EXPECT_FALSE(VolumeHeader::tryRead(Bytes(h.begin(), h.begin() + 23)));
  h[3] = 'X';
  EXPECT_FALSE(VolumeHeader::tryRead(h));
}

// Days count from 1 for 1970-01-01, so 2 is the next day and 0 the day before. A date out of range
// throws, and tryRead lets that exception through instead of returning an empty header.
TEST(Archive2, JulianRange) {
  EXPECT_EQ(julianToUtc(2, 0), sys_days(year(1970) / 1 / 2));
  EXPECT_EQ(julianToUtc(0, 0), sys_days(year(1969) / 12 / 31));
  EXPECT_THROW(julianToUtc(2147483647, 0), std::range_error);
  EXPECT_THROW(julianToUtc(-2147483647, 0), std::range_error);
  Bytes h = volumeHeaderBytes("001", "KTST", 2147483647, 0);
  EXPECT_THROW(VolumeHeader::tryRead(h), std::range_error);
}

TEST(Archive2, WalkMessages) {
  // A message header takes 28 bytes, so 27 yield no message at all.
  EXPECT_TRUE(spans(Bytes(27, 0)).empty());

  Bytes zeroSize(28, 0);
  zeroSize[15] = 31;
  auto s = spans(zeroSize);
  // A type 31 message of size zero is reported once as incomplete and the walk ends; it must not
  // stay on the same spot for ever.
  ASSERT_EQ(s.size(), 1u);
  EXPECT_FALSE(s[0].complete);

  Bytes two = legacyFrame(2);
  appendBytes(two, Bytes(100, 0));  // a legacy frame needing 2432 bytes
  two[2432 + 15] = 5;
  s = spans(two);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_TRUE(s[0].complete);
  EXPECT_EQ(s[0].bodyOffset, 28u);
  EXPECT_EQ(s[1].type, 5);
  EXPECT_FALSE(s[1].complete);

  Bytes frame31(40, 0);
  frame31[15] = 31;
  put16(frame31, 12, 14);  // 14 * 2 + 12 = 40 bytes
  appendBytes(frame31, legacyFrame(1));
  s = spans(frame31);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_TRUE(s[0].complete);
  // Type 31 has its own length, so the next frame starts at 40, not at 2432, and its body 28 bytes
  // further on.
  EXPECT_EQ(s[1].bodyOffset, 40u + 28);
}

}  // namespace
