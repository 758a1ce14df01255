/*
 * Checks the rules that turn a spotter's answers into a report. The early tests fix the order of
 * event kinds, the limits on magnitudes and the wording of numbers and compass directions.
 * composeReport then sorts a map of answers into a magnitude, flags, text and a list of what is
 * still missing. composeNarrative takes the same kind of map plus an input with times, places and
 * display choices, and writes the sentences that the remaining tests compare word for word.
 */
#include "models/report_form.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "core/geo.h"
#include "support/print.h"

using T = OvEventType;

namespace {

// Built in local time because the narrative prints a local clock: 16:05 must read "4:05 PM" in
// whatever zone the tests run.
OvInstant local(int day, int hour, int minute) {
  return ovFromDateTime(QDateTime(QDate(2024, 5, day), QTime(hour, minute), Qt::LocalTime));
}

// A point `miles` from the spotter, due east.
const LatLng kSpotter{35.2, -97.4};
// Dividing miles by miles per metre gives metres, so 2 miles becomes about 3219; 90 is the bearing
// for east.
LatLng eastBy(double miles) { return *geodesy::destination(kSpotter, miles / kMilesPerMetre, 90); }

// The baseline is an event seen at 16:05 and written up at 18:00 on the same day, with no places
// set, so a test changes only what it is about.
OvNarrativeInput input(OvEventType t) {
  OvNarrativeInput in;
  in.type = t;
  in.now = local(10, 18, 0);
  in.seenAt = local(10, 16, 5);
  return in;
}

}  // namespace

TEST(ReportForm, OrderBeginsWithTornadoAndHoldsEveryKindOnce) {
  // Tornado leads even though the list names it last. The unknown name is skipped, the second
  // "hail" is ignored, and kinds not named follow in their default order, which keeps the total at
  // 24.
  const auto order = ovOrderedBy({"hail", "no_such_kind", "hail", "tornado"});
  ASSERT_EQ(order.size(), 24u);
  EXPECT_EQ(std::vector<T>(order.begin(), order.begin() + 5),
            (std::vector<T>{T::tornado, T::hail, T::windDamage, T::treeDown, T::highWind}));
  EXPECT_EQ(ovOrderedBy({}),
            std::vector<T>(kOvEventDefaultOrder.begin(), kOvEventDefaultOrder.end()));
  // Named kinds come straight after tornado, even "other"; hail then opens the default remainder.
  const auto byServer = ovOrderedBy({"other", "sleet"});
  EXPECT_EQ(std::vector<T>(byServer.begin(), byServer.begin() + 4),
            (std::vector<T>{T::tornado, T::other, T::sleet, T::hail}));
}

TEST(ReportForm, PresentationAndMagnitudeRules) {
  EXPECT_EQ(icon(T::tornado), 59532);
  EXPECT_EQ(shortHint(T::highWind), "gust 40+ mph");
  EXPECT_FALSE(hint(T::waterspout));
  EXPECT_EQ(magnitudeUnit(T::flood), "ft");
  EXPECT_FALSE(magnitudeUnit(T::tornado));
  int withRule = 0;
  for (const auto& i : kOvEventTypes) {
    const auto rule = ovMagnitudeSpec(i.value);
    // A kind has a magnitude rule exactly when it has a short label, and the number question below
    // must repeat the limits, step and label of that rule.
    EXPECT_EQ(bool(rule), bool(magnitudeShortLabel(i.value))) << i.name;
    if (!rule) continue;
    ++withRule;
    // The magnitude question carries the rule.
    bool found = false;
    for (const auto& f : ovReportFields(i.value)) {
      if (f->key != "magnitude") continue;
      found = true;
      // The cast is unchecked, so any field with the key "magnitude" has to be an OvNumberField.
      const auto& n = static_cast<const OvNumberField&>(*f);
      EXPECT_TRUE(n.isMagnitude);
      EXPECT_EQ(n.min, rule->min);
      EXPECT_EQ(n.max, rule->max);
      EXPECT_EQ(n.required, rule->required);
      EXPECT_EQ(n.step, magnitudeStep(i.value));
      EXPECT_EQ(n.label, magnitudeShortLabel(i.value));
    }
    // Without this, a kind with a rule but no magnitude question would pass unnoticed.
    EXPECT_TRUE(found) << i.name;
  }
  // Guards the loop itself: if ovMagnitudeSpec stopped returning rules, every check inside would
  // be skipped.
  EXPECT_EQ(withRule, 10);
  EXPECT_TRUE(ovReportFields(T::wildfire).empty());
}

TEST(ReportForm, NumbersAndHailNames) {
  // At most two decimals are kept and trailing zeros are dropped, so 0.125 rounds to "0.13" and
  // 600 stays "600".
  for (auto [v, text] : std::vector<std::pair<double, const char*>>{{1, "1"},
                                                                    {0.5, "0.5"},
                                                                    {0.25, "0.25"},
                                                                    {0.88, "0.88"},
                                                                    {12.5, "12.5"},
                                                                    {600, "600"},
                                                                    {0.125, "0.13"}})
    EXPECT_EQ(ovNum(v), text) << v;
  EXPECT_EQ(ovHailReferenceName(0.75), "Penny");
  // A size slightly off still finds its name: 0.7495 counts as 0.75, while 0.7 is too far away.
  EXPECT_EQ(ovHailReferenceName(0.7495), "Penny");
  EXPECT_EQ(ovHailReferenceName(1.0), "Quarter");
  EXPECT_FALSE(ovHailReferenceName(0.7));
  EXPECT_FALSE(ovHailReferenceName(3.0));
  EXPECT_FALSE(ovHailReferenceName(std::nullopt));
}

TEST(ReportForm, CompassWords) {
  // Each word covers 45 degrees centred on its direction, and the lower edge belongs to it: 22.5
  // is already northeast and 337.5 already north, while 292 is still west, just short of 292.5.
  // Bearings outside 0 to 360 wrap around, so -45 is 315 and -630 is 90.
  for (auto [b, word] : std::vector<std::pair<double, const char*>>{{0, "north"},
                                                                    {22.4, "north"},
                                                                    {22.5, "northeast"},
                                                                    {359, "north"},
                                                                    {-45, "northwest"},
                                                                    {180, "south"},
                                                                    {-720 + 90, "east"},
                                                                    {337.5, "north"},
                                                                    {292, "west"}})
    EXPECT_EQ(ovCompassWord(b), word) << b;
}

TEST(ReportForm, ComposeReportValuesAndMissing) {
  // windDamage gust out of range is missing although optional, and is no magnitude.
  auto c = composeReport({{"magnitude", 300.0}, {"damage", QStringList{"Roof damage"}}},
                         T::windDamage, true, false);
  EXPECT_FALSE(c.magnitude);
  EXPECT_EQ(c.missing, QStringList{"gust between 20 and 250 mph"});
  EXPECT_TRUE(c.damageSeen);

  c = composeReport({}, T::highWind, true, false);
  // value(0) gives an empty string if the list is empty, so a failure here is reported instead of
  // reading out of range.
  EXPECT_EQ(c.missing.value(0), "gust");
  EXPECT_FALSE(c.damageSeen);
  c = composeReport(
      {{"magnitude", 60.0}, {"method", QString("Measured")}, {"damage", QStringList{"Limbs down"}}},
      T::highWind, true, false);
  EXPECT_EQ(c.magnitude, 60.0);
  EXPECT_TRUE(c.measured);
  EXPECT_TRUE(c.damageSeen);
  // The gust and its method go into their own fields and are not repeated in the text.
  EXPECT_EQ(c.text, "Damage: Limbs down.");
  EXPECT_TRUE(c.missing.isEmpty());

  c = composeReport({}, T::funnelCloud, false, false);
  // Unanswered questions are listed by their lower-cased wording, and the missing place comes
  // after them.
  EXPECT_EQ(c.missing, (QStringList{"i watched it rotate", "where it is"}));
  EXPECT_FALSE(c.onGround);

  c = composeReport({{"magnitude", 1.0}, {"hail_ref", QString("Quarter")}}, T::hail, true, false);
  // Size and reference are answered, yet the report is incomplete until there is a photo. With no
  // method given, measured stays false.
  EXPECT_EQ(c.missing, QStringList{"a photo of the hail"});
  EXPECT_EQ(c.magnitude, 1.0);
  EXPECT_FALSE(c.measured);

  // Rotation in the cloud base alone does not put the tornado on the ground; one sign at ground
  // level, such as the dust whirl in the next case, is enough to do so.
  EXPECT_EQ(composeReport({{"saw", QStringList{"Rotation in the cloud base only"}}}, T::tornado,
                          true, false)
                .onGround,
            false);
  EXPECT_EQ(
      composeReport(
          {{"saw", QStringList{"Rotation in the cloud base only", "Dust whirl under funnel"}}},
          T::tornado, true, false)
          .onGround,
      true);
  EXPECT_FALSE(composeReport({}, T::tornado, true, false).onGround);
  // A power line down is damage by its kind alone, without any answer; fog is not.
  EXPECT_TRUE(composeReport({}, T::powerLineDown, true, false).damageSeen);
  EXPECT_FALSE(composeReport({}, T::denseFog, true, false).damageSeen);

  c = composeReport({{"damage", QStringList{"Across a road", "Whole tree"}}, {"limb", 14.0}},
                    T::treeDown, true, false);
  // The report text lists the choices as answered, while the narrative for the same answers below
  // puts the whole tree first.
  EXPECT_EQ(c.text, "What came down: Across a road, Whole tree. Trunk or limb: 14 in across.");
  // A value of the wrong type is no answer.
  c = composeReport({{"visibility", 3.0}, {"rotating", QString("yes")}}, T::denseFog, true, true);
  EXPECT_EQ(c.missing, QStringList{"visibility"});
  c = composeReport({{"visibility", QString("Near zero")}}, T::denseFog, true, true);
  EXPECT_EQ(c.text, "Visibility: Near zero.");
  c = composeReport({{"blizzard", true}}, T::blizzard, true, true);
  EXPECT_EQ(c.text, "35+ mph wind with visibility a quarter mile or less.");
}

TEST(ReportForm, NarrativeLeadAndDetails) {
  // The same input is reused and changed step by step in the first half of this test, so the
  // points, clock style and photo set for one kind still apply to the next.
  auto in = input(T::highWind);
  EXPECT_EQ(composeNarrative({{"magnitude", 60.0}, {"method", QString("Measured")}}, in),
            "High wind, measured 60 mph gust at 4:05 PM.");
  in.type = T::windDamage;
  // A gust of 300 is out of range and left out, leaving the damage to tell the story. The choices
  // are put in a fixed order, limbs before roof, whatever order they were ticked in.
  EXPECT_EQ(composeNarrative(
                {{"magnitude", 300.0}, {"damage", QStringList{"Roof damage", "Limbs down"}}}, in),
            "Thunderstorm wind damage at 4:05 PM. Limbs down and roof damage.");
  in.type = T::treeDown;
  in.spotterPoint = kSpotter;
  in.eventPoint = eastBy(1.04);
  EXPECT_EQ(composeNarrative({{"damage", QStringList{"Across a road", "Whole tree"}}}, in),
            "Tree down 1 mile east of the spotter at 4:05 PM. Whole tree down and lying across a "
            "road.");
  in.type = T::hail;
  in.eventPoint = eastBy(2);
  in.use24h = true;
  in.seenAt = local(9, 16, 5);
  in.hasPhoto = true;
  // 1 in has a reference name, so "Quarter size" leads and the figure follows in brackets. The
  // event was seen on the 9th and written up on the 10th, hence "yesterday".
  EXPECT_EQ(composeNarrative({{"magnitude", 1.0}, {"method", QString("Measured")}}, in),
            "Quarter size hail (1 in), measured, 2 miles east of the spotter at 16:05 yesterday. "
            "Photo attached.");
  // 1.1 in has no reference name, so the figure itself leads, and without a method the size is
  // called estimated. At 20 in the size is out of range and dropped altogether.
  EXPECT_TRUE(
      composeNarrative({{"magnitude", 1.1}}, in).startsWith("1.1 in hail, estimated, 2 miles"));
  EXPECT_TRUE(composeNarrative({{"magnitude", 20.0}}, in).startsWith("Hail 2 miles"));
  in.type = std::nullopt;
  // Without an event kind there is no sentence to build, so the result is empty whatever the
  // answers are.
  EXPECT_EQ(composeNarrative({{"magnitude", 1.0}}, in), "");

  in = input(T::denseFog);
  // The stored choice has no unit; the narrative lowers its first letter and adds "mile".
  EXPECT_EQ(composeNarrative({{"visibility", QString("Under a quarter")}}, in),
            "Dense fog at 4:05 PM. Visibility under a quarter mile.");
  in = input(T::heavySnow);
  EXPECT_EQ(composeNarrative({{"magnitude", 6.5}, {"rate", 1.5}}, in),
            "Heavy snow, 6.5 in on the ground at 4:05 PM. Falling at 1.5 in/hr.");
  in = input(T::funnelCloud);
  // The same "rotating" answer is worded by kind: "observed" for a funnel cloud, "visible and
  // persistent" for a wall cloud below.
  EXPECT_EQ(composeNarrative({{"rotating", true}}, in),
            "Funnel cloud at 4:05 PM. Rotation observed.");
  in = input(T::wallCloud);
  EXPECT_EQ(composeNarrative({{"rotating", true}}, in),
            "Wall cloud at 4:05 PM. Rotation visible and persistent.");
  in = input(T::blizzard);
  EXPECT_EQ(composeNarrative({{"blizzard", true}}, in),
            "Blizzard conditions at 4:05 PM. Wind 35 mph or more with visibility a quarter mile "
            "or less.");
  in = input(T::other);
  EXPECT_EQ(composeNarrative({}, in), "Other weather at 4:05 PM.");
}

TEST(ReportForm, NarrativePlaces) {
  struct Case {
    double miles;
    bool metric;
    const char* place;
  };
  // Very short distances become the spotter's own position. Others are rounded to one decimal with
  // a trailing zero dropped, so 1.04 gives "1 mile" in the singular and 9.96 gives "10 miles".
  // Farther out only whole numbers are used, as 12.4 shows. In metric, 1 mile is 1.609 km and
  // reads "1.6 km".
  for (const auto& c : std::vector<Case>{{0.03, false, "Tornado at the spotter's position"},
                                         {1.04, false, "Tornado 1 mile east of the spotter"},
                                         {9.96, false, "Tornado 10 miles east of the spotter"},
                                         {12.4, false, "Tornado 12 miles east of the spotter"},
                                         {2.5, false, "Tornado 2.5 miles east of the spotter"},
                                         {1.0, true, "Tornado 1.6 km east of the spotter"},
                                         {0.6214, true, "Tornado 1 km east of the spotter"}}) {
    auto in = input(T::tornado);
    in.spotterPoint = kSpotter;
    in.eventPoint = eastBy(c.miles);
    in.metric = c.metric;
    EXPECT_EQ(composeNarrative({}, in), QString(c.place) + " at 4:05 PM.") << c.miles;
  }
  auto in = input(T::tornado);
  in.eventPoint = eastBy(3);  // no spotter point: no place
  EXPECT_EQ(composeNarrative({}, in), "Tornado at 4:05 PM.");
}

TEST(ReportForm, NarrativeClock) {
  struct Case {
    int day, hour, minute;
    bool use24h;
    const char* clock;
  };
  // Midnight and noon both read as 12 on the short clock. Only the day just before the writing,
  // the 9th, earns "yesterday"; the 8th and even the 11th, which lies after it, show the bare
  // time.
  for (const auto& c : std::vector<Case>{{10, 0, 5, false, "12:05 AM"},
                                         {10, 12, 30, false, "12:30 PM"},
                                         {10, 23, 59, false, "11:59 PM"},
                                         {10, 0, 5, true, "00:05"},
                                         {9, 23, 0, true, "23:00 yesterday"},
                                         {8, 23, 0, true, "23:00"},
                                         {11, 1, 0, false, "1:00 AM"}}) {
    auto in = input(T::sleet);
    in.seenAt = local(c.day, c.hour, c.minute);
    in.use24h = c.use24h;
    EXPECT_EQ(composeNarrative({}, in), QString("Sleet at ") + c.clock + ".") << c.clock;
  }
}

TEST(ReportForm, NarrativeRelay) {
  auto in = input(T::tornado);
  in.relayOrgName = " County EOC ";
  in.observerName = "   ";
  // Names are trimmed first, so an observer name of blanks counts as none and only the relaying
  // organisation is mentioned.
  EXPECT_EQ(composeNarrative({}, in), "Tornado at 4:05 PM. Relayed by County EOC.");
  in.observerName = " Ann Lee";
  EXPECT_EQ(composeNarrative({}, in),
            "Tornado at 4:05 PM. Reported by Ann Lee, relayed by County EOC.");
  in.relayOrgName = " ";
  // The observer's name is still set here, but without an organisation the whole relay sentence is
  // left out.
  EXPECT_EQ(composeNarrative({}, in), "Tornado at 4:05 PM.");
}
