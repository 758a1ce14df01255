#pragma once
// A time as an office's headline writes it ("May 24" "3:09AM"), read on the office's clock in
// the year that puts it nearest now; invalid when it does not read.
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <cstdlib>

inline QDateTime ovOfficeTime(const QString& monthDay, const QString& clock,
                              const QTimeZone& zone) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const QTime time = QLocale::c().toTime(clock, QStringLiteral("h:mmAP"));
  for (int year = now.date().year() - 1; year <= now.date().year() + 1; ++year) {
    const QDateTime at(
        QLocale::c().toDate(monthDay + ' ' + QString::number(year), QStringLiteral("MMM d yyyy")),
        time, zone);
    if (std::abs(at.secsTo(now)) < 180 * 86400) return at;
  }
  return {};
}
