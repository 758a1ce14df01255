// The NMEA decoder on real receiver logs and on damaged input.
#include "data/nmea_decoder.h"

#include <gtest/gtest.h>

#include <random>

#include "support/fixtures.h"

namespace {

// Drives the decoder in two ways: whole sentences through addLine, which returns at most one fix,
// and raw bytes through addBytes, which returns the fixes completed by that call. The counters are
// compared as bytes, sentences, checksum rejections and fixes, in that order. A decoder remembers
// fields from earlier sentences and holds unfinished text between calls, so most tests and table
// cases start with a new one. This sentence is the common good input, and several tests damage its
// tail to reach the failure paths.
const char* kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";

// The checksum is the XOR of the characters between "$" and "*", written as two hex digits. For
// "AB" that is 0x41 ^ 0x42 = 0x03, giving "$AB*03". Reading the characters as unsigned keeps the
// sum within one byte, so the star, two digits and the terminator fill the four-byte buffer
// exactly.
std::string withChecksum(const std::string& body) {
  unsigned sum = 0;
  for (unsigned char c : body) sum ^= c;
  char tail[4];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return "$" + body + tail;
}

// Cuts the text into pieces and gathers the fixes of all calls in order. The last piece may be
// shorter, as substr stops at the end. A chunk of 0 would never advance.
std::vector<OvNmeaFix> feed(OvNmeaDecoder& decoder, const std::string& text, size_t chunk) {
  std::vector<OvNmeaFix> fixes;
  for (size_t i = 0; i < text.size(); i += chunk) {
    for (auto& f : decoder.addBytes(std::string_view(text).substr(i, chunk))) fixes.push_back(f);
  }
  return fixes;
}

}  // namespace

TEST(NmeaDecoder, ReadsTheTextbookGga) {
  OvNmeaDecoder decoder;
  const auto fixes = decoder.addBytes(std::string(kGga) + "\r\n");
  ASSERT_EQ(fixes.size(), 1u);
  const auto& fix = fixes[0];
  // Degrees and minutes are packed together: 4807.038 is 48 degrees and 7.038 minutes, and 7.038 /
  // 60 = 0.1173.
  EXPECT_DOUBLE_EQ(fix.point.latitude, 48.1173);
  EXPECT_DOUBLE_EQ(fix.point.longitude, 11 + 31.0 / 60);
  EXPECT_EQ(fix.sats, 8);
  // The dilution field 0.9 comes out as an accuracy of 4.5 metres, five times its value.
  EXPECT_DOUBLE_EQ(*fix.accuracyM, 4.5);
  EXPECT_DOUBLE_EQ(*fix.altitudeM, 545.4);
  EXPECT_FALSE(fix.speedKnots);
  EXPECT_EQ(fix.toString(), "OvNmeaFix(48.1173, 11.516666666666667, sats: 8)");
  // The byte count includes the two line-end characters.
  EXPECT_EQ(decoder.stats(),
            (OvNmeaStats{static_cast<std::int64_t>(std::strlen(kGga)) + 2, 1, 0, 1}));
}

TEST(NmeaDecoder, ChecksumsAreCountedOrIgnored) {
  OvNmeaDecoder decoder;
  std::string wrong = kGga;
  wrong.replace(wrong.size() - 2, 2, "48");
  EXPECT_FALSE(decoder.addLine(wrong));
  EXPECT_EQ(decoder.stats().checksumRejected, 1);

  // Lines without a complete checksum frame are passed over without touching a counter. Only a
  // checksum that is present and wrong counts as rejected, and a rejected line is not counted as a
  // sentence.
  std::string starless = kGga;
  starless.resize(starless.rfind('*'));
  EXPECT_FALSE(decoder.addLine(starless));
  EXPECT_FALSE(decoder.addLine(std::string(kGga).substr(0, std::strlen(kGga) - 1)));  // one digit
  EXPECT_FALSE(decoder.addLine("GPGGA,no dollar*47"));
  EXPECT_EQ(decoder.stats().checksumRejected, 1);
  EXPECT_EQ(decoder.stats().sentences, 0);

  // Two characters stand where the checksum belongs but do not read as hex, so this one is a
  // rejection and not a skipped line.
  std::string unreadable = kGga;
  unreadable.replace(unreadable.size() - 2, 2, "4G");
  EXPECT_FALSE(decoder.addLine(unreadable));
  EXPECT_EQ(decoder.stats().checksumRejected, 2);

  // Lower-case hex, noise before "$" and after the checksum are all fine.
  std::string lower = withChecksum("GPRMC,1,A,4807.038,N,01131.000,E,1,2,3");
  // The element at size - 3 is the star, so only the two digits after it change case. Changing the
  // body would alter its checksum.
  for (auto& c : lower) c = (&c > &lower[lower.size() - 3]) ? std::tolower(c) : c;
  // The \x01 escape ends before the "g", which is not a hex digit.
  EXPECT_TRUE(decoder.addLine("\x01garbage" + lower + "xyz"));
}

// In turn: status V, fix quality 0, an unreadable quality, a GGA with too few fields, and a
// sentence kind that gives no position. Their checksums are right, so all five count as sentences.
// The byte counter stays at 0 because addLine does not feed it.
TEST(NmeaDecoder, NoFixSentencesCountButGiveNothing) {
  OvNmeaDecoder decoder;
  EXPECT_FALSE(decoder.addLine(withChecksum("GPRMC,1,V,4807.038,N,01131.000,E,1,2,3")));
  EXPECT_FALSE(decoder.addLine(withChecksum("GPGGA,1,4807.038,N,01131.000,E,0,08,0.9,545.4")));
  EXPECT_FALSE(decoder.addLine(withChecksum("GPGGA,1,4807.038,N,01131.000,E,x,08,0.9,545.4")));
  EXPECT_FALSE(decoder.addLine(withChecksum("GPGGA,1,4807.038,N,01131.000,E,1,08,0.9")));  // short
  EXPECT_FALSE(decoder.addLine(withChecksum("GPGSV,3,1,11")));
  EXPECT_EQ(decoder.stats(), (OvNmeaStats{0, 5, 0, 0}));
}

// An RMC brings speed and course, a GGA brings satellites, accuracy and altitude, and a fix of one
// kind carries the latest values of the other.
TEST(NmeaDecoder, KindsCarryEachOthersFields) {
  OvNmeaDecoder decoder;
  const auto rmc = decoder.addLine(withChecksum("GNRMC,1,A,4807.038,N,01131.000,E,3.5,271.5,x,,"));
  ASSERT_TRUE(rmc);
  EXPECT_FALSE(rmc->sats);
  const auto gga = decoder.addLine(kGga);
  ASSERT_TRUE(gga);
  EXPECT_EQ(gga->speedKnots, 3.5);
  EXPECT_EQ(gga->courseDeg, 271.5);
  // Empty speed and course replace the earlier 3.5 and 271.5. A kind's own fields are not carried
  // over from its previous sentence.
  const auto rmc2 = decoder.addLine(withChecksum("GNRMC,2,A,4807.038,N,01131.000,E,,,x,,"));
  ASSERT_TRUE(rmc2);
  EXPECT_EQ(rmc2->sats, 8);
  EXPECT_EQ(rmc2->accuracyM, 4.5);
  EXPECT_EQ(rmc2->altitudeM, 545.4);
  EXPECT_FALSE(rmc2->speedKnots);
  EXPECT_FALSE(rmc2->courseDeg);
}

TEST(NmeaDecoder, Positions) {
  // Zero in both coordinates gives no fix, but latitude 0 with another longitude is a real place.
  // Only capital S and W turn the sign: the lower-case letters leave the position north and east.
  const struct {
    const char *lat, *ns, *lon, *ew;
    std::optional<LatLng> point;
  } cases[] = {
      {"0000.000", "N", "00000.000", "E", std::nullopt},  // before the first fix
      {"4807.038", "S", "01131.000", "W", LatLng{-48.1173, -(11 + 31.0 / 60)}},
      {"4807.038", "s", "01131.000", "w", LatLng{48.1173, 11 + 31.0 / 60}},
      {"0000.000", "N", "00030.000", "W", LatLng{0, -0.5}},
      {"4807", "N", "01131", "E", LatLng{48 + 7.0 / 60, 11 + 31.0 / 60}},
      {"07.038", "N", "01131.000", "E", std::nullopt},    // no degree digit
      {"4860.000", "N", "01131.000", "E", std::nullopt},  // 60 minutes
      {"9100.000", "N", "01131.000", "E", std::nullopt},  // beyond the pole
      {"4807.038", "N", "18100.000", "E", std::nullopt},  // beyond the date line
      {"", "N", "01131.000", "E", std::nullopt},
      {"48x7.038", "N", "01131.000", "E", std::nullopt},
      {"nan00.0", "N", "01131.000", "E", std::nullopt},
  };
  for (const auto& c : cases) {
    OvNmeaDecoder decoder;
    const auto fix = decoder.addLine(withChecksum(std::string("GPRMC,1,A,") + c.lat + "," + c.ns +
                                                  "," + c.lon + "," + c.ew + ",0,0,x,,"));
    ASSERT_EQ(fix.has_value(), c.point.has_value()) << c.lat << " " << c.lon;
    if (fix) {
      EXPECT_DOUBLE_EQ(fix->point.latitude, c.point->latitude);
      EXPECT_DOUBLE_EQ(fix->point.longitude, c.point->longitude);
    }
  }
}

// Text without a line end is cut to its last 128 characters. The GGA sentence has 65, so it fits
// in what is kept, and the leftover "y" characters before its "$" are skipped as noise.
TEST(NmeaDecoder, PendingTextIsBounded) {
  OvNmeaDecoder decoder;
  decoder.addBytes(std::string(5000, 'x'));
  EXPECT_EQ(decoder.pending().size(), 128u);
  // The tail survives, so a sentence that began before the cut still completes.
  decoder.addBytes(std::string(4000, 'y') + kGga);
  EXPECT_EQ(decoder.addBytes("\r\n").size(), 1u);
  // Bytes are counted as they arrive, including those that were cut away.
  EXPECT_EQ(decoder.stats().bytes, 5000 + 4000 + static_cast<std::int64_t>(std::strlen(kGga)) + 2);
}

TEST(NmeaDecoder, ReadsRealReceiverLogs) {
  const struct {
    const char* file;
    std::int64_t sentences, rejected, fixes;
    double lat, lon;  // of the last fix
  } logs[] = {
      {"bu353-glonass.log", 112, 0, 17, 55 + 41.1973 / 60, 37 + 37.2934 / 60},
      {"firefly-II.log", 46, 23, 23, 37 + 15.6609 / 60, -(121 + 57.6699 / 60)},
      {"hab-gpspi.log", 39, 0, 6, 48 + 4.14430 / 60, 16 + 21.53949 / 60},
      {"humminbird-M37.log", 98, 0, 25, 0, 0},
      {"triton400.log", 27, 1, 8, 26 + 38.1753 / 60, -(80 + 11.3903 / 60)},
      {"ublox-lea-5q.log", 63, 0, 0, 0, 0},
  };
  for (const auto& log : logs) {
    const std::string text = readFixture(QString("nmea/") + log.file).toStdString();
    ASSERT_FALSE(text.empty()) << log.file;
    // The results must not depend on where the input is split, so each log is read byte by byte,
    // in small pieces and in large ones.
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{1024}}) {
      OvNmeaDecoder decoder;
      const auto fixes = feed(decoder, text, chunk);
      EXPECT_EQ(decoder.stats(), (OvNmeaStats{static_cast<std::int64_t>(text.size()), log.sentences,
                                              log.rejected, log.fixes}))
          << log.file << " in chunks of " << chunk;
      ASSERT_EQ(static_cast<std::int64_t>(fixes.size()), log.fixes);
      // A latitude of 0 in the table means the last position is not compared. A log without fixes
      // needs it, because back() on an empty list is undefined.
      if (log.lat != 0) {
        EXPECT_NEAR(fixes.back().point.latitude, log.lat, 1e-9) << log.file;
        EXPECT_NEAR(fixes.back().point.longitude, log.lon, 1e-9) << log.file;
      }
      for (const auto& fix : fixes) {
        EXPECT_LE(std::abs(fix.point.latitude), 90);
        EXPECT_LE(std::abs(fix.point.longitude), 180);
      }
    }
  }
}

TEST(NmeaDecoder, GarbageNeverDisturbsTheLastGoodFix) {
  // The fixed seed repeats the same noise on each run with one standard library. The
  // distribution's mapping may differ between libraries, so no expectation depends on particular
  // bytes.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(0, 255);
  OvNmeaDecoder decoder;
  ASSERT_EQ(decoder.addBytes(std::string(kGga) + "\n").size(), 1u);
  std::string noise;
  for (int i = 0; i < 200000; ++i) {
    // Values 0 to 7 index the eight framing characters, so those turn up more often than in plain
    // random bytes.
    const int b = byte(rng);
    // Sprinkle the characters that matter to the framing.
    noise.push_back(static_cast<char>(b < 8 ? "$*,\n\r.NE"[b] : b));
  }
  for (size_t i = 0; i < noise.size(); i += 997) decoder.addBytes(noise.substr(i, 997));
  EXPECT_LE(decoder.pending().size(), OvNmeaDecoder::kMaxPending);
  // Truncated sentences and a long run of spliced text are skipped too.
  decoder.addBytes("\n$GPGGA,030130$GPGLL,2638.1728,N,08011.3893,W,030131.000,A,A*41\n");
  decoder.addBytes("$GPRMC,1,A,4807.0\n");
  // The noise left pending was closed by the line end fed above, so this sentence starts on a line
  // of its own.
  const auto fixes =
      decoder.addBytes(withChecksum("GPRMC,2,A,4807.038,N,01131.000,E,,,x,,") + "\n");
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_EQ(fixes[0].sats, 8);  // the GGA's fields came through the noise intact
}
