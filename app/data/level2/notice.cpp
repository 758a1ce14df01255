/*
 * Turns chunk announcements into Level2Notice values from two sources, a single JSON notice
 * (tryParse) and a directory listing (level2ReadListing), and builds the matching topic and URLs.
 * Both routes read a dash-separated chunk name of date, time, number and kind through
 * parseChunkStamp and intOf, and an entry whose required parts cannot be read gives no notice
 * instead of an error. Listing times go through the HTTP date reader, which is stricter than the
 * chunk stamp reader. The list of products offered for display sits at the end.
 */
#include "data/level2/notice.h"

#include <algorithm>

#include "core/endpoints.h"

using namespace std::chrono;

namespace {

// A JSON value as its text form: numbers as written, null or missing as "null". A
// list or map is no field's value and is not printed back: it reads as empty.
QString textOf(const nlohmann::json& object, const char* key) {
  // The result cannot tell a missing key from the string "null", so each caller relies on its own
  // later checks to turn that text away or replace it.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return QStringLiteral("null");
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  if (it->is_structured()) return QString();
  return QString::fromStdString(it->dump());
}

// Base 10, so "08" is 8. Empty, non-numeric or overflowing text gives nothing, but toInt lets a
// sign or surrounding spaces through.
std::optional<int> intOf(QStringView text) {
  bool ok = false;
  const int v = text.toInt(&ok);
  return ok ? std::optional<int>(v) : std::nullopt;
}

// Civil fields to an instant; fields beyond their range carry into the next unit.
OvInstant civil(int y, int mo, int d, int h, int mi, int s) {
  int m0 = mo - 1;
  // Integer division truncates toward zero, so negative months need their own branch: month 0
  // gives m0 = -1, a carry of -1, and then m0 = 11, December of the year before.
  int yearCarry = m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
  y += yearCarry;
  m0 -= yearCarry * 12;
  const sys_days base = year(y) / month(unsigned(m0 + 1)) / day(1);
  return OvInstant(base + days(d - 1) + hours(h) + minutes(mi) + seconds(s));
}

// A missing or non-numeric value counts as 0, and a fraction is cut toward zero: 12.9 gives 12.
qint64 truncatedNumber(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return 0;
  if (it->is_number_integer()) return it->get<qint64>();
  return qint64(it->get<double>());
}

const QString& edge() { return OvEndpoints::current().level2; }

}  // namespace

// Accepts either case, but only the single letter; a longer word gives nothing.
std::optional<ChunkKind> chunkKindFromCode(const QString& code) {
  const QString c = code.toUpper();
  if (c == QLatin1String("S")) return ChunkKind::start;
  if (c == QLatin1String("I")) return ChunkKind::intermediate;
  if (c == QLatin1String("E")) return ChunkKind::end;
  return std::nullopt;
}

QChar chunkKindCode(ChunkKind kind) {
  switch (kind) {
    case ChunkKind::start:
      return QLatin1Char('S');
    case ChunkKind::intermediate:
      return QLatin1Char('I');
    case ChunkKind::end:
      break;
  }
  return QLatin1Char('E');
}

// The kind letter follows the number directly, as in "KTLX v123 #7I".
QString Level2Notice::text() const {
  return site + QStringLiteral(" v") + QString::number(volume) + QStringLiteral(" #") +
         QString::number(chunk) + chunkKindCode(kind);
}

// "20240521-203012-007-I" gives 2024-05-21 20:30:12; parts after the second are ignored. The
// length checks keep the fixed slices below in range. Numbers beyond their range are not refused
// but carried by civil(), so month 13 becomes January of the next year.
std::optional<OvInstant> Level2Notice::parseChunkStamp(const QString& name) {
  const QStringList f = name.split(QLatin1Char('-'));
  if (f.size() < 2 || f[0].size() != 8 || f[1].size() != 6) return std::nullopt;
  const auto y = intOf(QStringView(f[0]).mid(0, 4)), mo = intOf(QStringView(f[0]).mid(4, 2)),
             d = intOf(QStringView(f[0]).mid(6, 2)), h = intOf(QStringView(f[1]).mid(0, 2)),
             mi = intOf(QStringView(f[1]).mid(2, 2)), s = intOf(QStringView(f[1]).mid(4, 2));
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  return civil(*y, *mo, *d, *h, *mi, *s);
}

// Site, URL, type, stamp and chunk number are required, and the first that fails its check ends
// the parse. Bytes, volume and cached time are optional and never reject a notice.
std::optional<Level2Notice> Level2Notice::tryParse(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  Level2Notice n;
  n.site = textOf(value, "site").toUpper();
  if (n.site.size() != 4) return std::nullopt;
  n.url = textOf(value, "url");
  if (!n.url.startsWith(QLatin1String("http"))) return std::nullopt;
  // The kind comes from the "type" field here, whereas a listing entry takes it from the fourth
  // part of the name.
  const auto kind = chunkKindFromCode(textOf(value, "type"));
  if (!kind) return std::nullopt;
  n.kind = *kind;
  const QString name = textOf(value, "chunk");
  const auto stamp = parseChunkStamp(name);
  if (!stamp) return std::nullopt;
  n.stamp = *stamp;
  const QStringList f = name.split(QLatin1Char('-'));
  // parseChunkStamp guarantees only two parts, so this check must come before f[2] is read.
  if (f.size() < 4) return std::nullopt;
  const auto chunk = intOf(f[2]);
  if (!chunk) return std::nullopt;
  n.chunk = *chunk;
  n.bytes = truncatedNumber(value, "bytes");
  // textOf makes a JSON number and a quoted number look alike, so either form works; anything
  // unreadable becomes volume 0.
  n.volume = intOf(textOf(value, "volume")).value_or(0);
  const QString cached = textOf(value, "cached_at");
  n.cachedAt = ovParseIso8601(QStringView(cached));
  return n;
}

// Orders by time, then by chunk number as an integer, so 9 comes before 10. Volume and kind play
// no part: two notices equal in stamp and chunk count as equivalent.
bool level2ListingLess(const Level2Notice& a, const Level2Notice& b) {
  if (a.stamp != b.stamp) return a.stamp < b.stamp;
  return a.chunk < b.chunk;
}

QString level2TopicFor(const QString& site) {
  // In an MQTT subscription the final "+" matches exactly one topic level, whatever its text.
  return QStringLiteral("orvanta/nexrad/v1/chunk/") + site.toUpper() + QStringLiteral("/+");
}

// The base must come without a trailing slash, since one is added here. The result ends in a
// slash, which level2ChunkUrl relies on when it appends the file name.
QString level2ListingUrl(const QString& site, const QString& edgeBase) {
  return edgeBase + QStringLiteral("/nexrad/") + site.toUpper() + QLatin1Char('/');
}
QString level2ListingUrl(const QString& site) { return level2ListingUrl(site, edge()); }

QString level2ChunkUrl(const QString& site, const QString& fileName, const QString& edgeBase) {
  return level2ListingUrl(site, edgeBase) + fileName;
}
QString level2ChunkUrl(const QString& site, const QString& fileName) {
  return level2ChunkUrl(site, fileName, edge());
}

bool level2SiteIdOk(const QString& site) {
  if (site.size() != 3 && site.size() != 4) return false;
  return std::all_of(site.begin(), site.end(),
                     [](QChar c) { return c.unicode() < 128 && (c.isLetterOrNumber()); });
}

// A listed file carries the volume in front of the chunk name: "123-20240521-203012-007-I" splits
// at the first dash into volume 123 and a name that reads as in a notice. Entries that are not
// files give nothing.
std::optional<Level2Notice> level2ListingEntry(const nlohmann::json& entry, const QString& site,
                                               const QString& edgeBase) {
  if (!entry.is_object()) return std::nullopt;
  auto type = entry.find("type");
  if (type == entry.end() || !type->is_string() || type->get<std::string>() != "file")
    return std::nullopt;
  const QString fileName = textOf(entry, "name");
  const qsizetype dash = fileName.indexOf(QLatin1Char('-'));
  // Covers both no dash (-1) and a leading dash (0), which would leave the volume empty.
  if (dash < 1) return std::nullopt;
  const auto volume = intOf(QStringView(fileName).left(dash));
  if (!volume) return std::nullopt;
  const QString name = fileName.mid(dash + 1);
  const QStringList f = name.split(QLatin1Char('-'));
  if (f.size() < 4) return std::nullopt;
  const auto kind = chunkKindFromCode(f[3]);
  const auto chunk = intOf(f[2]);
  const auto stamp = Level2Notice::parseChunkStamp(name);
  if (!kind || !chunk || !stamp) return std::nullopt;
  Level2Notice n;
  n.volume = *volume;
  n.kind = *kind;
  n.chunk = *chunk;
  n.stamp = *stamp;
  n.bytes = truncatedNumber(entry, "size");
  auto mtime = entry.find("mtime");
  // A missing or unreadable time does not reject the entry.
  if (mtime != entry.end() && mtime->is_string())
    n.cachedAt = level2ParseHttpDate(QString::fromStdString(mtime->get<std::string>()));
  n.site = site.toUpper();
  // Uses the full file name, volume prefix included, because that is how the file is listed.
  n.url = level2ChunkUrl(site, fileName, edgeBase);
  return n;
}

// Unreadable entries are skipped and the rest kept; a listing that is not an array gives an empty
// result. Duplicates are not removed, and the stable sort leaves equivalent entries in listing
// order.
std::vector<Level2Notice> level2ReadListing(const nlohmann::json& listing, const QString& site,
                                            const QString& edgeBase) {
  std::vector<Level2Notice> out;
  if (!listing.is_array()) return out;
  for (const auto& e : listing)
    if (auto n = level2ListingEntry(e, site, edgeBase)) out.push_back(std::move(*n));
  std::stable_sort(out.begin(), out.end(), level2ListingLess);
  return out;
}

namespace {

// The match is case-sensitive. An unknown name gives 0, which clockAt refuses.
int monthIndex(QStringView m) {
  static const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i)
    if (m == QLatin1String(names[i])) return i + 1;
  return 0;
}

// Stricter than toInt, which would accept "+5" or " 5"; callers check with this first so that
// their conversions cannot fail.
bool digits(QStringView s, int n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](QChar c) {
           return c >= QLatin1Char('0') && c <= QLatin1Char('9');
         });
}

// Unlike civil(), refuses fields out of range instead of carrying them. The length test comes
// first so that indexing the colons stays in bounds.
std::optional<OvInstant> clockAt(int y, int mo, int d, QStringView hms) {
  if (hms.size() != 8 || hms[2] != QLatin1Char(':') || hms[5] != QLatin1Char(':'))
    return std::nullopt;
  if (!digits(hms.mid(0, 2), 2) || !digits(hms.mid(3, 2), 2) || !digits(hms.mid(6, 2), 2))
    return std::nullopt;
  const int h = hms.mid(0, 2).toInt(), mi = hms.mid(3, 2).toInt(), s = hms.mid(6, 2).toInt();
  // Second 60 is let through for leap seconds and rolls over: 23:59:60 becomes 00:00:00 of the
  // next day.
  if (mo < 1 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  const year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
  // Catches days the month does not have, such as 30 February.
  if (!ymd.ok()) return std::nullopt;
  return OvInstant(sys_days(ymd) + hours(h) + minutes(mi) + seconds(s));
}

}  // namespace

std::optional<OvInstant> level2ParseHttpDate(const QString& input) {
  const QString text = input.trimmed();
  // Skipping empty parts matters for asctime, which pads a one-digit day with a second space. The
  // part count, 6, 4 or 5, then tells the three forms apart. The weekday is not checked against
  // the date.
  const QStringList p = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // IMF-fixdate: "Tue, 21 May 2024 20:30:12 GMT"
  if (p.size() == 6 && p[0].size() == 4 && p[0].endsWith(QLatin1Char(',')) &&
      p[5] == QLatin1String("GMT") && digits(p[1], 2) && digits(p[3], 4))
    return clockAt(p[3].toInt(), monthIndex(p[2]), p[1].toInt(), p[4]);
  // RFC 850: "Tuesday, 21-May-24 20:30:12 GMT"
  if (p.size() == 4 && p[0].endsWith(QLatin1Char(',')) && p[3] == QLatin1String("GMT")) {
    const QStringList d = p[1].split(QLatin1Char('-'));
    if (d.size() != 3 || !digits(d[0], 2) || !digits(d[2], 2)) return std::nullopt;
    // Two-digit years pivot at 70: 24 gives 2024, 69 gives 2069 and 70 gives 1970.
    const int yy = d[2].toInt();
    return clockAt(yy < 70 ? 2000 + yy : 1900 + yy, monthIndex(d[1]), d[0].toInt(), p[2]);
  }
  // asctime: "Tue May 21 20:30:12 2024"
  if (p.size() == 5 && p[0].size() == 3 && digits(p[4], 4) && (digits(p[2], 1) || digits(p[2], 2)))
    return clockAt(p[4].toInt(), monthIndex(p[1]), p[2].toInt(), p[3]);
  return std::nullopt;
}

RadarMeasure Level2Product::measure() const {
  // Every moment other than VEL maps to reflectivity, including SW, RHO and ZDR from the list
  // below.
  return moment == QLatin1String("VEL") ? RadarMeasure::velocity : RadarMeasure::reflectivity;
}

const std::vector<Level2Product>& level2Products() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // returned reference.
  static const std::vector<Level2Product> list = {
      {"REF", 1, "Reflectivity",
       "The lowest cut, at full 250 m gate spacing rather than mosaicked."},
      {"VEL", 2, "Velocity", "Toward the radar green, away red. Rotation is a tight pair."},
      {"SW", 2, "Spectrum width", "How varied the motion is in one gate. Turbulence and debris."},
      {"RHO", 1, "Correlation coefficient",
       "Rain is uniform and reads high. Debris and hail drop below 0.9."},
      {"ZDR", 1, "Differential reflectivity",
       "Flat drops read high. Hail reads near zero at any intensity."},
  };
  return list;
}
