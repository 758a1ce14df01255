/*
 * Checks the wording of spans, deadlines and ages against fixed instants, and the line breaking of
 * the flow layout. Some functions are handed the current time; for untilZ and for timeAgo without
 * a second argument the tests pin the clock instead, and the pin has to exist before the call.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>
#include <chrono>

#include "core/instant.h"
#include "support/list_clock.h"
#include "widgets/flow_layout.h"
#include "widgets/time_texts.h"

using namespace std::chrono;

namespace {
std::string s(const QString& q) { return q.toStdString(); }

// The parse result is dereferenced unchecked, so pass only valid ISO 8601 text.
OvInstant at(const char* iso) { return *ovParseIso8601(std::string_view(iso)); }
}  // namespace

TEST(TimeTexts, FormatSpanInWholeMinutesAndHours) {
  const struct {
    microseconds span;
    const char* text;
  } cases[] = {
      {seconds(59), "now"},          {seconds(60), "1m"},        {minutes(59) + seconds(59), "59m"},
      {minutes(60), "1h"},           {minutes(61), "1h 1m"},     {hours(48), "48h"},
      {minutes(-5), "now"},          {microseconds(0), "now"},   {hours(26) + minutes(5), "26h 5m"},
  };
  // Seconds are dropped, not rounded: 59 min 59 s gives "59m". Hours do not turn into days, so 48
  // hours stay "48h".
  for (const auto& c : cases) EXPECT_EQ(s(formatSpan(c.span)), c.text) << c.span.count();
}

TEST(TimeTexts, RemainingLabelUsesEndsThenExpires) {
  const OvInstant now = at("2025-05-03T12:00:00Z");
  OvAlert a;
  EXPECT_EQ(s(remainingLabel(a, now)), "No end time");
  a.expires = now + minutes(65);
  EXPECT_EQ(s(remainingLabel(a, now)), "Ends in 1h 5m");
  // An end time wins over the expiry, which is still 65 minutes away.
  a.ends = now + minutes(10);
  EXPECT_EQ(s(remainingLabel(a, now)), "Ends in 10m");
  // Less than a minute on either side has its own wording instead of a count of minutes.
  a.ends = now + seconds(30);
  EXPECT_EQ(s(remainingLabel(a, now)), "Ends now");
  a.ends = now - seconds(30);
  EXPECT_EQ(s(remainingLabel(a, now)), "Expired just now");
  a.ends = now - minutes(3);
  EXPECT_EQ(s(remainingLabel(a, now)), "Expired 3m ago");
  EXPECT_EQ(s(issuedAgo(now - minutes(65), now)), "Issued 1h 5m ago");
  EXPECT_EQ(s(issuedAgo(now, now)), "Issued just now");
}

TEST(TimeTexts, ZuluClockStampAndUntil) {
  OvListClockPin fixed(at("2025-05-03T23:59:00Z"));
  const OvInstant t = at("2025-05-03T07:05:42Z");
  EXPECT_EQ(s(clockZ(t)), "07:05Z");
  EXPECT_EQ(s(stampZ(t)), "2025-05-03 07:05Z");
  EXPECT_EQ(s(untilZ(t)), "07:05Z");
  // Another day adds month/day in front. The next case has the same month and day but another
  // year, so the year counts as well.
  EXPECT_EQ(s(untilZ(at("2025-05-04T07:05:00Z"))), "5/4 07:05Z");
  EXPECT_EQ(s(untilZ(at("2024-05-03T07:05:00Z"))), "5/3 07:05Z");
  for (const QString& none : {clockZ(std::nullopt), stampZ(std::nullopt), untilZ(std::nullopt)})
    EXPECT_EQ(s(none), "\u2013");
}

TEST(TimeTexts, TimeAgoSteps) {
  const OvInstant now = at("2025-05-03T12:00:00Z");
  OvListClockPin fixed(now);
  const struct {
    seconds ago;
    const char* text;
  } cases[] = {{seconds(59), "now"},   {seconds(-30), "now"},  {seconds(60), "1m"},
               {seconds(3599), "59m"}, {seconds(3600), "1h"},  {seconds(86399), "23h"},
               {seconds(86400), "1d"}, {hours(24 * 9), "9d"}};
  // Unlike formatSpan, ages do turn into days: 86399 s is still "23h" and 86400 s is "1d".
  for (const auto& c : cases) EXPECT_EQ(s(timeAgo(now - c.ago)), c.text) << c.ago.count();
  // The second argument replaces the pinned time: 5 minutes before to 5 after is 10.
  EXPECT_EQ(s(timeAgo(now - minutes(5), now + minutes(5))), "10m");
  EXPECT_EQ(s(timeAgo(std::nullopt)), "");
}

TEST(FlowLayout, WrapsOntoFurtherLinesWithItsGaps) {
  QWidget box;
  auto* flow = new OvFlowLayout(&box, 6, 4);
  QList<QLabel*> chips;
  for (int i = 0; i < 5; ++i) {
    auto* chip = new QLabel;
    chip->setFixedSize(100, 30);
    flow->addWidget(chip);
    chips << chip;
  }
  // 100 + 6 + 100 + 6 + 100 = 312: three a line.
  EXPECT_EQ(flow->heightForWidth(312), 30 + 4 + 30);
  // One pixel short of 312, the third chip moves down and the lines hold 2, 2 and 1.
  EXPECT_EQ(flow->heightForWidth(311), 30 + 4 + 30 + 4 + 30);
  EXPECT_EQ(flow->heightForWidth(2000), 30);
  flow->setGeometry(QRect(0, 0, 312, 64));
  // The third chip starts at 2 * (100 + 6) = 212, and the second line at 30 + 4 = 34.
  EXPECT_EQ(chips[2]->geometry().topLeft(), QPoint(212, 0));
  EXPECT_EQ(chips[3]->geometry().topLeft(), QPoint(0, 34));
  // The preferred width is that of all five chips on one line, 524.
  EXPECT_EQ(flow->sizeHint().width(), 5 * 100 + 4 * 6);
}
