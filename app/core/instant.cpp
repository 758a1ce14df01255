/*
 * Turns ISO-8601 text into microsecond instants and writes instants back as text. ovParseIsoTime
 * does the reading and both ovParseIso8601 overloads lead to it. Text with a zone is worked out by
 * plain chrono arithmetic, while text without one goes through QDateTime and the system zone. Qt
 * counts milliseconds, so the local paths split off the microseconds first and add them back
 * afterwards.
 */
#include "core/instant.h"

#include <cstdint>

using namespace std::chrono;

namespace {
// Reads exactly `count` ASCII digits at `pos`.
bool digits(std::string_view s, std::size_t& pos, int count, int& out) {
  // On failure pos and out keep their old values, since both are written only after the last digit
  // has passed.
  if (pos + count > s.size()) return false;
  int v = 0;
  for (int i = 0; i < count; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += count;
  out = v;
  return true;
}

// A position at or past the end is simply false, so callers need no length check of their own.
bool at(std::string_view s, std::size_t pos, char c) { return pos < s.size() && s[pos] == c; }

// Local wall time -> instant, through the system zone (DST rules of that date).
std::optional<OvInstant> fromLocal(const year_month_day& ymd, microseconds timeOfDay) {
  const auto ms = duration_cast<milliseconds>(timeOfDay);
  const QDate date(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
  const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms.count()));
  const QDateTime local(date, time, QTimeZone::systemTimeZone());
  if (!local.isValid()) return std::nullopt;
  // Puts back what the cut to milliseconds removed: for .123456, Qt gets 123 ms and 456 µs are
  // added here.
  return OvInstant(milliseconds(local.toMSecsSinceEpoch())) + (timeOfDay - ms);
}

QString format(const year_month_day& ymd, microseconds timeOfDay, bool utc) {
  const hh_mm_ss<microseconds> t(timeOfDay);
  const int year = int(ymd.year());
  const long long micros = t.subseconds().count();
  QString out;
  if (year >= 0 && year <= 9999) {
    out = QString::asprintf("%04d", year);
  } else {
    // Years outside 0 to 9999 get a sign and six digits: 12000 becomes "+012000".
    out = QString::asprintf("%c%06d", year < 0 ? '-' : '+', year < 0 ? -year : year);
  }
  out += QString::asprintf("-%02u-%02uT%02d:%02d:%02d.%03lld", unsigned(ymd.month()),
                           unsigned(ymd.day()), int(t.hours().count()), int(t.minutes().count()),
                           int(t.seconds().count()), micros / 1000);
  // For 123456 µs the line above wrote ".123" and this adds "456"; for 123000 nothing is added.
  if (micros % 1000 != 0) out += QString::asprintf("%03lld", micros % 1000);
  if (utc) out += QLatin1Char('Z');
  return out;
}
}  // namespace

std::optional<OvIsoTime> ovParseIsoTime(std::string_view s) {
  std::size_t pos = 0;
  int y = 0, mo = 0, d = 0;
  if (!digits(s, pos, 4, y) || !at(s, pos++, '-') || !digits(s, pos, 2, mo) || !at(s, pos++, '-') ||
      !digits(s, pos, 2, d)) {
    return std::nullopt;
  }
  const year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
  if (!ymd.ok()) return std::nullopt;

  OvIsoTime result;
  microseconds timeOfDay{0};
  if (pos == s.size()) {
    result.dateOnly = true;
  } else {
    // digits never moves pos past the end and pos differs from the size here, so this read is in
    // range.
    const char sep = s[pos++];
    if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
    int h = 0, mi = 0, sec = 0;
    if (!digits(s, pos, 2, h) || !at(s, pos++, ':') || !digits(s, pos, 2, mi)) {
      return std::nullopt;
    }
    long long micros = 0;
    if (at(s, pos, ':')) {
      ++pos;
      if (!digits(s, pos, 2, sec)) return std::nullopt;
      if (at(s, pos, '.') || at(s, pos, ',')) {
        ++pos;
        int count = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
          // Digits past the sixth are counted but not added, which also keeps micros from
          // overflowing on a long fraction.
          if (count < 6) micros = micros * 10 + (s[pos] - '0');
          ++count;
          ++pos;
        }
        if (count == 0) return std::nullopt;
        // Scales a short fraction up to microseconds: ".5" gives 5, then five rounds make it
        // 500000.
        for (int i = count; i < 6; ++i) micros *= 10;
      }
    }
    if (h > 23 || mi > 59 || sec > 59) return std::nullopt;
    timeOfDay = hours(h) + minutes(mi) + seconds(sec) + microseconds(micros);

    if (at(s, pos, 'Z') || at(s, pos, 'z')) {
      ++pos;
      result.offset = minutes(0);
    } else if (at(s, pos, '+') || at(s, pos, '-')) {
      const bool negative = s[pos++] == '-';
      int oh = 0, om = 0;
      if (!digits(s, pos, 2, oh)) return std::nullopt;
      if (pos < s.size()) {
        if (at(s, pos, ':')) ++pos;
        if (!digits(s, pos, 2, om)) return std::nullopt;
      }
      if (oh > 23 || om > 59) return std::nullopt;
      // The sign covers hours and minutes together: "-03:30" is -210 minutes.
      result.offset = (negative ? -1 : 1) * (hours(oh) + minutes(om));
    }
    if (pos != s.size()) return std::nullopt;
  }

  if (result.offset) {
    // The offset is subtracted to get UTC: 17:00 at +02:00 is 15:00 UTC.
    result.instant = OvInstant(sys_days(ymd)) + timeOfDay - *result.offset;
  } else {
    const auto local = fromLocal(ymd, timeOfDay);
    if (!local) return std::nullopt;
    result.instant = *local;
  }
  return result;
}

std::optional<OvInstant> ovParseIso8601(std::string_view text) {
  const auto parsed = ovParseIsoTime(text);
  if (!parsed) return std::nullopt;
  return parsed->instant;
}

std::optional<OvInstant> ovParseIso8601(QStringView text) {
  // The bytes need a name here, because the view passed on only points into them.
  const QByteArray utf8 = text.toUtf8();
  return ovParseIso8601(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

QString ovIso8601Utc(OvInstant instant) {
  // floor, not truncation, keeps the time of day from going negative before 1970: one microsecond
  // before the epoch is 1969-12-31 at 23:59:59.999999.
  const auto day = floor<days>(instant);
  return format(year_month_day(day), instant - day, true);
}

QString ovIso8601Local(OvInstant instant) {
  const QDateTime local = ovToDateTime(instant, QTimeZone::systemTimeZone());
  const year_month_day wall(year(local.date().year()), month(unsigned(local.date().month())),
                            day(unsigned(local.date().day())));
  const auto ms = floor<milliseconds>(instant);
  // ovToDateTime floors to the same millisecond, so the remainder added here is 0 to 999 µs.
  const microseconds timeOfDay = milliseconds(local.time().msecsSinceStartOfDay()) + (instant - ms);
  return format(wall, timeOfDay, false);
}

QDateTime ovToDateTime(OvInstant instant, const QTimeZone& zone) {
  const auto ms = floor<milliseconds>(instant.time_since_epoch());
  return QDateTime::fromMSecsSinceEpoch(ms.count(), zone);
}

OvInstant ovFromDateTime(const QDateTime& dateTime) {
  // The result is whole milliseconds, so an instant sent through ovToDateTime and back loses its
  // microseconds.
  return OvInstant(milliseconds(dateTime.toMSecsSinceEpoch()));
}

seconds ovLocalOffset(OvInstant instant) {
  return seconds(QTimeZone::systemTimeZone().offsetFromUtc(ovToDateTime(instant)));
}
