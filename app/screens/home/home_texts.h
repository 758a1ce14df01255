#pragma once
// The texts of the home screen's weather blocks, as pure functions of the weather the home
// console holds, and the sizes the blocks take under the user's text scale. The blocks
// only draw what these return.

#include <QString>
#include <optional>
#include <vector>

#include "models/weather.h"

// One cell of the metrics grid.
struct OvMetric {
  QString label;
  QString value;
  QString note;
  friend bool operator==(const OvMetric&, const OvMetric&) = default;
};

// The value with `decimals` decimals, then the field's unit label ("°" joined, any other
// after a blank, none without a label); none without conditions or value.
std::optional<QString> ovMeasured(const std::optional<OvConditions>& c,
                                  std::optional<double> value, int decimals, const QString& field);
// A precipitation amount: 2 decimals in inches, else whole; then " " and the label.
std::optional<QString> ovAmount(const std::optional<OvConditions>& c,
                                std::optional<double> value, const QString& field);

// The conditions block's lines. `loading`: the weather answer is still awaited, so the
// lines say so instead of stating that nothing is known about the place; `unreached`: the
// fetch failed with no weather held, so they say that instead.
QString ovHomeTemperature(const std::optional<OvConditions>& c, bool loading = false);
QString ovHomeSky(const std::optional<OvConditions>& c, const std::optional<OvHourStep>& hour,
                  bool loading = false, bool unreached = false);
QString ovHomeDetail(const std::optional<OvConditions>& c, bool loading = false,
                     bool unreached = false);
// "Measured at …", only when the conditions name their station.
std::optional<QString> ovHomeStationLine(const std::optional<OvConditions>& c);

// Today's line: the high, the low and the rain chance, each only when known.
struct OvTodayTexts {
  std::optional<QString> high;
  std::optional<QString> low;
  std::optional<QString> rain;
};
OvTodayTexts ovTodayTexts(const OvDayBucket& today);

// The six metrics; the sun texts are the place's local clock times. `loading`: every cell
// waits for the weather answer; `unreached`: no weather came, so no note claims a steady
// wind or a sun that does not set.
std::vector<OvMetric> ovHomeMetrics(bool compact, const std::optional<OvConditions>& c,
                                    const std::optional<OvHourStep>& hour,
                                    const std::optional<QString>& sunrise,
                                    const std::optional<QString>& sunset, bool loading = false,
                                    bool unreached = false);

// A weather icon's code point, the cloud when the code has none.
char32_t ovWeatherGlyph(const std::optional<QString>& code);

// One cell of the hourly strip.
struct OvHourCell {
  QString time;
  char32_t icon = 0;
  bool iconAccent = false;
  QString temperature;
  QString probability;
  bool probabilityAccent = false;
  friend bool operator==(const OvHourCell&, const OvHourCell&) = default;
};
OvHourCell ovHourCell(const OvHourStep& step, bool first, bool use24h);

// The week's temperature scale the range bars share.
struct OvWeekScale {
  double lo = 0;
  double span = 1;
};
OvWeekScale ovWeekScale(const std::vector<OvDayBucket>& days);

// One row of the daily list.
struct OvDayTexts {
  QString day;
  char32_t icon = 0;
  QString probability;
  bool probabilityAccent = false;
  QString low;
  QString high;
};
OvDayTexts ovDayTexts(const OvDayBucket& bucket, bool today);

// The range bar's start and width in a track `width` wide; none without low or high.
struct OvBarSpan {
  double start = 0;
  double width = 0;
};
std::optional<OvBarSpan> ovRangeBar(const OvDayBucket& bucket, double lo, double span,
                                    double width);
// A full day holds 12 forecast hours or more.
bool ovFullDay(const OvDayBucket& bucket);

// Sizes under the text scale.
double ovHourCellWidth(bool compact);
double ovHourlyStripHeight(bool compact);
double ovDayColumnWidth(bool compact);
double ovChanceColumnWidth(bool compact);
double ovTempsColumnWidth(bool compact);
