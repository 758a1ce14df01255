/*
 * Turns weather figures into the strings, icon code points and sizes of the home blocks, keeping
 * no state between calls. Functions with a loading flag test it before they look at the data, so a
 * wait does not read as a statement about the weather. Missing values become a dash, a fixed
 * phrase or an unset field, depending on the block. For the week, ovWeekScale comes first:
 * ovRangeBar places a day's bar with the lo and span it returns. The size functions at the end
 * read the text scale anew on each call.
 */
#include "screens/home/home_texts.h"

#include <QStringList>
#include <algorithm>

#include "core/number_text.h"
#include "theme/icons.h"
#include "theme/text_scale.h"

namespace {

const QString kNoData = QStringLiteral("No Data");
const QString kDash = QStringLiteral("–");
const QString kLoading = QStringLiteral("Loading…");
constexpr char32_t kCloud = 57770;

// A value ovRoundToInt gives no result for prints as "0", which looks like a real reading. Callers
// therefore test for a missing value before they come here.
QString whole(double v) { return QString::number(ovRoundToInt(v).value_or(0)); }

// Missing conditions and a missing label both give nullopt, so callers can compare the result with
// a unit without testing c first.
std::optional<QString> labelOf(const std::optional<OvConditions>& c, const QString& field) {
  return c ? c->label(field) : std::nullopt;
}

// The scale grows each line by what the text scale adds to its size.
double scaled(double base) { return base * ovTextScale(); }

}  // namespace

std::optional<QString> ovMeasured(const std::optional<OvConditions>& c,
                                  std::optional<double> value, int decimals, const QString& field) {
  if (!c || !value) return std::nullopt;
  const QString number = ovFixed(*value, decimals);
  const auto label = labelOf(c, field);
  if (!label) return number;
  // Only the start of the label is tested, so "°F" joins as "72°F" while "mph" gives "8 mph".
  if (label->startsWith(QStringLiteral("°"))) return number + *label;
  return number + QLatin1Char(' ') + *label;
}

std::optional<QString> ovAmount(const std::optional<OvConditions>& c,
                                std::optional<double> value, const QString& field) {
  if (!c || !value) return std::nullopt;
  const auto label = labelOf(c, field);
  // An empty label compares unequal to "in", so an amount without a unit is written whole. 0.25
  // with "in" gives "0.25 in"; 6 with "mm" gives "6 mm".
  const QString number = ovFixed(*value, label == QStringLiteral("in") ? 2 : 0);
  return label ? number + QLatin1Char(' ') + *label : number;
}

QString ovHomeTemperature(const std::optional<OvConditions>& c, bool loading) {
  // The dash wins even when conditions are passed in, so an old reading is not shown as the answer
  // being awaited.
  if (loading) return kDash;
  if (!c) return kNoData;
  return ovShortValue(c->temperature, c->label(QStringLiteral("temperature"))).value_or(kNoData);
}

QString ovHomeSky(const std::optional<OvConditions>& c, const std::optional<OvHourStep>& hour,
                  bool loading, bool unreached) {
  if (loading) return QStringLiteral("Loading the forecast…");
  if (unreached) return QStringLiteral("Forecast not reached");
  // The forecast hour's sky goes before the one in the conditions, which only fills in when the
  // hour is missing or has no sky.
  if (hour && hour->sky) return *hour->sky;
  if (c && c->sky) return *c->sky;
  return QStringLiteral("No forecast for this point");
}

QString ovHomeDetail(const std::optional<OvConditions>& c, bool loading, bool unreached) {
  if (loading) return QStringLiteral("Asking the nearest stations…");
  if (unreached) return QStringLiteral("Stations not reached");
  if (!c) return QStringLiteral("Nothing reporting within fifty miles");
  QStringList parts;
  if (const auto feels = c->feelsLikeShort()) parts << *feels;
  if (c->relativeHumidity) parts << whole(*c->relativeHumidity) + QStringLiteral("% RH");
  if (const auto dew = ovShortValue(c->dewpoint, c->label(QStringLiteral("dewpoint"))))
    parts << QStringLiteral("dew ") + *dew;
  // Reached when conditions exist but feels-like, humidity and dew point are all missing; without
  // it the line would be blank.
  if (parts.isEmpty()) return QStringLiteral("Wind and temperature only");
  return parts.join(QStringLiteral(" · "));
}

std::optional<QString> ovHomeStationLine(const std::optional<OvConditions>& c) {
  if (!c || !c->station) return std::nullopt;
  // A mile is 1609.344 metres, so a station 8047 m away reads "5.0 mi away".
  const double miles = double(c->station->distanceM) / 1609.344;
  return QStringLiteral("Measured at ") + c->station->label() + QStringLiteral(", ") +
         ovFixed(miles, 1) + QStringLiteral(" mi away · sky from the forecast");
}

OvTodayTexts ovTodayTexts(const OvDayBucket& today) {
  OvTodayTexts t;
  if (today.high) t.high = whole(*today.high) + QStringLiteral("°");
  if (today.low) t.low = whole(*today.low) + QStringLiteral("°");
  // The chance covers only the hours left in the bucket, so the wording follows their count: 12 or
  // more say "today", 11 say "in the rest of today". The limit is the one ovFullDay uses; change
  // both together.
  if (today.precipProbability)
    t.rain = whole(*today.precipProbability) + QStringLiteral("% chance of rain ") +
             (today.hours >= 12 ? QStringLiteral("today") : QStringLiteral("in the rest of today"));
  return t;
}

std::vector<OvMetric> ovHomeMetrics(bool compact, const std::optional<OvConditions>& c,
                                    const std::optional<OvHourStep>& hour,
                                    const std::optional<QString>& sunrise,
                                    const std::optional<QString>& sunset, bool loading,
                                    bool unreached) {
  std::vector<OvMetric> out;
  const auto field = [](const char* f) { return QString::fromLatin1(f); };
  if (loading) {
    // These labels repeat, in order, the ones pushed below for the same compact flag. Keep the two
    // lists in step, or cells change their names when the weather arrives.
    for (const char* label : {"Wind", compact ? "Dew" : "Dew point", "Pressure", "Visibility",
                              "Cloud", compact ? "Sunset" : "Rain 24h"})
      out.push_back({QString::fromUtf8(label), kDash, kLoading});
    return out;
  }

  // Wind: a gust only when it beats the speed.
  QString windNote = unreached ? QString() : QStringLiteral("Steady");
  // A missing speed counts as 0, so a gust reported alone is still shown. With speed 12, a gust of
  // 18 gives "Gusting 18", but a gust of 12 falls through to the direction, and to the default
  // note if there is none.
  if (c && c->windGust && *c->windGust > c->windSpeed.value_or(0))
    windNote = QStringLiteral("Gusting ") + whole(*c->windGust);
  else if (c && c->windDirectionCardinal)
    windNote = *c->windDirectionCardinal;
  // Arguments are evaluated before the call, so c must be tested here as well; the check inside
  // ovMeasured would come too late to guard c->windSpeed.
  out.push_back({QStringLiteral("Wind"),
                 ovMeasured(c, c ? c->windSpeed : std::nullopt, 0, field("wind_speed"))
                     .value_or(kNoData),
                 windNote});

  out.push_back({compact ? QStringLiteral("Dew") : QStringLiteral("Dew point"),
                 c ? c->dewpointShort().value_or(kNoData) : kNoData,
                 c && c->relativeHumidity ? whole(*c->relativeHumidity) + QStringLiteral("% RH")
                                          : QString()});

  // Inches of mercury need two decimals to show a change, as in 29.92; other units, such as 1013
  // hPa, are written whole.
  const bool inches = labelOf(c, field("pressure")) == QStringLiteral("inHg");
  out.push_back({QStringLiteral("Pressure"),
                 ovMeasured(c, c ? c->pressure : std::nullopt, inches ? 2 : 0, field("pressure"))
                     .value_or(kNoData),
                 c && c->station ? c->station->label() : QString()});

  out.push_back({QStringLiteral("Visibility"),
                 ovMeasured(c, c ? c->visibility : std::nullopt, 1, field("visibility"))
                     .value_or(kNoData),
                 QStringLiteral("Prevailing")});

  // Cloud comes from the forecast hour, not from the station's conditions, so it can be known
  // while the cells above say "No Data", and the other way round.
  out.push_back({QStringLiteral("Cloud"),
                 hour && hour->cloudCover ? whole(*hour->cloudCover) + QStringLiteral("%") : kNoData,
                 hour && hour->sky ? *hour->sky : QStringLiteral("Forecast")});

  const QString unknownSun = QStringLiteral("Sun times not known");
  // The sixth cell differs: compact shows the sunset with the sunrise as its note, the wide grid
  // shows the rain with the sunset as its note. A missing sun time is read as a sun that stays up,
  // unless the fetch failed, when it is simply not known.
  if (compact) {
    out.push_back({QStringLiteral("Sunset"), sunset.value_or(kNoData),
                   sunrise     ? QStringLiteral("Rise ") + *sunrise
                   : unreached ? unknownSun
                               : QStringLiteral("Polar day")});
  } else {
    out.push_back(
        {QStringLiteral("Rain 24h"),
         ovAmount(c, c ? c->precip24h : std::nullopt, field("precip_amount")).value_or(kNoData),
         sunset      ? QStringLiteral("Sun ") + *sunset
         : unreached ? unknownSun
                     : QStringLiteral("Sun does not set")});
  }
  return out;
}

char32_t ovWeatherGlyph(const std::optional<QString>& code) {
  if (!code) return kCloud;
  return Ph::weather(code->toStdString()).value_or(kCloud);
}

OvHourCell ovHourCell(const OvHourStep& step, bool first, bool use24h) {
  OvHourCell cell;
  cell.time = first ? QStringLiteral("Now") : step.label(use24h);
  cell.icon = ovWeatherGlyph(step.icon);
  // The colours follow the unrounded chance.
  cell.iconAccent = step.precipProbability && *step.precipProbability >= 55;
  cell.temperature = step.temperature ? whole(*step.temperature) + QStringLiteral("°") : kDash;
  // Without a chance the text stays empty, not a dash, and the accent stays off. The text turns
  // accented from 40 and the icon from 55, so a chance of 45 colours only the text.
  if (step.precipProbability) {
    cell.probability = whole(*step.precipProbability) + QStringLiteral("%");
    cell.probabilityAccent = *step.precipProbability >= 40;
  }
  return cell;
}

bool ovFullDay(const OvDayBucket& bucket) { return bucket.hours >= 12; }

OvWeekScale ovWeekScale(const std::vector<OvDayBucket>& days) {
  // A day already under way stretches the scale only when no day is whole.
  std::vector<const OvDayBucket*> basis;
  // The basis holds pointers into days, which must not change while they are in use.
  for (const auto& d : days)
    if (ovFullDay(d)) basis.push_back(&d);
  if (basis.empty())
    for (const auto& d : days) basis.push_back(&d);
  // Unset optionals tell "nothing seen yet" from a real 0 degrees. A day lacking one end still
  // contributes the other.
  std::optional<double> lo;
  std::optional<double> hi;
  for (const OvDayBucket* d : basis) {
    if (d->low) lo = lo ? std::min(*lo, *d->low) : *d->low;
    if (d->high) hi = hi ? std::max(*hi, *d->high) : *d->high;
  }
  OvWeekScale scale;
  scale.lo = lo.value_or(0);
  // The span is at least 1, so ovRangeBar does not divide by zero on equal, missing or crossed
  // ends. Lows of 50 and 55 with highs of 70 and 78 give lo 50 and span 28; no temperatures at all
  // give 0 and 1.
  scale.span = std::max(1.0, hi.value_or(1) - scale.lo);
  return scale;
}

OvDayTexts ovDayTexts(const OvDayBucket& bucket, bool today) {
  OvDayTexts t;
  t.day = today ? QStringLiteral("Today") : bucket.day();
  t.icon = ovWeatherGlyph(bucket.icon);
  if (bucket.precipProbability) {
    t.probability = whole(*bucket.precipProbability) + QStringLiteral("%");
    // The same limit as in ovHourCell, also tested on the unrounded chance, so both lists colour
    // alike.
    t.probabilityAccent = *bucket.precipProbability >= 40;
  }
  t.low = bucket.low ? whole(*bucket.low) + QStringLiteral("°") : kDash;
  t.high = bucket.high ? whole(*bucket.high) + QStringLiteral("°") : kDash;
  return t;
}

std::optional<OvBarSpan> ovRangeBar(const OvDayBucket& bucket, double lo, double span,
                                    double width) {
  if (!bucket.low || !bucket.high) return std::nullopt;
  // Clamping matters for a day that ovWeekScale left out as partial, since its ends may lie
  // outside the scale. The span must be above zero.
  const double start = std::clamp((*bucket.low - lo) / span, 0.0, 1.0);
  const double end = std::clamp((*bucket.high - lo) / span, 0.0, 1.0);
  // With lo 50, span 28 and width 100, a day from 57 to 71 runs from 0.25 to 0.75, so it starts at
  // 25 and is 50 wide. The minimum of 3 keeps a day with equal ends visible.
  return OvBarSpan{start * width, std::max(3.0, (end - start) * width)};
}

double ovHourCellWidth(bool compact) { return scaled(compact ? 56 : 60); }

double ovHourlyStripHeight(bool compact) {
  // Adds up the growth of three text lines sized 14, 15 and 14. At a scale of 1.2 that is 2.8 + 3
  // + 2.8 = 8.6, so the compact strip is 114.6 high. A scale below 1 gives negative growth, which
  // is dropped, so the strip keeps its base height.
  const double growth = (scaled(14) - 14) + (scaled(15) - 15) + (scaled(14) - 14);
  return (compact ? 106 : 110) + std::max(0.0, growth);
}

// Column widths scale as a whole, unlike the strip height: at 1.5 the compact columns take 78, 60
// and 93.
double ovDayColumnWidth(bool compact) { return scaled(compact ? 52 : 58); }
double ovChanceColumnWidth(bool compact) { return scaled(compact ? 40 : 46); }
double ovTempsColumnWidth(bool compact) { return scaled(compact ? 62 : 68); }
