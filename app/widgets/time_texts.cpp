/*
 * Formats instants and spans as short labels. Spans round down to whole minutes and go through one
 * formatter, whose "now" the callers test for to choose a different phrase. Functions without a
 * time argument for the present read it from a shared, replaceable clock.
 */
#include "widgets/time_texts.h"

#include <QDateTime>

namespace {

QDateTime utc(OvInstant time) { return ovToDateTime(time); }

}  // namespace

QString formatSpan(std::chrono::microseconds span) {
  // Division drops the seconds, so 59 s is "now", 90 minutes is "1h 30m" and 120 minutes is "2h".
  // Negative spans also give "now".
  const long long m = span.count() / 60'000'000;
  if (m < 1) return QStringLiteral("now");
  if (m < 60) return QStringLiteral("%1m").arg(m);
  const long long h = m / 60;
  const long long r = m % 60;
  if (r == 0) return QStringLiteral("%1h").arg(h);
  return QStringLiteral("%1h %2m").arg(h).arg(r);
}

QString remainingLabel(const OvAlert& alert, OvInstant now) {
  if (!alert.end()) return QStringLiteral("No end time");
  const std::chrono::microseconds left = alert.remainingAt(now);
  if (left < std::chrono::microseconds::zero()) {
    // Negated first, because formatSpan would call any negative span "now".
    const QString span = formatSpan(-left);
    if (span == QLatin1String("now")) return QStringLiteral("Expired just now");
    return QStringLiteral("Expired %1 ago").arg(span);
  }
  const QString span = formatSpan(left);
  if (span == QLatin1String("now")) return QStringLiteral("Ends now");
  return QStringLiteral("Ends in %1").arg(span);
}

QString issuedAgo(OvInstant issued, OvInstant now) {
  const QString span = formatSpan(now - issued);
  if (span == QLatin1String("now")) return QStringLiteral("Issued just now");
  return QStringLiteral("Issued %1 ago").arg(span);
}

QString clockZ(std::optional<OvInstant> time) {
  if (!time) return QStringLiteral("\u2013");
  return utc(*time).toString(QStringLiteral("HH:mm")) + QLatin1Char('Z');
}

// Month and day are padded to two digits, as in "2024-03-05 04:07Z", so stamps with four-digit
// years line up.
QString stampZ(std::optional<OvInstant> time) {
  if (!time) return QStringLiteral("\u2013");
  const QDate d = utc(*time).date();
  return QStringLiteral("%1-%2-%3 ")
             .arg(d.year())
             .arg(d.month(), 2, 10, QLatin1Char('0'))
             .arg(d.day(), 2, 10, QLatin1Char('0')) +
         clockZ(time);
}

QString untilZ(std::optional<OvInstant> time) {
  if (!time) return QStringLiteral("\u2013");
  const QDate d = utc(*time).date();
  // A time on the clock's current day needs no date; any other day, past or future, gets one, as
  // in "3/5 04:07Z".
  if (d == utc(listClock()()).date()) return clockZ(time);
  return QStringLiteral("%1/%2 ").arg(d.month()).arg(d.day()) + clockZ(time);
}

QString timeAgo(std::optional<OvInstant> time, std::optional<OvInstant> reference) {
  if (!time) return {};
  const OvInstant ref = reference ? *reference : listClock()();
  // Whole units only, rounded down: 7199 s is "1h". A time after the reference gives a negative
  // count and reads "now".
  const long long s = std::chrono::duration_cast<std::chrono::seconds>(ref - *time).count();
  if (s < 60) return QStringLiteral("now");
  if (s < 3600) return QStringLiteral("%1m").arg(s / 60);
  if (s < 86400) return QStringLiteral("%1h").arg(s / 3600);
  return QStringLiteral("%1d").arg(s / 86400);
}

// Returns a reference to the one stored function, so assigning to the result changes the present
// for untilZ and timeAgo everywhere. It must not be set to an empty function, since both call it
// unchecked.
std::function<OvInstant()>& listClock() {
  static std::function<OvInstant()> clock = [] {
    return std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now());
  };
  return clock;
}
