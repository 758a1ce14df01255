/*
 * Reports the system's and all known time zone ids, converted from Qt's byte arrays to strings.
 */
#include "qt_time_zone.h"

#include <QTimeZone>

QString QtTimeZone::localTimeZone() const {
  return QString::fromUtf8(QTimeZone::systemTimeZoneId());
}

QStringList QtTimeZone::availableTimeZones() const {
  QStringList out;
  for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) out << QString::fromUtf8(id);
  return out;
}
