/*
 * Builds time texts from the hour and minute alone; the local date form reuses the same
 * time-of-day text.
 */
#include "core/time_text.h"

#include <QTimeZone>

QString ovTimeOfDay(const QTime& t, bool use24h) {
  if (use24h) return t.toString(QStringLiteral("HH:mm"));
  // Hours 0 and 12 both show as 12: 00:05 reads 12:05 AM, 12:05 reads 12:05 PM, and 15:05 gives 15
  // % 12 = 3.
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

QString ovLocalWhen(OvInstant when, OvInstant now, bool use24h) {
  const QDateTime at = ovToDateTime(when, QTimeZone::systemTimeZone());
  const QDateTime today = ovToDateTime(now, QTimeZone::systemTimeZone());
  const QString time = ovTimeOfDay(at.time(), use24h);
  if (at.date() == today.date()) return time;
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // month() counts from 1 and the table from 0, so December reads kMonths[11]. The names stay
  // English whatever the system locale.
  return QString::fromLatin1(kMonths[at.date().month() - 1]) + QLatin1Char(' ') +
         QString::number(at.date().day()) + QStringLiteral(", ") + time;
}
