#include "core/instant.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace std::chrono;

namespace {
// Runs a test in a fixed local zone (Chicago: -05:00 in May, -06:00 in January).
class InChicago : public ::testing::Test {
 protected:
  void SetUp() override {
    _saved = qgetenv("TZ");
    _had = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "America/Chicago");
    tzset();
  }
  void TearDown() override {
    if (_had) {
      qputenv("TZ", _saved);
    } else {
      qunsetenv("TZ");
    }
    tzset();
  }

 private:
  QByteArray _saved;
  bool _had = false;
};

// 2024-05-01T12:00:00Z
constexpr OvInstant kNoonUtc{seconds(1714564800)};
}  // namespace

TEST_F(InChicago, EachFormParsesToTheMicrosecond) {
  struct Case {
    const char* text;
    OvInstant expected;
    std::optional<minutes> offset;
  };
  const Case cases[] = {
      {"2024-05-01T12:00:00Z", kNoonUtc, minutes(0)},
      {"2024-05-01t12:00:00z", kNoonUtc, minutes(0)},
      {"2024-05-01 12:00:00Z", kNoonUtc, minutes(0)},
      {"2024-05-01T12:00Z", kNoonUtc, minutes(0)},
      {"2024-05-01T12:00:00.1Z", kNoonUtc + 100ms, minutes(0)},
      {"2024-05-01T12:00:00.123Z", kNoonUtc + 123ms, minutes(0)},
      {"2024-05-01T12:00:00,123456Z", kNoonUtc + 123456us, minutes(0)},
      {"2024-05-01T12:00:00.0000019Z", kNoonUtc + 1us, minutes(0)},  // 7th digit dropped
      {"2024-05-01T07:00:00-05:00", kNoonUtc, minutes(-300)},
      {"2024-05-01T17:30:00.000001+05:30", kNoonUtc + 1us, minutes(330)},
      {"2024-05-01T17:30:00+0530", kNoonUtc, minutes(330)},
      {"2024-05-01T14:00:00+02", kNoonUtc, minutes(120)},
      {"2024-05-01T12:00:00-00:00", kNoonUtc, minutes(0)},
      {"2024-05-02T02:00:00+14:00", kNoonUtc, minutes(840)},
      // No zone: Chicago local time, daylight and standard.
      {"2024-05-01T07:00:00", kNoonUtc, std::nullopt},
      {"2024-05-01 07:00:00.654321", kNoonUtc + 654321us, std::nullopt},
      {"2024-01-15T06:00", OvInstant(sys_days(2024y / January / 15) + 12h), std::nullopt},
      {"2024-05-01", kNoonUtc - 7h, std::nullopt},
      {"2024-02-29T00:00:00Z", OvInstant(sys_days(2024y / February / 29)), minutes(0)},
      {"1969-12-31T23:59:59.999999Z", OvInstant(-1us), minutes(0)},
  };
  for (const Case& c : cases) {
    const auto parsed = ovParseIsoTime(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->instant.time_since_epoch().count(), c.expected.time_since_epoch().count())
        << c.text;
    EXPECT_EQ(parsed->offset, c.offset) << c.text;
    EXPECT_EQ(parsed->dateOnly, std::string_view(c.text).size() == 10) << c.text;
  }
  EXPECT_EQ(ovParseIso8601(QString("2024-05-01T12:00:00Z")), kNoonUtc);
  // 02:30 does not exist on the spring-forward night: some nearby instant or none, no crash.
  if (const auto gap = ovParseIso8601("2024-03-10T02:30:00")) {
    const OvInstant wall(sys_days(2024y / March / 10) + 8h + 30min);
    EXPECT_LE(abs(*gap - wall), 1h);
  }
}

TEST(OvInstant, DamagedTextIsNone) {
  for (const char* text : {"",
                           " ",
                           "2024",
                           "2024-05",
                           "2024-5-01",
                           "24-05-01",
                           "2024/05/01",
                           "20240501",
                           "2024-05-01T",
                           "2024-05-01T12",
                           "2024-05-01T1200",
                           "2024-05-01T12:0",
                           "2024-05-01T12:00:",
                           "2024-05-01T12:00:00.",
                           "2024-05-01T12:00:00.Z",
                           "2024-05-01X12:00:00",
                           "2024-05-01T12:00:00ZZ",
                           "2024-05-01T12:00:00+",
                           "2024-05-01T12:00:00+5",
                           "2024-05-01T12:00:00+05:",
                           "2024-05-01T12:00:00+05:3",
                           "2024-05-01T12:00:00+24:00",
                           "2024-05-01T12:00:00+05:60",
                           "2024-05-01T12:00:00 Z",
                           "2024-05-01T12:00:00Z ",
                           " 2024-05-01",
                           "2024-05-01Z",
                           "2024-02-30",
                           "2023-02-29",
                           "2024-13-01",
                           "2024-00-10",
                           "2024-05-00",
                           "2024-05-01T24:00:00Z",
                           "2024-05-01T12:60:00Z",
                           "2024-05-01T12:00:60Z",
                           "2024-05-01T-1:00:00Z",
                           "２０２４-05-01",
                           "2024-05-01T12:00:00\xff",
                           "not a time",
                           "null"}) {
    EXPECT_FALSE(ovParseIsoTime(text)) << text;
  }
  // A text with an embedded NUL stops nowhere early.
  EXPECT_FALSE(ovParseIsoTime(std::string_view("2024-05-01\0T12:00Z", 17)));
}

TEST_F(InChicago, FormatsUtcAndLocalWithMillisAndMicrosWhenPresent) {
  EXPECT_EQ(ovIso8601Utc(kNoonUtc), "2024-05-01T12:00:00.000Z");
  EXPECT_EQ(ovIso8601Utc(kNoonUtc + 7ms), "2024-05-01T12:00:00.007Z");
  EXPECT_EQ(ovIso8601Utc(kNoonUtc + 123456us), "2024-05-01T12:00:00.123456Z");
  EXPECT_EQ(ovIso8601Utc(OvInstant(-1us)), "1969-12-31T23:59:59.999999Z");
  EXPECT_EQ(ovIso8601Local(kNoonUtc + 123456us), "2024-05-01T07:00:00.123456");
  EXPECT_EQ(ovIso8601Local(OvInstant(sys_days(2024y / January / 15) + 12h)),
            "2024-01-15T06:00:00.000");
  EXPECT_EQ(ovLocalOffset(kNoonUtc), -5h);
  EXPECT_EQ(ovLocalOffset(OvInstant(sys_days(2024y / January / 15))), -6h);
  // Round trips through both forms.
  for (OvInstant t : {kNoonUtc, kNoonUtc + 1us, kNoonUtc + 999999us, OvInstant(-1us)}) {
    EXPECT_EQ(ovParseIso8601(ovIso8601Utc(t)), t);
    EXPECT_EQ(ovParseIso8601(ovIso8601Local(t)), t);
  }
}

TEST(OvInstant, QDateTimeBridgeFloorsToMilliseconds) {
  const QDateTime dt = ovToDateTime(kNoonUtc + 1999us);
  EXPECT_EQ(dt.toMSecsSinceEpoch(), 1714564800001);
  EXPECT_EQ(ovFromDateTime(dt), kNoonUtc + 1ms);
  EXPECT_EQ(ovToDateTime(OvInstant(-1us)).toMSecsSinceEpoch(), -1);
}
