/*
 * Maps alert severity and significance to four fixed colours, and maps those colours on to the
 * inks of the current palette. The fixed values act as keys between the two steps: inkFor
 * recognises what of returned.
 */
#include "theme/significance.h"

#include "theme/colors.h"

QColor OvSignificance::of(const QString& severity, const QString& significance) {
  // A known letter wins over the severity: "Y" with "Extreme" is still an advisory. With no known
  // letter, "Extreme" and "Severe" give the warning colour and everything else the statement
  // colour.
  if (significance == QLatin1String("W")) return QColor::fromRgba(kWarning);
  if (significance == QLatin1String("A")) return QColor::fromRgba(kWatch);
  if (significance == QLatin1String("Y")) return QColor::fromRgba(kAdvisory);
  if (significance == QLatin1String("S")) return QColor::fromRgba(kStatement);
  if (severity == QLatin1String("Extreme") || severity == QLatin1String("Severe"))
    return QColor::fromRgba(kWarning);
  return QColor::fromRgba(kStatement);
}

OvTone OvSignificance::inkFor(const QColor& color) {
  // The comparison includes alpha, so a faded copy of a fixed colour does not match and comes back
  // as itself.
  switch (color.rgba()) {
    case kWarning:
      return warningInk();
    case kWatch:
      return watchInk();
    case kAdvisory:
      return advisoryInk();
    case kStatement:
      return statementInk();
    default:
      return OvTone(color);
  }
}

OvTone OvSignificance::warningInk() { return {OvToken::warningInk, OvColors::current()}; }
OvTone OvSignificance::watchInk() { return {OvToken::watchInk, OvColors::current()}; }
OvTone OvSignificance::advisoryInk() { return {OvToken::advisoryInk, OvColors::current()}; }
OvTone OvSignificance::statementInk() { return {OvToken::statementInk, OvColors::current()}; }
