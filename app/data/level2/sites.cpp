/*
 * Keeps an in-memory picture of which radars the edge's directory lists and when each folder last
 * changed, and words a site's feed status from it. load() fetches the listing and hands it to
 * absorb(), which swaps in new id and time tables; the const queries only read those tables. Until
 * a first listing with at least one usable id has been absorbed, carries() and sending() answer
 * true and lastChunk() answers none. Lag is measured against the newest time in the same listing,
 * not the local clock; the clock serves only the reload interval, and the caller's `now` only the
 * age text.
 */
#include "data/level2/sites.h"

#include <QSet>
#include <cmath>

#include "core/clock.h"
#include "core/endpoints.h"
#include "core/http.h"
#include "core/json_parse.h"
#include "data/level2/fetch.h"
#include "data/level2/notice.h"
#include "data/radar_catalog.h"

using namespace std::chrono;

namespace {

// Three-letter ids whose four-letter form is not "K" plus the id. icaoFor() turns to it when the
// directory has no entry for the id.
const QHash<QString, QString>& fixedIds() {
  static const QHash<QString, QString> ids = {
      {"ABC", "PABC"}, {"ACG", "PACG"}, {"AEC", "PAEC"}, {"AHG", "PAHG"}, {"AIH", "PAIH"},
      {"AKC", "PAKC"}, {"APD", "PAPD"}, {"GUA", "PGUA"}, {"HKI", "PHKI"}, {"HKM", "PHKM"},
      {"HMO", "PHMO"}, {"HWA", "PHWA"}, {"JUA", "TJUA"}, {"KJK", "RKJK"}, {"KSG", "RKSG"},
  };
  return ids;
}

}  // namespace

// The clock is kept by reference, so one passed in must outlive this object.
Level2Sites::Level2Sites(OvClock* clock, QString edgeBase)
    : _clock(clock ? *clock : OvClock::system()),
      _edge(edgeBase.isEmpty() ? OvEndpoints::current().level2 : std::move(edgeBase)) {}

// Defined here because the header only forward-declares OvHttp, and unique_ptr needs the complete
// type to delete it.
Level2Sites::~Level2Sites() = default;

// Checks the length and the separators at their fixed positions, then leaves the digits and names
// to level2ParseHttpDate.
std::optional<OvInstant> Level2Sites::parseFolderTime(const QString& input) {
  const QString t = input.trimmed();
  // "Tue, 21 May 2024 20:30:12 GMT": exactly 29 characters.
  if (t.size() != 29 || t[3] != QLatin1Char(',') || t[4] != QLatin1Char(' ') ||
      t[7] != QLatin1Char(' ') || t[11] != QLatin1Char(' ') || t[16] != QLatin1Char(' ') ||
      !t.endsWith(QLatin1String(" GMT")))
    return std::nullopt;
  return level2ParseHttpDate(t);
}

// The start time is taken before the request, so the 120 s run from when the load began. A failed
// request leaves _loadedAt alone, and the next call may try again at once. The object must outlive
// the returned task, which uses its members after each suspension.
QCoro::Task<bool> Level2Sites::load() {
  const OvInstant started = _clock.now();
  if (_loading) co_return false;
  if (_loaded && _loadedAt && started - *_loadedAt < seconds(120)) co_return false;
  // Set before the first co_await: a second load() that runs while this one is suspended sees it
  // and returns false.
  _loading = true;
  if (!_client) _client = std::make_unique<OvHttp>(QString(), OvHttpTimeouts{});
  const OvHttpHeaders headers = co_await level2AuthHeaders();
  OvHttpRequest request = OvHttpRequest::get(_edge + QStringLiteral("/nexrad/"));
  request.headers = headers;
  request.withHeader("accept", "application/json");
  const OvHttpResponse response = co_await _client->send(std::move(request));
  _loading = false;
  if (!response.ok()) co_return false;
  nlohmann::json body = ovParseJsonOrDiscarded(response.body);
  // A JSON null counts as an empty listing. A body that did not parse is no array either and ends
  // at the next check.
  if (body.is_null() && !body.is_discarded()) body = nlohmann::json::array();
  if (!body.is_array()) co_return false;
  co_return absorb(body, started);
}

bool Level2Sites::absorb(const nlohmann::json& directory, OvInstant startedAt) {
  _loadedAt = startedAt;
  QHash<QString, bool> noted;
  // The old flags must be read before the tables are replaced, as sending() works from the
  // members.
  for (auto it = _lastChunks.cbegin(); it != _lastChunks.cend(); ++it)
    noted.insert(it.key(), sending(it.key()));
  const bool wasLoaded = _loaded;

  QHash<QString, QString> ids;
  QHash<QString, OvInstant> last;
  std::optional<OvInstant> newest;
  if (directory.is_array()) {
    for (const auto& e : directory) {
      if (!e.is_object()) continue;
      auto type = e.find("type");
      if (type == e.end() || !type->is_string() || type->get<std::string>() != "directory")
        continue;
      auto nameIt = e.find("name");
      QString name;
      if (nameIt != e.end())
        name = nameIt->is_string() ? QString::fromStdString(nameIt->get<std::string>())
                                   : QString::fromStdString(nameIt->dump());
      name = name.toUpper();
      if (name.size() != 4) continue;
      // Keyed by the last three letters: "KTLX" is stored under "TLX". The times below are keyed
      // by the full four letters.
      ids.insert(name.mid(1), name);
      auto mtime = e.find("mtime");
      // A folder without a readable time is still carried; it just has no last chunk.
      if (mtime == e.end() || !mtime->is_string()) continue;
      if (auto t = parseFolderTime(QString::fromStdString(mtime->get<std::string>()))) {
        last.insert(name, *t);
        if (!newest || *t > *newest) newest = *t;
      }
    }
  }
  // A listing with no usable folder keeps the previous tables, though _loadedAt has already moved
  // on.
  if (ids.isEmpty()) return false;
  _ids = std::move(ids);
  _lastChunks = std::move(last);
  _newest = newest;
  _loaded = true;
  if (!wasLoaded) return true;
  // Compares sites that had a time before or have one now, so that one dropped from the listing is
  // checked too.
  QSet<QString> all;
  for (auto it = noted.cbegin(); it != noted.cend(); ++it) all.insert(it.key());
  for (auto it = _lastChunks.cbegin(); it != _lastChunks.cend(); ++it) all.insert(it.key());
  for (const QString& site : all) {
    // A site not noted before counts as having been sending: a new one is reported as a change
    // only if it is already behind.
    const bool before = noted.value(site, true);
    if (before != sending(site)) return true;
  }
  return false;
}

// A four-letter id is matched on its last three letters only; its first letter plays no part.
bool Level2Sites::carries(const QString& site) const {
  if (!_loaded) return true;
  const QString id = site.toUpper();
  if (id.size() == 4) return _ids.contains(id.mid(1));
  return _ids.contains(id);
}

// With the newest folder at 20:30:00, a site last written at 20:20:00 is 600 s behind and gives
// false, while 20:20:01 still gives true. As the yardstick is the listing itself, a pause of the
// whole feed does not turn every site off. A carried site without a time counts as sending.
bool Level2Sites::sending(const QString& site) const {
  if (!_loaded) return true;
  if (!carries(site)) return false;
  const auto last = lastChunk(site);
  if (last && _newest && *_newest - *last >= seconds(600)) return false;
  return true;
}

// Four letters pass through in upper case, unchecked. Three letters try the directory, then the
// fixed table, then a "K" prefix, so "gua" gives "PGUA" even before a listing is loaded. Other
// lengths give none.
std::optional<QString> Level2Sites::icaoFor(const QString& site) const {
  const QString id = site.toUpper();
  if (id.size() == 4) return id;
  if (id.size() != 3) return std::nullopt;
  if (auto it = _ids.constFind(id); it != _ids.cend()) return *it;
  if (auto it = fixedIds().constFind(id); it != fixedIds().cend()) return *it;
  return QStringLiteral("K") + id;
}

std::optional<OvInstant> Level2Sites::lastChunk(const QString& site) const {
  if (!_loaded) return std::nullopt;
  const auto icao = icaoFor(site);
  if (!icao) return std::nullopt;
  if (auto it = _lastChunks.constFind(*icao); it != _lastChunks.cend()) return *it;
  return std::nullopt;
}

// A time in the future reads as "just now". Minutes are cut, hours rounded: 89 minutes stay "89
// min ago", 90 become 1.5 and so "about 2 hours ago", which means the plural always fits.
QString level2AgeText(microseconds age) {
  const qint64 minutesOld = age.count() < 0 ? 0 : duration_cast<minutes>(age).count();
  if (minutesOld == 0) return QStringLiteral("just now");
  if (minutesOld == 1) return QStringLiteral("1 min ago");
  if (minutesOld < 90) return QString::number(minutesOld) + QStringLiteral(" min ago");
  const auto hoursOld = qint64(std::lround(double(minutesOld) / 60.0));
  return QStringLiteral("about ") + QString::number(hoursOld) + QStringLiteral(" hours ago");
}

// The 720 s limit here is separate from the 600 s in sending(): a site 660 s behind the newest is
// worded as feeding while sending() gives false.
SiteFeed siteFreshness(const RadarSite& site, const Level2Sites& sites, OvInstant now) {
  if (site.network == QLatin1String("NEXRAD")) {
    if (!sites.loaded())
      return {SiteFeedState::unknown, QStringLiteral("Feed status not available")};
    if (!sites.carries(site.id))
      return {SiteFeedState::silent, QStringLiteral("No chunks on the feed")};
    const auto last = sites.lastChunk(site.id);
    const auto newest = sites.newest();
    if (last && newest) {
      const QString age = level2AgeText(now - *last);
      if (*newest - *last > seconds(720))
        return {SiteFeedState::lagging, QStringLiteral("Last chunk ") + age};
      return {SiteFeedState::feeding, QStringLiteral("Feeding, last chunk ") + age};
    }
    return {SiteFeedState::feeding, QStringLiteral("On the feed")};
  }
  if (site.network == QLatin1String("TWDR"))
    return {SiteFeedState::none, QStringLiteral("Terminal radar: no Level II feed")};
  return {SiteFeedState::none, QStringLiteral("Not carried on the Level II feed")};
}

// Terminal radars appear from zoom 6 on; other networks show at every zoom.
bool radarSiteShown(const RadarSite& site, double zoom) {
  return site.network != QLatin1String("TWDR") || zoom >= 6;
}

QString radarInstrument(const RadarSite& site) {
  return site.network == QLatin1String("TWDR") ? QStringLiteral("Terminal Doppler weather radar")
                                               : QStringLiteral("NEXRAD WSR-88D");
}
