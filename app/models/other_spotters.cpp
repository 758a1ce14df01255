/*
 * Turns JSON entries about other spotters' positions and reports into value types, and derives
 * from their fields the texts, glyphs and colours that show them. An entry lacking a required
 * field gives no value, while optional fields stay empty or take a default, so the display methods
 * work from whatever was filled in. Parsing goes through the helpers at the top, which differ in
 * how they treat a wrong type. The wording of ages and "seen" texts depends on a `now` passed in
 * by the caller, so nothing here reads the clock. Scores are rounded once while parsing, and the
 * confidence text and the band both use those rounded numbers.
 */
#include "models/other_spotters.h"

#include <QUrl>
#include <cmath>

#include "core/endpoints.h"
#include "core/json_reader.h"
#include "core/number_text.h"
#include "core/text_trim.h"
#include "models/event_type.h"

using nlohmann::json;

namespace {

// Makes a missing port and an explicit 443 compare equal for https. Any other scheme without a
// port gives -1, which is how QUrl marks an unset port.
int defaultedPort(const QUrl& url) {
  return url.port(url.scheme() == QLatin1String("https") ? 443 : -1);
}

// The value's text form (a text as it is, anything else printed) as an ISO-8601 time.
std::optional<OvInstant> timeOfAnyValue(const json& map, const char* key) {
  // On a JSON value that is not an object, find() returns end(), so such an entry ends as "no
  // time" instead of throwing.
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return ovParseIso8601(std::string_view(it->get_ref<const std::string&>()));
  // A number is parsed from its printed digits. The temporary string from dump() lives until the
  // end of this full expression, so the view must not be stored beyond it.
  return ovParseIso8601(std::string_view(it->dump()));
}

// Both coordinates must be JSON numbers, integers included; a numeric text such as "41.5" gives no
// point, and neither does one coordinate alone.
std::optional<LatLng> pointOf(const json& map, const char* lat, const char* lon) {
  const auto a = map.find(lat);
  const auto b = map.find(lon);
  if (a == map.end() || b == map.end() || !a->is_number() || !b->is_number()) return std::nullopt;
  return LatLng{a->get<double>(), b->get<double>()};
}

// Whole minutes since `then`, rounded half away from zero.
long long minutesSince(OvInstant then, OvInstant now) {
  // The cast drops fractions of a second first, then the division rounds: 89 s gives 1 minute and
  // 90 s gives 2. A `then` later than `now` gives zero or a negative count, which callers have to
  // handle.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
  return ovRoundToInt(static_cast<double>(seconds) / 60.0).value_or(0);
}

// States other than the three named ones, "pending" among them, read as radar not in yet.
QString radarWords(const QString& state) {
  if (state == QLatin1String("corroborated")) return QStringLiteral("radar agrees");
  if (state == QLatin1String("contradicted")) return QStringLiteral("radar disagrees");
  if (state == QLatin1String("unavailable")) return QStringLiteral("no radar coverage");
  return QStringLiteral("radar not in yet");
}

// Rounding happens before the band thresholds are applied, so 74.5 becomes 75 and counts as high.
std::optional<long long> roundedScore(const json& map, const char* key) {
  const auto v = ovLenientDouble(map, key);
  return v ? ovRoundToInt(*v) : std::nullopt;
}

}  // namespace

// Accepts a photo link only if it is https and matches the configured photo endpoint in host and
// effective port; the result is a normalised, fully encoded text.
std::optional<QString> trustedSpotterPhoto(const json& value) {
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) return std::nullopt;
  // Strict mode makes malformed input invalid where the tolerant default would try to repair it.
  const QUrl url(QString::fromStdString(value.get<std::string>()), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty() || url.scheme() != QLatin1String("https"))
    return std::nullopt;
  const QUrl host(OvEndpoints::current().photo);
  if (host.scheme() != QLatin1String("https") || url.host() != host.host() ||
      defaultedPort(url) != defaultedPort(host))
    return std::nullopt;
  QUrl normal = url.adjusted(QUrl::NormalizePathSegments);
  // With path segments already normalised, dropping the default port gives links with and without
  // ":443" the same text.
  if (normal.port() == 443) normal.setPort(-1);
  return normal.toString(QUrl::FullyEncoded);
}

// ---------------------------------------------------------------------------------------

std::optional<OvSpotterPosition> OvSpotterPosition::fromJson(const json& e) {
  const auto point = pointOf(e, "lat", "lon");
  const auto seen = timeOfAnyValue(e, "last_seen");
  const auto handle = e.find("handle");
  if (!point || !seen || handle == e.end() || !handle->is_string()) return std::nullopt;
  OvSpotterPosition p;
  p.position = *point;
  p.lastSeen = *seen;
  p.handle = QString::fromStdString(handle->get<std::string>());
  if (const auto callsign = ovLenientString(e, "callsign")) {
    QString trimmed = ovTrim(*callsign);
    // A callsign of blanks alone stays unset, so who() adds no separator with nothing behind it.
    if (!trimmed.isEmpty()) p.callsign = trimmed;
  }
  const auto photo = e.find("photo_url");
  // A refused photo only leaves the field empty; the position itself is kept.
  if (photo != e.end()) p.photoUrl = trustedSpotterPhoto(*photo);
  return p;
}

QString OvSpotterPosition::who() const {
  return callsign ? handle + QStringLiteral(" · ") + *callsign : handle;
}

// Splits the handle into runs of ASCII letters and digits. "storm_chaser" has two runs and gives
// "SC"; "kd7abc" has one and gives its first two characters, "KD". With no run the whole handle is
// used, and an empty handle gives "?".
QString OvSpotterPosition::initials() const {
  QStringList parts;
  QString run;
  for (const QChar c : handle) {
    const bool word = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                      (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                      (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    if (word) {
      run += c;
    } else if (!run.isEmpty()) {
      parts << run;
      run.clear();
    }
  }
  if (!run.isEmpty()) parts << run;
  QString result;
  if (parts.size() >= 2) {
    // Runs hold ASCII only, so one UTF-16 unit is a whole character here.
    result = parts[0].left(1) + parts[1].left(1);
  } else {
    // First two characters, never half of a surrogate pair.
    const auto codePoints = (parts.isEmpty() ? handle : parts[0]).toUcs4();
    result = QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()),
                               std::min<qsizetype>(2, codePoints.size()));
  }
  result = result.toUpper();
  return result.isEmpty() ? QStringLiteral("?") : result;
}

QString OvSpotterPosition::seenText(OvInstant now) const {
  // A time ahead of `now` counts as just seen.
  const long long minutes = std::max(0LL, minutesSince(lastSeen, now));
  if (minutes <= 4) return QStringLiteral("Seen in the last 5 min");
  // Integer division rounds down to a multiple of five: 13 minutes reads "about 10".
  return QStringLiteral("Seen about ") + QString::number(minutes / 5 * 5) +
         QStringLiteral(" min ago");
}

// ---------------------------------------------------------------------------------------

QColor color(SpotterBand band) {
  switch (band) {
    case SpotterBand::high:
      return QColor(225, 50, 50);
    case SpotterBand::medium:
      return QColor(240, 170, 40);
    case SpotterBand::low:
      break;
  }
  // Low shares this grey with any value outside the enumeration.
  return QColor(150, 150, 150);
}

std::optional<OvSpotterReport> OvSpotterReport::fromJson(const json& e) {
  // The typed keys first: their wrong type fails the whole answer, even in a refused entry.
  OvSpotterReport r;
  r.magnitudeUnit = ovStrictString(e, "magnitude_unit");
  r.magnitudeMethod = ovStrictString(e, "magnitude_method");
  r.onGround = ovStrictBool(e, "on_ground");
  r.remarks = ovStrictString(e, "remarks");
  r.observerHandle = ovStrictString(e, "observer_handle");
  r.observerCallsign = ovStrictString(e, "observer_callsign");
  r.relayOrgName = ovStrictString(e, "relay_org_name");

  const auto ref = e.find("ref");
  const auto type = e.find("event_type");
  const auto occurred = timeOfAnyValue(e, "occurred_at");
  const auto event = pointOf(e, "event_lat", "event_lon");
  if (ref == e.end() || !ref->is_string() || type == e.end() || !type->is_string() || !occurred ||
      !event)
    return std::nullopt;
  r.ref = QString::fromStdString(ref->get<std::string>());
  r.eventType = QString::fromStdString(type->get<std::string>());
  r.occurredAt = *occurred;
  r.eventPoint = *event;
  // Without spotter coordinates the spotter is placed at the event.
  r.spotterPoint = LatLng{ovLenientDouble(e, "spotter_lat").value_or(event->latitude),
                          ovLenientDouble(e, "spotter_lon").value_or(event->longitude)};
  r.magnitudeValue = ovLenientDouble(e, "magnitude_value");
  r.bearingDeg = ovLenientDouble(e, "bearing_deg");
  r.distanceKm = ovLenientDouble(e, "distance_km");
  r.reporterTrust = roundedScore(e, "reporter_trust");
  r.plausibility = roundedScore(e, "plausibility");
  r.radarState = ovLenientString(e, "radar_state").value_or(QStringLiteral("pending"));
  return r;
}

QString OvSpotterReport::confidence() const {
  const QString radar = QStringLiteral(" (") + radarWords(radarState) + QLatin1Char(')');
  // Both scores are needed; the same condition makes band() fall to low.
  if (reporterTrust && plausibility)
    return QStringLiteral("Reporter ") + QString::number(*reporterTrust) +
           QStringLiteral(" · Evidence ") + QString::number(*plausibility) + radar;
  return QStringLiteral("Not yet scored") + radar;
}

QString OvSpotterReport::who() const {
  const QString observer = observerCallsign ? *observerCallsign
                           : observerHandle ? *observerHandle
                                            : QStringLiteral("unattributed");
  return relayOrgName ? *relayOrgName + QStringLiteral(" relaying ") + observer : observer;
}

QString OvSpotterReport::magnitudeText() const {
  if (!magnitudeValue) return {};
  // The leading space lets headline() append this directly to the label, and no magnitude adds
  // nothing. An absent method compares unequal to "measured" and so reads as estimated.
  return QLatin1Char(' ') + ovShortest(*magnitudeValue) + magnitudeUnit.value_or(QString()) +
         QLatin1Char(' ') +
         (magnitudeMethod == QLatin1String("measured") ? QStringLiteral("measured")
                                                       : QStringLiteral("estimated"));
}

QString OvSpotterReport::label() const { return spotterEventLabel(eventType); }
QString OvSpotterReport::headline() const { return label() + magnitudeText(); }
QString OvSpotterReport::glyph() const { return spotterEventGlyph(eventType); }

std::optional<QString> OvSpotterReport::range() const {
  if (!distanceKm || !bearingDeg) return std::nullopt;
  return ovFixed(*distanceKm, 1) + QStringLiteral(" km at ") +
         QString::number(ovRoundToInt(*bearingDeg).value_or(0)) +
         QStringLiteral("° from the spotter");
}

QString OvSpotterReport::age(OvInstant now) const {
  const long long minutes = minutesSince(occurredAt, now);
  // Covers times ahead of `now` too, as their minutes are not positive.
  if (minutes < 1) return QStringLiteral("just now");
  if (minutes < 60) return QString::number(minutes) + QStringLiteral(" min ago");
  // 125 minutes reads "2h 5m ago".
  return QString::number(minutes / 60) + QStringLiteral("h ") + QString::number(minutes % 60) +
         QStringLiteral("m ago");
}

SpotterBand OvSpotterReport::band() const {
  if (!reporterTrust || !plausibility) return SpotterBand::low;
  // The weaker score decides: trust 90 with plausibility 60 gives medium.
  const long long m = std::min(*reporterTrust, *plausibility);
  if (m > 74) return SpotterBand::high;
  if (m > 49) return SpotterBand::medium;
  return SpotterBand::low;
}

QString spotterEventLabel(const QString& slug) {
  // These two must come before the table lookup, whose own label would otherwise win if it knows
  // the slug.
  if (slug == QLatin1String("high_wind")) return QStringLiteral("Wind gust");
  if (slug == QLatin1String("other")) return QStringLiteral("Report");
  if (const auto type = ovEventTypeFromSlug(slug)) return label(*type);
  QString text = slug;
  // An unknown slug is still shown, with underscores as spaces. The replacement works in place,
  // hence the copy.
  return text.replace(QLatin1Char('_'), QLatin1Char(' '));
}

QString spotterEventGlyph(const QString& slug) {
  struct Row {
    std::initializer_list<const char*> slugs;
    char16_t glyph;
  };
  static const Row kRows[] = {
      {{"tornado", "waterspout", "funnel_cloud", "wall_cloud"}, u'\u25BD'},
      {{"hail"}, u'\u25CF'},
      {{"high_wind", "wind_damage"}, u'\u2261'},
      {{"flash_flood", "flood"}, u'\u2248'},
      {{"heavy_snow", "sleet", "freezing_rain", "ice_accumulation"}, u'\u2733'},
  };
  for (const Row& row : kRows)
    for (const char* s : row.slugs)
      if (slug == QLatin1String(s)) return QString(QChar(row.glyph));
  // Slugs in no row get a plain bullet, so a glyph is always returned.
  return QString(QChar(u'\u2022'));
}
