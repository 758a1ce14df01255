/*
 * Turns the backend's alert JSON into OvAlert records and splits their product text into fields. A
 * GeoJSON Feature is unpacked by fromFeature and handed to fromProperties, which fills the fields
 * and takes the outlines from ringsOf. Product text is not parsed at that point: product() does it
 * on first use and keeps the result, as bboxArea() does with its number, so a later change to the
 * description or the rings does not refresh them. CapProduct::parse first builds a body without
 * blank lines and then runs its patterns over that body.
 */
#include "models/alert.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/json_reader.h"
#include "core/number_text.h"

using nlohmann::json;

QString alertKindPlural(AlertKind kind) {
  // The enum value is the table index, so the rows of kAlertKinds must stand in the order of
  // AlertKind.
  return QString::fromLatin1(kAlertKinds[size_t(kind)].plural);
}

// ---------------------------------------------------------------------------------------
// Product text

namespace {

// A block can span several lines, so the dot has to match line breaks too.
constexpr auto kCaseDot =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;

// A lookahead, so the stop word is not consumed and stays out of the captured block. The \z
// alternative lets the last block end with the text.
const QString kStops = QStringLiteral(
    R"((?=(?:HAZARD|SOURCE|IMPACT|PRECAUTIONARY|Locations impacted|LAT\.\.\.LON|HAIL THREAT|)"
    R"(WIND THREAT|TORNADO(?: DAMAGE THREAT)?\.\.\.|MAX HAIL|MAX WIND|\$\$)|\z))");

std::optional<QString> nonEmpty(QString text) {
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// Runs of whitespace become one blank; ends trimmed.
QString squash(const QString& text) { return text.simplified(); }

// A block runs to the next stop word, but never past the end of its own paragraph:
// `paragraphs` are the body offsets where a line followed a blank line in the raw text.
std::optional<QString> blockOf(const QString& body, const QRegularExpression& re,
                               const std::vector<qsizetype>& paragraphs) {
  const auto m = re.match(body);
  if (!m.hasMatch()) return std::nullopt;
  const qsizetype start = m.capturedStart(1);
  qsizetype end = m.capturedEnd(1);
  // The first character of real content. In "HAZARD...\n60 mph" with a blank line between the two
  // in the raw text, the capture starts at 9 and the content at 10, which is also the paragraph
  // offset. Since only offsets beyond the content count, the block is not cut down to nothing.
  qsizetype content = start;
  while (content < end && body.at(content).isSpace()) ++content;
  // The offsets ascend, so the first one past the content is the nearest paragraph end and the
  // search can stop there.
  for (const qsizetype p : paragraphs)
    if (p > content) {
      // The stop word may come before the paragraph ends, so the nearer of the two wins.
      end = std::min(end, p);
      break;
    }
  const QString found = body.mid(start, end - start).trimmed();
  if (found.isEmpty()) return std::nullopt;
  return squash(found);
}

// The office after "National Weather Service", only when what follows reads as a name
// ("in Omaha/Valley NE has issued a" gives "Omaha/Valley NE"; "HAS ISSUED TORNADO WATCH
// 277 IN" gives none).
std::optional<QString> officeOf(const QString& rest) {
  static const QRegularExpression leadingIn(QStringLiteral(R"(^in\s+)"),
                                            QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression hasDone(QStringLiteral(R"((?:^|\s)has\s+[a-z]+\b)"),
                                          QRegularExpression::CaseInsensitiveOption);
  // Words that each begin with a capital: "Des Moines IA", "Quad Cities IA IL".
  static const QRegularExpression name(
      QStringLiteral(R"(^[A-Z][A-Za-z.'/-]*(?: [A-Z][A-Za-z.'/-]*)*\z)"));
  // Blanks are collapsed first because the name pattern accepts just one blank between words.
  QString text = rest.simplified();
  text.remove(leadingIn);
  // Cutting at "has issued" leaves the name in front of it. When the text opens with those words
  // nothing is left, and the name pattern refuses an empty text.
  if (const auto m = hasDone.match(text); m.hasMatch()) text.truncate(m.capturedStart(0));
  text = text.trimmed();
  if (!name.match(text).hasMatch()) return std::nullopt;
  return text;
}

// Gives the rest of the tag's line, trimmed; a tag with nothing after its dots counts as absent.
std::optional<QString> tagOf(const QString& body, const QRegularExpression& re) {
  const auto m = re.match(body);
  if (!m.hasMatch()) return std::nullopt;
  return nonEmpty(m.captured(1).trimmed());
}

QRegularExpression blockPattern(const char* label) {
  // The capture is lazy so that it ends at the first stop word. A greedy one would run to the end
  // of the text, which is a stop as well.
  return QRegularExpression(QString::fromLatin1(label) + QStringLiteral(R"(\.\.\.(.*?))") + kStops,
                            kCaseDot);
}

QRegularExpression tagPattern(const char* label) {
  return QRegularExpression(QString::fromLatin1(label) + QStringLiteral(R"(\.\.\.([^\n]*))"),
                            QRegularExpression::CaseInsensitiveOption);
}

}  // namespace

std::shared_ptr<const CapProduct> CapProduct::empty() {
  static const auto product = std::make_shared<const CapProduct>();
  return product;
}

std::shared_ptr<const CapProduct> CapProduct::parse(const std::optional<QString>& description) {
  if (!description || description->trimmed().isEmpty()) return empty();

  static const QRegularExpression hazardRe = blockPattern("HAZARD");
  static const QRegularExpression sourceRe = blockPattern("SOURCE");
  static const QRegularExpression impactRe = blockPattern("IMPACT");
  static const QRegularExpression locationsRe = blockPattern("Locations impacted include");
  static const QRegularExpression gustRe = tagPattern("MAX WIND GUST");
  static const QRegularExpression hailRe = tagPattern("MAX HAIL SIZE");
  // A headline only opens the text; dots further down belong to tags and lists.
  static const QRegularExpression headlineRe(QStringLiteral(R"(^\.\.\.[\s\S]*?\.\.\.\s*\n)"));
  static const QRegularExpression firstTagRe(
      QStringLiteral(R"((HAZARD\.\.\.|SOURCE\.\.\.|IMPACT\.\.\.|Locations impacted|)"
                     R"(PRECAUTIONARY/PREPAREDNESS|LAT\.\.\.LON|HAIL THREAT|WIND THREAT|)"
                     R"(TORNADO\.\.\.|\$\$))"),
      QRegularExpression::CaseInsensitiveOption);
  // Multiline mode lets ^ and $ match at each line, so number pairs such as "4123 9605" are found
  // anywhere in the text.
  static const QRegularExpression coordinateLineRe(QStringLiteral(R"(^\s*\d{4}\s+\d{4,5}\s*$)"),
                                                   QRegularExpression::MultilineOption);
  static const QRegularExpression movementRe(
      QStringLiteral(R"(\bmoving\s+([a-z ]+?)\s+at\s+(\d+)\s*(mph|knots|kt)\b)"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression officeRe(QStringLiteral(R"(National Weather Service\s+([^\n]+))"),
                                           QRegularExpression::CaseInsensitiveOption);

  auto product = std::make_shared<CapProduct>();
  product->raw = *description;
  // raw keeps its blank lines but has plain \n line ends, so it can differ from the description it
  // came from.
  product->raw.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

  // The blank lines go, but where they stood is kept: they end the blocks.
  QStringList lines;
  std::vector<qsizetype> paragraphs;
  qsizetype offset = 0;
  bool blankBefore = false;
  for (const QString& line : product->raw.split(QLatin1Char('\n'))) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty()) {
      // Blank lines before the first text line start no new paragraph.
      blankBefore = !lines.isEmpty();
      continue;
    }
    if (blankBefore) paragraphs.push_back(offset);
    blankBefore = false;
    lines.append(trimmed);
    // The extra 1 is the line break that join puts back, which keeps offset at the place where the
    // next line will start in body. For "AB", a blank line and "CD", offset is 3 when "CD" is
    // reached, and "CD" does start at 3 in "AB\nCD".
    offset += trimmed.size() + 1;
  }
  const QString body = lines.join(QLatin1Char('\n'));

  product->hazard = blockOf(body, hazardRe, paragraphs);
  product->source = blockOf(body, sourceRe, paragraphs);
  product->impact = blockOf(body, impactRe, paragraphs);
  product->impactedLocations = blockOf(body, locationsRe, paragraphs);
  product->maxWindGust = tagOf(body, gustRe);
  product->maxHailSize = tagOf(body, hailRe);

  // The order matters: the headline goes first, then everything from the first tag on, then
  // coordinate lines. Squashing comes last because the headline and coordinate patterns need the
  // line breaks.
  QString narrative = body;
  if (const auto m = headlineRe.match(narrative); m.hasMatch())
    narrative = narrative.mid(m.capturedEnd(0));
  if (const auto m = firstTagRe.match(narrative); m.hasMatch())
    narrative = narrative.left(m.capturedStart(0));
  narrative.remove(coordinateLineRe);
  product->narrative = nonEmpty(squash(narrative));

  // Searched in the whole body, so a movement below the first tag is found too. Only the unit is
  // lowered: "MOVING EAST AT 45 MPH" gives "Moving EAST at 45 mph".
  if (const auto m = movementRe.match(body); m.hasMatch()) {
    product->movement = QStringLiteral("Moving ") + m.captured(1).trimmed() +
                        QStringLiteral(" at ") + m.captured(2) + QLatin1Char(' ') +
                        m.captured(3).toLower();
  }
  if (const auto m = officeRe.match(body); m.hasMatch())
    product->officeName = officeOf(m.captured(1));
  return product;
}

std::optional<QString> CapProduct::threatTag() const {
  static const QRegularExpression mphRe(QStringLiteral(R"((\d+)\s*MPH)"),
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression inchRe(QStringLiteral(R"(([\d.]+)\s*IN)"),
                                         QRegularExpression::CaseInsensitiveOption);
  std::optional<QString> gust;
  if (maxWindGust) {
    if (const auto m = mphRe.match(*maxWindGust); m.hasMatch())
      gust = m.captured(1) + QStringLiteral(" mph");
  }
  std::optional<QString> hail;
  // A leading "<" gives an upper bound, not a measured size, so "<.75 IN" adds no hail.
  if (maxHailSize && !maxHailSize->startsWith(QLatin1Char('<'))) {
    if (const auto m = inchRe.match(*maxHailSize); m.hasMatch()) {
      // Text that does not parse becomes 0 and is dropped together with a real "0.00 IN". The
      // number serves for this test alone; the line shows the captured digits, so "1.00 IN" reads
      // "1.00 in".
      const double size = ovParseDouble(QStringView(m.captured(1))).value_or(0);
      if (size > 0) hail = m.captured(1) + QStringLiteral(" in");
    }
  }
  // With both tags the line reads like "60 mph · 1.00 in hail"; with one, "60 mph gusts" or "1.00
  // in hail".
  if (gust && hail) return *gust + QStringLiteral(" · ") + *hail + QStringLiteral(" hail");
  if (gust) return *gust + QStringLiteral(" gusts");
  if (hail) return *hail + QStringLiteral(" hail");
  if (!source) return std::nullopt;
  QString text = *source;
  // One closing dot is dropped, so "Radar indicated." becomes "Radar indicated".
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  return text;
}

// ---------------------------------------------------------------------------------------
// Alert record

std::vector<OvRing> OvAlert::ringsOf(const json& geometry) {
  std::vector<OvRing> rings;
  const json* coordinates = ovLenientList(geometry, "coordinates");
  const auto name = ovLenientString(geometry, "type");
  // Without both a type and coordinates there are no rings, and hasGeometry() is then false.
  if (!coordinates || !name) return rings;
  if (*name == QLatin1String("Polygon")) {
    // In GeoJSON the first ring of a polygon is its outer edge and the later ones are holes. Holes
    // are not kept.
    if (!coordinates->empty()) rings.push_back(ovLonLatList((*coordinates)[0]));
  } else if (*name == QLatin1String("MultiPolygon")) {
    for (const json& polygon : *coordinates) {
      if (!polygon.is_array() || polygon.empty()) continue;
      OvRing ring = ovLonLatList(polygon[0]);
      // Fewer than three points enclose no area, so such a part is dropped and the others stay.
      if (ring.size() > 2) rings.push_back(std::move(ring));
    }
  }
  return rings;
}

OvAlert OvAlert::fromProperties(const json& properties, const json& geometry,
                                std::optional<long long> id) {
  if (!properties.is_object()) throw OvFormatError("alert properties are not an object");
  OvAlert alert;
  // An id passed in wins over the one in the properties; -1 marks an alert with neither.
  alert.id = id ? *id : ovStrictInt(properties, "id").value_or(-1);
  // A missing event becomes "Alert", and a missing area or office an empty string. The other text
  // fields stay unset, so callers can tell absent from empty.
  auto text = [&](const char* key) { return ovStrictString(properties, key); };
  alert.event = text("event").value_or(QStringLiteral("Alert"));
  alert.area = text("area").value_or(QString());
  alert.office = text("office").value_or(QString());
  alert.vtecKey = text("vtec_key");
  alert.capId = text("cap_id");
  alert.phenomena = text("phenomena");
  alert.significance = text("significance");
  alert.severity = text("severity");
  alert.urgency = text("urgency");
  alert.certainty = text("certainty");
  alert.headline = text("headline");
  alert.description = text("description");
  alert.instruction = text("instruction");
  alert.issued = ovLenientInstant(properties, "issued_at");
  alert.expires = ovLenientInstant(properties, "expires");
  alert.ends = ovLenientInstant(properties, "ends");
  alert.rings = ringsOf(geometry);
  return alert;
}

OvAlert OvAlert::fromFeature(const json& feature) {
  if (!feature.is_object()) throw OvFormatError("alert feature is not an object");
  static const json emptyMap = json::object();
  const json* properties = ovStrictObject(feature, "properties");
  const auto geometry = feature.find("geometry");
  // A feature without properties is read as an empty map, so the field defaults apply and the
  // object check in fromProperties does not throw.
  return fromProperties(properties ? *properties : emptyMap,
                        geometry == feature.end() ? json() : *geometry, ovStrictInt(feature, "id"));
}

// The comparison is exact: a missing, lower-case or other significance gives a statement, and the
// event name is not consulted.
AlertKind OvAlert::kind() const {
  if (significance == QLatin1String("W")) return AlertKind::warning;
  if (significance == QLatin1String("A")) return AlertKind::watch;
  if (significance == QLatin1String("Y")) return AlertKind::advisory;
  return AlertKind::statement;
}

// The area, in square degrees, of one box around all rings together, so it is good for comparing
// sizes and not for real distances. Latitudes 40 to 42 and longitudes -97 to -94 give 2 * 3 = 6.
double OvAlert::bboxArea() const {
  if (_bboxArea) return *_bboxArea;
  // Opposite infinities make the first point replace both ends of each range.
  double minLat = std::numeric_limits<double>::infinity(), maxLat = -minLat;
  double minLon = minLat, maxLon = -minLat;
  bool any = false;
  for (const OvRing& ring : rings) {
    for (const LatLng& p : ring) {
      any = true;
      minLat = std::min(minLat, p.latitude);
      maxLat = std::max(maxLat, p.latitude);
      minLon = std::min(minLon, p.longitude);
      maxLon = std::max(maxLon, p.longitude);
    }
  }
  // With no points the ranges are still infinite and their product would be infinity, so the area
  // is set to 0.
  _bboxArea = std::make_shared<double>(any ? (maxLat - minLat) * (maxLon - minLon) : 0.0);
  return *_bboxArea;
}

// The end instant itself counts as expired; an alert with no end does not expire.
bool OvAlert::expiredAt(OvInstant time) const {
  const auto e = end();
  return e && *e <= time;
}

// Negative once the end has passed. Zero also stands for an alert with no end, so use expiredAt to
// tell whether it is over.
std::chrono::microseconds OvAlert::remainingAt(OvInstant time) const {
  const auto e = end();
  return e ? *e - time : std::chrono::microseconds(0);
}

// The share of the validity window still left, falling from 1 at issue to 0 at the end. Issued at
// 12:00 and ending at 13:00, it gives 900 / 3600 = 0.25 at 12:45.
double OvAlert::progressAt(OvInstant time) const {
  const auto e = end();
  if (!issued || !e) return 0;
  const auto window = std::chrono::duration_cast<std::chrono::seconds>(*e - *issued).count();
  // Guards the division: an end at or before the issue time, or less than a full second after it,
  // gives 0.
  if (window <= 0) return 0;
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(*e - time).count();
  return std::clamp(double(left) / double(window), 0.0, 1.0);
}

QString OvAlert::severityLine() const {
  QStringList parts;
  if (severity) parts.append(*severity);
  if (urgency) parts.append(*urgency);
  if (parts.isEmpty()) return QStringLiteral("No Data");
  return parts.join(QStringLiteral(" · "));
}

const CapProduct& OvAlert::product() const {
  if (!_product) _product = CapProduct::parse(description);
  return *_product;
}

// ---------------------------------------------------------------------------------------

OvFocus OvFocus::fromJson(const json& focus) {
  if (!focus.is_object()) throw OvFormatError("focus is not an object");
  OvFocus result;
  if (const json* bbox = ovStrictList(focus, "bbox")) {
    // A bbox that is present needs at least four numbers; an absent one keeps the default bounds.
    if (!bbox->is_array() || bbox->size() < 4)
      throw OvFormatError("focus bbox is not four numbers");
    for (size_t i = 0; i < bbox->size(); ++i) {
      if (!(*bbox)[i].is_number()) throw OvFormatError("focus bbox holds a non-number");
      // Entries past the fourth are checked for their type but not stored.
      if (i < 4) result.bbox[i] = (*bbox)[i].get<double>();
    }
  }
  result.reason = ovStrictString(focus, "reason").value_or(QStringLiteral("none"));
  // The results of these reads are dropped; they are made for the type check of the strict
  // readers.
  ovStrictDouble(focus, "center_lat");
  ovStrictDouble(focus, "center_lon");
  ovStrictString(focus, "anchor_event");
  ovStrictString(focus, "anchor_office");
  ovStrictString(focus, "anchor_area");
  return result;
}
