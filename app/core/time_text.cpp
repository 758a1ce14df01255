#include "core/time_text.h"

QString ovTimeOfDay(const QTime& t, bool use24h) {
  if (use24h) return t.toString(QStringLiteral("HH:mm"));
  const int h = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
  return QStringLiteral("%1:%2 %3")
      .arg(h)
      .arg(t.minute(), 2, 10, QLatin1Char('0'))
      .arg(t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString ovHourOfDay(const QTime& t, bool use24h) {
  if (use24h) return t.toString(QStringLiteral("HH"));
  const int h = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
  return QStringLiteral("%1 %2").arg(h).arg(t.hour() < 12 ? QStringLiteral("AM")
                                                          : QStringLiteral("PM"));
}
