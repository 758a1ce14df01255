#pragma once
// Time-of-day texts in the 12- or 24-hour form the caller passes in.

#include <QString>
#include <QTime>

#include "core/instant.h"

// "07:05" or "7:05 AM".
QString ovTimeOfDay(const QTime& time, bool use24h);
// A moment in the local zone: its time of day, with the day before it ("Dec 19, 2:36 PM") when
// its local date is not the local date of `now`, so a time on another day never reads as today.
QString ovLocalWhen(OvInstant when, OvInstant now, bool use24h);
// The hour alone: "07" or "7 AM".
QString ovHourOfDay(const QTime& time, bool use24h);
