/*
 * Turns alert records, alert groups and temperatures into colours. An alert gets one of the four
 * fixed significance colours whatever the palette, while a group's tint and the colour for a
 * missing temperature come from the palette in force. Temperatures are converted to Celsius and
 * blended between fixed stops.
 */
#include "theme/record_colors.h"

#include <array>
#include <cmath>

#include "core/number_text.h"
#include "theme/colors.h"
#include "theme/significance.h"

QColor ovAlertColor(const OvAlert& alert) {
  return OvSignificance::of(alert.severity.value_or(QString()), alert.significance.value_or(QString()));
}

QColor tint(OvAlertGroup g) {
  switch (g) {
    case OvAlertGroup::lifeThreatening:
      return OvSignificance::warningInk();
    case OvAlertGroup::stormTracking:
      return OvColors::accent300();
    case OvAlertGroup::conditions:
      return OvColors::neutral400();
  }
  return {};
}

QColor stationTempColor(std::optional<double> value, const QString& unit) {
  struct Stop {
    double c;
    int r, g, b;
  };
  static constexpr std::array<Stop, 8> kStops{{{-25, 179, 157, 219},
                                               {-10, 143, 184, 232},
                                               {4, 74, 144, 217},
                                               {16, 63, 166, 106},
                                               {24, 216, 201, 74},
                                               {29, 231, 156, 60},
                                               {32, 240, 124, 30},
                                               {40, 217, 43, 43}}};
  // Missing, NaN and infinite readings stop here, before the search and the division.
  if (!value || !std::isfinite(*value)) return OvColors::neutral500();
  double c = *value;
  // Any unit other than exactly "F" or "K" is taken as Celsius.
  if (unit == QLatin1String("F"))
    c = (c - 32) * 5 / 9;
  else if (unit == QLatin1String("K"))
    c = c - 273.15;
  if (c <= kStops.front().c) return QColor(kStops.front().r, kStops.front().g, kStops.front().b);
  if (c >= kStops.back().c) return QColor(kStops.back().r, kStops.back().g, kStops.back().b);
  // The two returns above leave c strictly between the end stops, so the search stays inside the
  // table, which must remain in ascending order. For 46.4 F, c is 8: the stops are 4 and 16, t is
  // 1/3, and the channels are about 70.3, 151.3 and 180 before rounding.
  std::size_t i = 1;
  while (kStops[i].c < c) ++i;
  const Stop& lo = kStops[i - 1];
  const Stop& hi = kStops[i];
  const double t = (c - lo.c) / (hi.c - lo.c);
  auto channel = [t](int a, int b) { return static_cast<int>(*ovRoundToInt(a + (b - a) * t)); };
  return QColor(channel(lo.r, hi.r), channel(lo.g, hi.g), channel(lo.b, hi.b));
}
