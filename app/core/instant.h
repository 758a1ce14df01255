#pragma once
// OvInstant, a moment in UTC to the microsecond, and its one ISO-8601 parser and formatter.
//
// Accepted: "2024-05-01" (local midnight), then "T", "t" or a space and "hh:mm",
// "hh:mm:ss" or "hh:mm:ss.f" (fraction by "." or ",", digits past the sixth are dropped),
// then "Z"/"z", "+hh:mm", "+hhmm", "+hh" (or "-"); no zone means the machine's local time.
// Anything else, out-of-range fields (31 February, 24:00, second 60) included, is none.

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTimeZone>
#include <chrono>
#include <optional>
#include <string_view>

#include "core/time_point.h"

// What a text says: the instant and the zone offset it was written with.
struct OvIsoTime {
  OvInstant instant;
  std::optional<std::chrono::minutes> offset;  // none: written in local time
  bool dateOnly = false;
};

std::optional<OvIsoTime> ovParseIsoTime(std::string_view text);
std::optional<OvInstant> ovParseIso8601(std::string_view text);
std::optional<OvInstant> ovParseIso8601(QStringView text);

// "2024-05-01T17:00:00.000Z"; six fraction digits when the microseconds are not zero.
QString ovIso8601Utc(OvInstant instant);
// The same fields in the machine's local time, without a zone designator.
QString ovIso8601Local(OvInstant instant);

// The machine's UTC offset at that instant (daylight saving included).
std::chrono::seconds ovLocalOffset(OvInstant instant);

// To and from QDateTime (which keeps milliseconds: the microseconds are floored).
QDateTime ovToDateTime(OvInstant instant, const QTimeZone& zone = QTimeZone::utc());
OvInstant ovFromDateTime(const QDateTime& dateTime);
