#pragma once
// Time-of-day texts in the 12- or 24-hour form the caller passes in.

#include <QString>
#include <QTime>

// "07:05" or "7:05 AM".
QString ovTimeOfDay(const QTime& time, bool use24h);
// The hour alone: "07" or "7 AM".
QString ovHourOfDay(const QTime& time, bool use24h);
