// The home screen's weather texts and the week's scale, as tables of cases.
#include "screens/home/home_texts.h"

#include <gtest/gtest.h>

#include "theme/text_scale.h"

using nlohmann::json;

namespace {

// Builds the service's answer around `current` and runs it through the real
// OvConditions::fromWeather, so the texts are tested on parsed data. The result is dereferenced
// unchecked, so `current` and `labels` must make an answer the parser accepts.
OvConditions conditions(json current, json labels = {{"temperature", "°F"},
                                                     {"dewpoint", "°F"},
                                                     {"wind_speed", "mph"}}) {
  json answer = {{"current", std::move(current)}};
  // Each label lands at units.fields.<name>.label. Empty labels leave the answer without a "units"
  // key, which is how the cases without a unit are made.
  for (auto it = labels.begin(); it != labels.end(); ++it)
    answer["units"]["fields"][it.key()]["label"] = it.value();
  return *OvConditions::fromWeather(answer);
}

// An hour with only the given figures set. Sky, icon and cloud cover stay as OvHourStep leaves
// them, so the tests below see the fallbacks unless they fill these in.
OvHourStep hour(std::optional<double> probability, std::optional<double> temperature = 60) {
  OvHourStep s;
  s.time = OvInstant(std::chrono::seconds(1714564800));  // 12:00Z
  // The offset is added to UTC: 12:00Z less 300 minutes is 07:00, the "7 AM" and "07" that
  // StripCells expects.
  s.offset = std::chrono::minutes(-300);
  s.temperature = temperature;
  s.precipProbability = probability;
  return s;
}

// `hours` is how much of the day the bucket covers. It decides the rain wording in TodayLine and
// whether the day counts for the week's scale. Low and high can be missing independently.
OvDayBucket day(long long hours, std::optional<double> low, std::optional<double> high) {
  OvDayBucket b;
  b.date = QDate(2024, 5, 2);  // a Thursday
  b.hours = hours;
  b.low = low;
  b.high = high;
  return b;
}

}  // namespace

TEST(HomeTexts, ConditionsBlockLines) {
  const std::optional<OvConditions> none;
  EXPECT_EQ(ovHomeTemperature(none), "No Data");
  EXPECT_EQ(ovHomeSky(none, std::nullopt), "No forecast for this point");
  // The forecast hour's sky wins over the station's. An hour without a sky falls back to "Clear"
  // from the conditions.
  OvHourStep sky = hour(10);
  sky.sky = "Light Rain";
  EXPECT_EQ(ovHomeSky(conditions({{"sky", "Clear"}}), sky), "Light Rain");
  EXPECT_EQ(ovHomeSky(conditions({{"sky", "Clear"}}), hour(10)), "Clear");
  EXPECT_EQ(ovHomeDetail(none), "Nothing reporting within fifty miles");
  EXPECT_FALSE(ovHomeStationLine(none));
  // Before the answer: the lines say they are loading, and claim nothing about the place.
  EXPECT_EQ(ovHomeTemperature(none, true), "–");
  EXPECT_EQ(ovHomeSky(none, std::nullopt, true), "Loading the forecast…");
  EXPECT_EQ(ovHomeDetail(none, true), "Asking the nearest stations…");
  // The fetch failed with nothing held: not reached, rather than nothing there.
  EXPECT_EQ(ovHomeSky(none, std::nullopt, false, true), "Forecast not reached");
  EXPECT_EQ(ovHomeDetail(none, false, true), "Stations not reached");

  struct Case {
    json current;
    json labels;
    const char* temperature;
    const char* detail;
  };
  const json f = {{"temperature", "°F"}, {"dewpoint", "°F"}, {"wind_speed", "mph"}};
  // A degree label shrinks to a bare "°", any other label follows after a space, and no label
  // leaves the number alone. Halves round up: 71.5 gives 72 and 64.5 gives 65%. In the last row 20
  // °F with a 20 mph wind has a wind chill of about 4.2, hence "Feels 4°".
  const std::vector<Case> cases = {
      {{{"temperature", 71.4}}, f, "71°", "Wind and temperature only"},
      {{{"temperature", 295.2}}, {{"temperature", "K"}}, "295 K", "Wind and temperature only"},
      {{{"temperature", 71.5}}, json::object(), "72", "Wind and temperature only"},
      {{{"dewpoint", 50.2}, {"relative_humidity", 64.5}}, f, "No Data", "65% RH · dew 50°"},
      {{{"temperature", 20}, {"wind_speed", 20}, {"relative_humidity", 50}},
       f,
       "20°",
       "Feels 4° · 50% RH"},
  };
  for (const Case& c : cases) {
    const auto cond = conditions(c.current, c.labels);
    EXPECT_EQ(ovHomeTemperature(cond), c.temperature) << c.current.dump();
    EXPECT_EQ(ovHomeDetail(cond), c.detail) << c.current.dump();
  }

  // The "metar:" prefix is dropped from the id, and 4184 m / 1609.344 is 2.6 mi.
  auto withStation = conditions({{"station", {{"station_id", "metar:KOUN"}, {"distance_m", 4184}}}});
  EXPECT_EQ(ovHomeStationLine(withStation),
            "Measured at KOUN, 2.6 mi away · sky from the forecast");
}

TEST(HomeTexts, TodayLine) {
  EXPECT_EQ(ovTodayTexts(day(11, 38.5, 53.4)).high, "53°");
  EXPECT_EQ(ovTodayTexts(day(11, 38.5, 53.4)).low, "39°");
  // Without a high the text is absent here, whereas ovDayTexts shows a dash for a missing low.
  OvDayBucket rainy = day(11, std::nullopt, std::nullopt);
  rainy.precipProbability = 69.5;
  EXPECT_EQ(ovTodayTexts(rainy).rain, "70% chance of rain in the rest of today");
  EXPECT_FALSE(ovTodayTexts(rainy).high);
  // The wording changes between 11 and 12 hours: a bucket of 12 is already called "today" without
  // "the rest of".
  rainy.hours = 12;
  EXPECT_EQ(ovTodayTexts(rainy).rain, "70% chance of rain today");
  EXPECT_FALSE(ovTodayTexts(day(24, 1, 2)).rain);
}

TEST(HomeTexts, MeasuredAndAmountForms) {
  struct Case {
    double value;
    const char* label;  // null: the field has no label
    // True goes through ovAmount, which takes no decimals and chooses them by the label: two for
    // "in", none for "mm" or for no label. The row's `decimals` is then unused.
    bool amount;
    int decimals;
    const char* expected;
  };
  // 4.25 is exact in binary, so "4.3" shows that halves round away from zero, not to even. 9.96
  // keeps its decimal as "10.0", and "°F" is the label here that joins the number without a space.
  const std::vector<Case> cases = {
      {29.9212, "inHg", false, 2, "29.92 inHg"}, {1013.2, "hPa", false, 0, "1013 hPa"},
      {0.5, "in", true, 0, "0.50 in"},           {12.3, "mm", true, 0, "12 mm"},
      {12.3, nullptr, true, 0, "12"},            {9.96, "mi", false, 1, "10.0 mi"},
      {71.4, "°F", false, 0, "71°F"},            {4.25, nullptr, false, 1, "4.3"},
  };
  for (const Case& c : cases) {
    json labels = json::object();
    if (c.label) labels["x"] = c.label;
    const std::optional<OvConditions> cond = conditions(json::object(), labels);
    const auto text = c.amount ? ovAmount(cond, c.value, "x") : ovMeasured(cond, c.value, c.decimals, "x");
    EXPECT_EQ(text, c.expected) << c.value;
  }
  // Missing conditions or a missing value give no text at all, so the caller chooses the
  // placeholder.
  EXPECT_FALSE(ovMeasured(std::nullopt, 3.0, 0, "x"));
  EXPECT_FALSE(ovAmount(conditions(json::object()), std::nullopt, "x"));
}

TEST(HomeTexts, SixMetrics) {
  // Takes one column of the cells, notes or values, so a single list comparison also checks their
  // order.
  auto values = [](const std::vector<OvMetric>& m, bool notes) {
    QStringList out;
    for (const auto& x : m) out << (notes ? x.note : x.value);
    return out;
  };
  // No conditions at all.
  const auto empty = ovHomeMetrics(false, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  // An assertion, because the cells are indexed up to [5] below.
  ASSERT_EQ(empty.size(), 6u);
  EXPECT_EQ(values(empty, false), QStringList({"No Data", "No Data", "No Data", "No Data",
                                               "No Data", "No Data"}));
  // With an answer in hand, missing figures are read as facts: no gust or direction is "Steady",
  // and no sunset means the sun does not set.
  EXPECT_EQ(values(empty, true), QStringList({"Steady", "", "", "Prevailing", "Forecast",
                                              "Sun does not set"}));
  EXPECT_EQ(empty[1].label, "Dew point");
  EXPECT_EQ(empty[5].label, "Rain 24h");
  const auto compact = ovHomeMetrics(true, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(compact[1].label, "Dew");
  // The compact layout's last cell shows the sunset, where the wide one shows rain and keeps the
  // sunset for the note.
  EXPECT_EQ(compact[5], (OvMetric{"Sunset", "No Data", "Polar day"}));
  // Not reached: no note claims a steady wind or a sun that does not set.
  const auto unreached =
      ovHomeMetrics(false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, true);
  EXPECT_EQ(values(unreached, false), values(empty, false));
  EXPECT_EQ(values(unreached, true),
            QStringList({"", "", "", "Prevailing", "Forecast", "Sun times not known"}));
  EXPECT_EQ(
      ovHomeMetrics(true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, true)[5],
      (OvMetric{"Sunset", "No Data", "Sun times not known"}));
  // Loading: every cell waits, labels as always.
  for (const bool c : {false, true}) {
    const auto loading =
        ovHomeMetrics(c, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true);
    // Only the labels are taken from the answered cells, so this fails if loading renames or
    // reorders a cell.
    const auto answered = c ? compact : empty;
    ASSERT_EQ(loading.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
      EXPECT_EQ(loading[i], (OvMetric{answered[i].label, "–", "Loading…"})) << i;
  }

  // Wind notes: a gust above the speed (a missing speed counts 0), else the direction.
  struct Wind {
    json current;
    const char* value;
    const char* note;
  };
  // A gust equal to the speed is not above it, so 12 against 12 falls to the direction, or to
  // "Steady" without one. 20.5 against 12 reads "Gusting 21", and 5 with no speed still beats 0.
  const std::vector<Wind> winds = {
      {{{"wind_speed", 12}, {"wind_gust", 12}, {"wind_direction_cardinal", "SW"}}, "12 mph", "SW"},
      {{{"wind_speed", 12}, {"wind_gust", 12}}, "12 mph", "Steady"},
      {{{"wind_speed", 12}, {"wind_gust", 20.5}, {"wind_direction_cardinal", "SW"}},
       "12 mph",
       "Gusting 21"},
      {{{"wind_gust", 5}}, "No Data", "Gusting 5"},
  };
  for (const Wind& w : winds) {
    const auto m = ovHomeMetrics(false, conditions(w.current), std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(m[0].value, w.value) << w.current.dump();
    EXPECT_EQ(m[0].note, w.note) << w.current.dump();
  }

  // Everything known.
  const auto full = conditions(
      {{"dewpoint", 33.8},
       {"relative_humidity", 75},
       {"pressure", 29.8712},
       {"visibility", 10},
       {"precip_24h", 0.12},
       {"station", {{"station_id", "metar:KOUN"}, {"name", "Norman/Max Westheimer"}}}},
      {{"dewpoint", "°F"}, {"pressure", "inHg"}, {"visibility", "mi"}, {"precip_amount", "in"}});
  OvHourStep h = hour(10);
  h.cloudCover = 84.5;
  h.sky = "Mostly Cloudy";
  const auto wide = ovHomeMetrics(false, full, h, QString("7:31 AM"), QString("5:19 PM"));
  // `full` has no wind, so the first cell stays "No Data" among known ones. Cloud cover comes from
  // the hour, 84.5 rounding to 85%; the other figures come from the conditions.
  EXPECT_EQ(values(wide, false),
            QStringList({"No Data", "34°", "29.87 inHg", "10.0 mi", "85%", "0.12 in"}));
  EXPECT_EQ(values(wide, true), QStringList({"Steady", "75% RH", "Norman/Max Westheimer",
                                             "Prevailing", "Mostly Cloudy", "Sun 5:19 PM"}));
  const auto narrow = ovHomeMetrics(true, full, h, QString("7:31 AM"), QString("5:19 PM"));
  // The fourth argument is the sunrise and the fifth the sunset; swapping them would show here.
  EXPECT_EQ(narrow[5], (OvMetric{"Sunset", "5:19 PM", "Rise 7:31 AM"}));
}

TEST(HomeTexts, StripCells) {
  struct Case {
    std::optional<double> probability;
    std::optional<double> temperature;
    const char* text;
    bool iconAccent;
    bool textAccent;
    const char* temp;
  };
  // The accents compare the raw probability, not the rounded text. 54.6 prints "55%" but misses
  // the icon's limit of 55, and 39.5 prints "40%" but misses the text's limit of 40.
  const std::vector<Case> cases = {
      {54.6, 60.5, "55%", false, true, "61°"}, {55, 60, "55%", true, true, "60°"},
      {39.5, 60, "40%", false, false, "60°"},  {40, 60, "40%", false, true, "60°"},
      {std::nullopt, std::nullopt, "", false, false, "–"},
  };
  for (const Case& c : cases) {
    const OvHourCell cell = ovHourCell(hour(c.probability, c.temperature), false, false);
    EXPECT_EQ(cell.probability, c.text);
    EXPECT_EQ(cell.iconAccent, c.iconAccent) << c.text;
    EXPECT_EQ(cell.probabilityAccent, c.textAccent) << c.text;
    EXPECT_EQ(cell.temperature, c.temp);
    // hour() names no icon, so this is the same fallback glyph that the unknown name "volcano"
    // gets below.
    EXPECT_EQ(cell.icon, 57770u);
  }
  // The first cell is "Now" whatever its time; the others the local hour.
  EXPECT_EQ(ovHourCell(hour(10), true, false).time, "Now");
  EXPECT_EQ(ovHourCell(hour(10), false, false).time, "7 AM");
  // The last argument selects the 24-hour clock, with a leading zero and no AM or PM.
  EXPECT_EQ(ovHourCell(hour(10), false, true).time, "07");
  OvHourStep unknown = hour(10);
  unknown.icon = "volcano";
  EXPECT_EQ(ovHourCell(unknown, false, false).icon, 57770u);
  unknown.icon = "rain";
  EXPECT_EQ(ovHourCell(unknown, false, false).icon, 57780u);

  // The flag alone makes it "Today"; the bucket's date is the same Thursday in both calls.
  EXPECT_EQ(ovDayTexts(day(5, 1, 2), true).day, "Today");
  EXPECT_EQ(ovDayTexts(day(24, 1, 2), false).day, "Thu");
  EXPECT_EQ(ovDayTexts(day(24, std::nullopt, 2), false).low, "–");
}

TEST(HomeTexts, WeekScaleAndRangeBars) {
  // Today of 5 hours holds the week's lowest low: the scale comes from the full days and
  // today's bar is clamped at the left.
  const std::vector<OvDayBucket> week = {day(5, 20, 40), day(24, 30, 50), day(24, 35, 60)};
  // The two full days have lows of 30 and 35 and highs of 50 and 60, so the scale runs from 30 to
  // 60.
  const OvWeekScale s = ovWeekScale(week);
  EXPECT_EQ(s.lo, 30);
  EXPECT_EQ(s.span, 30);
  // 300 px over 30 degrees is 10 px a degree. The low of 20 would start at −100 and is moved to 0;
  // the high of 40 ends at 100. The width is therefore 100, not the 200 of the unclamped range.
  const auto bar = ovRangeBar(week[0], s.lo, s.span, 300);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->start, 0);
  EXPECT_DOUBLE_EQ(bar->width, 100);
  // Only partial days: they make the scale.
  EXPECT_EQ(ovWeekScale({day(5, 20, 40)}).lo, 20);
  // No highs or lows: lo 0, span 1, empty bars.
  const OvWeekScale empty = ovWeekScale({day(24, std::nullopt, std::nullopt)});
  EXPECT_EQ(empty.lo, 0);
  EXPECT_EQ(empty.span, 1);
  // One missing end is enough for no bar, even with the other known.
  EXPECT_FALSE(ovRangeBar(day(24, std::nullopt, 3), 0, 1, 300));
  // A low equal to the high: a 3-px bar; a span under 1 counts as 1.
  EXPECT_EQ(ovRangeBar(day(24, 45, 45), 30, 30, 300)->width, 3);
  EXPECT_EQ(ovWeekScale({day(24, 45, 45.5)}).span, 1);
}

TEST(HomeTexts, SizesFollowTheTextScale) {
  EXPECT_EQ(ovHourCellWidth(false), 60);
  EXPECT_EQ(ovHourlyStripHeight(false), 110);
  EXPECT_EQ(ovHourlyStripHeight(true), 106);
  // The scale is shared by the whole process, and the size functions read it at each call.
  ovSetTextScale(1.5);
  EXPECT_EQ(ovHourCellWidth(false), 90);
  EXPECT_EQ(ovHourCellWidth(true), 84);
  // The strip grows by 21.5 px, not by half of 110, so only part of its height follows the text.
  // The widths here do scale whole: 60 becomes 90.
  EXPECT_EQ(ovHourlyStripHeight(false), 110 + 21.5);
  EXPECT_EQ(ovDayColumnWidth(false), 87);
  EXPECT_EQ(ovTempsColumnWidth(true), 93);
  ovSetTextScale(0.8);
  EXPECT_EQ(ovHourlyStripHeight(true), 106);  // never shrinks
  // Puts the shared scale back for tests run later in this process. The checks above are EXPECTs,
  // which do not return early; a failing ASSERT would skip this line.
  ovSetTextScale(1.0);
}
