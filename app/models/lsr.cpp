/*
 * Turns one JSON storm report into an OvLsrReport and builds the texts shown for it. fromJson
 * reads the fields, mapping slugs to enum values through the tables and reducing blank texts to
 * none, so the text methods need only test whether an optional is set. Those methods compute from
 * the record on each call and keep no state.
 */
#include "models/lsr.h"

#include "core/json_reader.h"
#include "core/number_text.h"
#include "core/text_trim.h"
#include "core/time_text.h"

using nlohmann::json;

// Unchecked index into the table, so c must be a declared category and the rows must stay in enum
// order.
const LsrCategoryInfo& lsrInfo(LsrCategory c) {
  return kLsrCategories[static_cast<std::size_t>(c)];
}
const LsrMethodInfo& lsrInfo(LsrMethod m) { return kLsrMethods[static_cast<std::size_t>(m)]; }

// An unknown slug becomes a value instead of an error, so a category the table lacks still yields
// a usable report.
LsrCategory lsrCategoryFromSlug(const std::optional<QString>& slug) {
  if (slug)
    for (const auto& i : kLsrCategories)
      if (*slug == QLatin1String(i.slug.data(), qsizetype(i.slug.size()))) return i.value;
  return LsrCategory::other;
}

// The slug for unstated is "unknown", so that text and an unrecognised one end at the same value.
LsrMethod lsrMethodFromSlug(const std::optional<QString>& slug) {
  if (slug)
    for (const auto& i : kLsrMethods)
      if (*slug == QLatin1String(i.slug.data(), qsizetype(i.slug.size()))) return i.value;
  return LsrMethod::unstated;
}

QColor color(LsrCategory c) { return QColor(lsrInfo(c).r, lsrInfo(c).g, lsrInfo(c).b); }
QString toString(LsrCategory c) {
  return QStringLiteral("LsrCategory.") +
         QString::fromLatin1(lsrInfo(c).name.data(), qsizetype(lsrInfo(c).name.size()));
}
QString toString(LsrMethod m) {
  return QStringLiteral("LsrMethod.") +
         QString::fromLatin1(lsrInfo(m).name.data(), qsizetype(lsrInfo(m).name.size()));
}

namespace {

// Trimmed text; blank or not a text is none.
std::optional<QString> textRule(const json& map, const char* key) {
  const auto value = ovLenientString(map, key);
  if (!value) return std::nullopt;
  QString trimmed = ovTrim(*value);
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

// The time in the value's text form: a text as it is, anything else as printed JSON.
std::optional<OvInstant> timeOfAnyValue(const json& map, const char* key) {
  const auto text = ovTextForm(map, key);
  return text ? ovParseIso8601(*text) : std::nullopt;
}

}  // namespace

// Needs id, valid_at, event, lat and lon; each other key may be missing.
std::optional<OvLsrReport> OvLsrReport::fromJson(const json& m) {
  // The typed keys are read first: their wrong type fails the whole answer.
  const auto category = ovStrictString(m, "category");
  const auto office = ovStrictString(m, "office");
  const auto method = ovStrictString(m, "magnitude_method");
  const auto id = ovLenientInt(m, "id");
  const auto validAt = timeOfAnyValue(m, "valid_at");
  const auto event = ovLenientString(m, "event");
  const auto lat = ovLenientDouble(m, "lat");
  const auto lon = ovLenientDouble(m, "lon");
  // Tests presence, not value, so an id of 0 or a latitude of 0 is accepted.
  if (!id || !validAt || !event || !lat || !lon) return std::nullopt;
  OvLsrReport r;
  r.id = *id;
  r.validAt = *validAt;
  r.event = *event;
  r.category = lsrCategoryFromSlug(category);
  r.office = office.value_or(QString());
  r.position = LatLng{*lat, *lon};
  r.city = textRule(m, "city");
  r.county = textRule(m, "county");
  r.state = textRule(m, "state");
  r.source = textRule(m, "source");
  r.magnitude = ovLenientDouble(m, "magnitude");
  r.magnitudeUnit = textRule(m, "magnitude_unit");
  r.magnitudeMethod = lsrMethodFromSlug(method);
  const auto trace = m.find("magnitude_trace");
  // Only a JSON true counts; the text "true" or the number 1 leaves the flag false.
  r.magnitudeTrace = trace != m.end() && trace->is_boolean() && trace->get<bool>();
  r.remarks = textRule(m, "remarks");
  return r;
}

// A trace wins over a number. With unit "in" and method measured, a trace gives "trace in,
// measured" and 1.75 gives "1.75 in measured"; with neither, the text is empty even when a method
// is known.
QString OvLsrReport::magnitudeText() const {
  const QString u = magnitudeUnit ? QLatin1Char(' ') + *magnitudeUnit : QString();
  const QString word = QString::fromUtf8(lsrInfo(magnitudeMethod).word);
  if (magnitudeTrace) return QStringLiteral("trace") + u + QStringLiteral(", ") + word;
  if (!magnitude) return {};
  return ovShortest(*magnitude) + u + QLatin1Char(' ') + word;
}

QString OvLsrReport::headline() const {
  const QString m = magnitudeText();
  return m.isEmpty() ? event : event + QLatin1Char(' ') + m;
}

// County and state are joined first, so a missing one leaves no stray comma: "Ames", "Story" and
// "IA" give "Ames · Story, IA", and without the county "Ames · IA".
QString OvLsrReport::place() const {
  QStringList area;
  if (county) area << *county;
  if (state) area << *state;
  const QString joined = area.join(QStringLiteral(", "));
  QStringList parts;
  if (city) parts << *city;
  if (!joined.isEmpty()) parts << joined;
  return parts.isEmpty() ? QStringLiteral("Location not stated")
                         : parts.join(QStringLiteral(" · "));
}

// Gives "source via office" when both are there, else whichever one is, else a fixed phrase, so
// the result is not empty.
QString OvLsrReport::provenance() const {
  if (!office.isEmpty()) return source ? *source + QStringLiteral(" via ") + office : office;
  return source ? *source : QStringLiteral("Source not stated");
}

QString OvLsrReport::localWhen(OvInstant now, bool use24h) const {
  return ovLocalWhen(validAt, now, use24h);
}
