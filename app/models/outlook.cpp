/*
 * Turns an outlook answer's JSON into a summary, ranked risk areas and their polygons, and derives
 * the chip, issuance and legend texts from them. The answer reader passes the summary object to
 * one reader and each feature object to another, which in turn takes its colours and rings through
 * the colour and polygon helpers. Optional or malformed parts such as a colour or a short ring
 * become none or drop out, while the strict readers refuse a typed member of another JSON type.
 */
#include "models/outlook.h"

#include <algorithm>

#include "core/json_reader.h"

using nlohmann::json;

namespace {

std::optional<OvOutlookRings> polygonOf(const json& value) {
  // The empty check must come before value[0], since indexing a const JSON array past its end is
  // undefined. The first ring is the outline and the later ones are holes.
  if (!value.is_array() || value.empty()) return std::nullopt;
  OvOutlookRings rings;
  rings.outer = ovLonLatList(value[0]);
  if (rings.outer.size() < 3) return std::nullopt;
  // A hole of fewer than three points is dropped alone; an outline that short rejects the whole
  // polygon above.
  for (std::size_t i = 1; i < value.size(); ++i) {
    auto hole = ovLonLatList(value[i]);
    if (hole.size() >= 3) rings.holes.push_back(std::move(hole));
  }
  return rings;
}

}  // namespace

OvOutlookSummary OvOutlookSummary::fromJson(const json& m) {
  OvOutlookSummary s;
  // Kept optional because the label falls back in steps: its own text, then the product, then
  // "Outlook".
  const auto product = ovStrictString(m, "product");
  s.product = product.value_or(QString());
  s.day = ovStrictInt(m, "day").value_or(1);
  // The member's default is its own fallback, so a summary without a hazard counts as categorical
  // and its chip shows the day.
  s.hazard = ovStrictString(m, "hazard").value_or(s.hazard);
  s.label = ovStrictString(m, "label").value_or(product.value_or(QStringLiteral("Outlook")));
  s.issuedAt = ovLenientInstant(m, "issued_at");
  s.forecaster = ovStrictString(m, "forecaster");
  s.emptyLabel = ovStrictString(m, "empty_label");
  s.expired = ovLenientBool(m, "expired").value_or(false);
  s.stale = ovLenientBool(m, "stale").value_or(false);
  // Read for their type only.
  (void)ovStrictString(m, "note");
  (void)ovStrictDouble(m, "areas");
  return s;
}

QString OvOutlookSummary::chipLabel() const {
  if (isCategorical()) return QStringLiteral("Day ") + QString::number(day);
  if (hazard.isEmpty()) return label;
  return hazard.left(1).toUpper() + hazard.mid(1);
}

QString OvOutlookSummary::issuedLabel() const {
  if (!issuedAt) return QStringLiteral("issuance unknown");
  const QDateTime utc = ovToDateTime(*issuedAt);
  QString text =
      QStringLiteral("issued ") + utc.toString(QStringLiteral("HH:mm")) + QLatin1Char('Z');
  if (forecaster) text += QStringLiteral(" by ") + *forecaster;
  return text;
}

std::optional<QColor> outlookColor(const json& value) {
  if (!value.is_string()) return std::nullopt;
  // The type check above must stay first, as get would throw on a non-string. "#1a2B3c" loses its
  // hash, parses as 0x1a2b3c and splits into 26, 43 and 60. Only one hash is removed, so "##12345"
  // still has six characters but fails the digit test.
  QString text = QString::fromStdString(value.get<std::string>());
  if (text.startsWith(QLatin1Char('#'))) text.remove(0, 1);
  if (text.size() != 6) return std::nullopt;
  // toUInt would take a sign or blanks: only six hexadecimal digits count.
  const bool hex = std::all_of(text.begin(), text.end(), [](QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
  });
  if (!hex) return std::nullopt;
  const uint rgb = text.toUInt(nullptr, 16);
  return QColor((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

std::vector<OvOutlookRings> outlookPolygons(const json& geometry) {
  std::vector<OvOutlookRings> out;
  const json* coords = ovLenientList(geometry, "coordinates");
  const auto type = ovLenientString(geometry, "type");
  if (!coords || !type) return out;
  if (*type == QLatin1String("Polygon")) {
    if (auto p = polygonOf(*coords)) out.push_back(std::move(*p));
  } else if (*type == QLatin1String("MultiPolygon")) {
    // Elements are read independently, so one malformed polygon does not cost the others.
    for (const json& element : *coords)
      if (auto p = polygonOf(element)) out.push_back(std::move(*p));
  }
  return out;
}

OvOutlookArea OvOutlookArea::fromFeature(const json& feature) {
  // Static, so that the reference below stays valid when the feature has no properties; the
  // defaults then apply.
  static const json kEmpty = json::object();
  const json* props = ovStrictObject(feature, "properties");
  const json& p = props ? *props : kEmpty;
  OvOutlookArea a;
  a.level = ovStrictString(p, "level").value_or(QString());
  a.rank = ovStrictDouble(p, "rank").value_or(0);
  a.label = ovStrictString(p, "label");
  if (const auto it = p.find("stroke"); it != p.end()) a.stroke = outlookColor(*it);
  if (const auto it = p.find("fill"); it != p.end()) a.fill = outlookColor(*it);
  a.significant = ovLenientBool(p, "significant").value_or(false);
  // An area without geometry is still returned and can fill a legend row; it just has no polygons.
  if (const json* g = ovLenientObject(feature, "geometry")) a.polygons = outlookPolygons(*g);
  return a;
}

QString OvOutlookArea::name() const {
  static const std::pair<const char*, const char*> kNames[] = {
      {"TSTM", "Thunder"}, {"MRGL", "Marginal"}, {"SLGT", "Slight"},    {"ENH", "Enhanced"},
      {"MDT", "Moderate"}, {"HIGH", "High"},     {"SIG", "Significant"}};
  // The match is exact and case-sensitive, so "slgt" comes back unchanged.
  for (const auto& [l, n] : kNames)
    if (level == QLatin1String(l)) return QString::fromLatin1(n);
  return level;
}

OvOutlook OvOutlook::fromJson(const json& answer) {
  OvOutlook o;
  const json* summary = ovStrictObject(answer, "outlook");
  o.summary = OvOutlookSummary::fromJson(summary ? *summary : json::object());
  const json* features = ovStrictList(answer, "features");
  // Elements that are not objects are skipped, so there can be fewer areas than features.
  if (features)
    for (const json& f : *features)
      if (f.is_object()) o.areas.push_back(OvOutlookArea::fromFeature(f));
  return o;
}

std::vector<OvOutlookArea> outlookLegendRows(const std::vector<OvOutlookArea>& areas) {
  std::vector<OvOutlookArea> rows = areas;
  // Stable, so areas of equal rank keep the order of the answer.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.rank > b.rank; });
  return rows;
}

const QRegularExpression& outlookProductPattern() {
  // \A and \z demand a match of the whole text; unlike $, \z also refuses a trailing newline.
  static const QRegularExpression kPattern(QStringLiteral("\\Aday[1-3]-[a-z]+\\z"));
  return kPattern;
}
