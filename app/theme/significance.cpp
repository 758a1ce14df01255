#include "theme/significance.h"

#include "theme/colors.h"

QColor OvSignificance::of(const QString& severity, const QString& significance) {
  if (significance == QLatin1String("W")) return QColor::fromRgba(kWarning);
  if (significance == QLatin1String("A")) return QColor::fromRgba(kWatch);
  if (significance == QLatin1String("Y")) return QColor::fromRgba(kAdvisory);
  if (significance == QLatin1String("S")) return QColor::fromRgba(kStatement);
  if (severity == QLatin1String("Extreme") || severity == QLatin1String("Severe"))
    return QColor::fromRgba(kWarning);
  return QColor::fromRgba(kStatement);
}

QColor OvSignificance::inkFor(const QColor& color) {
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
      return color;
  }
}

QColor OvSignificance::warningInk() { return OvColors::current().warningInk; }
QColor OvSignificance::watchInk() { return OvColors::current().watchInk; }
QColor OvSignificance::advisoryInk() { return OvColors::current().advisoryInk; }
QColor OvSignificance::statementInk() { return OvColors::current().statementInk; }
