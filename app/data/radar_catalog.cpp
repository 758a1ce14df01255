/*
 * Reads a radar server's JSON into a RadarCatalog, converts clock times to scan numbers and back,
 * and builds tile address templates. A fetch asks for the products first and asks for the sites
 * only when wantsSites finds a usable single-site product; read then joins both answers. The
 * readers skip a bad element and keep the rest, so an empty result can mean bad data as well as
 * none. The scanOffset that read measures against the local clock is added back by liveScan, and
 * both must use the same scanPeriod.
 */
#include "data/radar_catalog.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

#include "core/endpoints.h"
#include "core/http.h"
#include "core/json_parse.h"
#include "core/json_reader.h"

using namespace std::chrono;

// Each colour row adds up to 1.14, so greys stay grey and get brighter: 100 in all three channels
// becomes 114. The negative terms push unequal channels further apart, which strengthens colours.
// Alpha passes through unchanged.
const std::array<float, 20> radarColorFilter = {
    1.3014924f,  -0.146718f, -0.0147744f, 0, 0,  //
    -0.0437076f, 1.198482f,  -0.0147744f, 0, 0,  //
    -0.0437076f, -0.146718f, 1.3304256f,  0, 0,  //
    0,           0,          0,           1, 0,
};

namespace {

// Folds a missing value into an empty string, so callers cover both cases with one isEmpty() test.
QString str(const nlohmann::json& o, std::string_view key) {
  return ovLenientString(o, key).value_or(QString());
}

std::vector<RadarLag> readLags(const nlohmann::json& v) {
  std::vector<RadarLag> out;
  if (!v.is_array()) return out;
  for (const auto& e : v) {
    if (!e.is_object() || str(e, "slug").isEmpty()) continue;
    const auto m = ovLenientInt(e, "minutes");
    // The upper bound is checked before the narrowing to int, so the cast cannot overflow.
    if (!m || *m < 1 || *m > 1'000'000) continue;
    out.push_back({int(*m)});
  }
  // Longest lag first: 5, 60, 30 becomes 60, 30, 5.
  std::stable_sort(out.begin(), out.end(),
                   [](const RadarLag& a, const RadarLag& b) { return a.minutes > b.minutes; });
  return out;
}

std::vector<RadarProduct> readProducts(const nlohmann::json& root, std::string_view key,
                                       RadarShape shape) {
  std::vector<RadarProduct> out;
  const nlohmann::json* list = ovLenientList(root, key);
  if (!list) return out;
  for (const auto& e : *list) {
    if (!e.is_object()) continue;
    const QString slug = str(e, "slug");
    if (slug.isEmpty() || !ovLenientString(e, "label")) continue;
    // nearest() finds a product's radars by network, so a single-site product without one could
    // not be matched to its sites.
    if (shape == RadarShape::site && str(e, "network").isEmpty()) continue;
    RadarProduct p;
    // measure() compares against lower-case slugs, so a slug kept in capitals would be taken for
    // reflectivity.
    p.slug = slug.toLower();
    p.label = str(e, "label");
    p.note = str(e, "note");
    p.network = str(e, "network");
    p.shape = shape;
    if (shape == RadarShape::mosaic)
      if (const nlohmann::json* lags = ovLenientList(e, "lags")) p.lags = readLags(*lags);
    out.push_back(std::move(p));
  }
  return out;
}

nlohmann::json parseBody(const QByteArray& body) { return ovParseJsonOrDiscarded(body); }

OvHttp* makeClient(QObject* parent) {
  auto* http = new OvHttp(QString(), OvHttpTimeouts{seconds(10), seconds(10)}, parent);
  http->setDefaultHeader("accept", "application/json");
  return http;
}

// The client of one fetch, a child of its requester when there is one: the requester's
// end deletes it, which aborts its request and resumes the fetch. Otherwise it is freed
// after the fetch, on the next turn (the fetch may be resuming inside its destructor).
class FetchClient {
 public:
  explicit FetchClient(QObject* requester) : _http(makeClient(requester ? requester : &_owner)) {}
  ~FetchClient() {
    if (_http && _http->parent() != &_owner) _http->deleteLater();
  }
  FetchClient(const FetchClient&) = delete;
  FetchClient& operator=(const FetchClient&) = delete;
  OvHttp* operator->() const { return _http; }

 private:
  // Must stay declared before _http: members are initialised in that order, and makeClient may
  // take &_owner as the parent. With no requester, the destruction of _owner deletes the client.
  QObject _owner;
  QPointer<OvHttp> _http;
};

QString baseOr(const QString& base) { return base.isEmpty() ? OvEndpoints::current().radar : base; }

}  // namespace

RadarMeasure RadarProduct::measure() const {
  static const char* velocity[] = {"n0s", "n0u", "n0g", "tv0"};
  for (const char* v : velocity)
    if (slug == QLatin1String(v)) return RadarMeasure::velocity;
  return RadarMeasure::reflectivity;
}

// Uses the same reader as read(), so a list holding nothing but unusable entries does not cause a
// request for the sites.
bool RadarCatalog::wantsSites(const nlohmann::json& root) {
  return root.is_object() && !readProducts(root, "site_products", RadarShape::site).empty();
}

std::optional<RadarCatalog> RadarCatalog::read(const nlohmann::json& root,
                                               const std::vector<RadarSite>& sites, bool,
                                               OvInstant now) {
  if (!root.is_object()) return std::nullopt;
  RadarCatalog c;
  const auto secs = ovLenientInt(root, "scan_seconds");
  // Values outside 1 to 3600 fall back to 300 rather than being clamped, so 7200 gives 300.
  c.scanSeconds = secs && *secs >= 1 && *secs <= 3600 ? int(*secs) : 300;
  c.products = readProducts(root, "products", RadarShape::mosaic);
  auto single = readProducts(root, "site_products", RadarShape::site);
  if (c.products.empty() && single.empty()) return std::nullopt;
  // Single-site products join the list only when there are sites to show them for. With no sites
  // the mosaics remain, and a catalogue left without products is reported as nothing.
  if (!single.empty()) c.sites = sites;
  if (!c.sites.empty())
    for (auto& p : single) c.products.push_back(std::move(p));
  if (c.products.empty()) return std::nullopt;
  // Needs scanSeconds to be set already, since scanPeriod() reads it. If the server says 1005
  // where the local clock gives 1000, the offset is 5.
  if (const auto scan = ovLenientInt(root, "scan"))
    c.scanOffset = *scan - radarScan(now, c.scanPeriod());
  c.historyScans = int(ovLenientInt(root, "history_scans").value_or(0));
  return c;
}

std::vector<RadarSite> RadarCatalog::readSites(const nlohmann::json& body) {
  std::vector<RadarSite> out;
  const nlohmann::json* list = ovLenientList(body, "sites");
  if (!list) return out;
  for (const auto& e : *list) {
    if (!e.is_object() || str(e, "id").isEmpty() || !ovLenientString(e, "name") ||
        !ovLenientString(e, "network"))
      continue;
    const auto lat = ovLenientDouble(e, "lat"), lon = ovLenientDouble(e, "lon");
    // Written as negated ranges so that NaN, which fails every comparison, is rejected too.
    if (!lat || !lon || !(*lat >= -90 && *lat <= 90) || !(*lon >= -180 && *lon <= 180)) continue;
    out.push_back({str(e, "id"), str(e, "name"), *lat, *lon, str(e, "network"), str(e, "state")});
  }
  return out;
}

std::vector<RadarScanTime> RadarCatalog::readScans(const nlohmann::json& body) {
  std::vector<RadarScanTime> out;
  const nlohmann::json* list = ovLenientList(body, "scans");
  if (!list) return out;
  for (const auto& e : *list) {
    const QString s = str(e, "stamp");
    if (s.size() != 12) continue;
    bool ok[5];
    const int y = s.mid(0, 4).toInt(&ok[0]), mo = s.mid(4, 2).toInt(&ok[1]),
              d = s.mid(6, 2).toInt(&ok[2]), h = s.mid(8, 2).toInt(&ok[3]),
              mi = s.mid(10, 2).toInt(&ok[4]);
    if (!(ok[0] && ok[1] && ok[2] && ok[3] && ok[4])) continue;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59) continue;
    const year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
    // The range test above lets a 30 February through; the calendar check catches it.
    if (!ymd.ok()) continue;
    out.push_back({s, OvInstant(sys_days(ymd) + hours(h) + minutes(mi))});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const RadarScanTime& a, const RadarScanTime& b) { return a.time < b.time; });
  return out;
}

QCoro::Task<std::optional<RadarCatalog>> RadarCatalog::fetch(QString base, QObject* requester) {
  base = baseOr(base);
  FetchClient http(requester);
  auto first = http->get(base + QStringLiteral("/products.json"));
  const OvHttpResponse response = co_await std::move(first);
  if (!response.ok()) co_return std::nullopt;
  const nlohmann::json root = parseBody(response.body);
  if (!root.is_object()) co_return std::nullopt;
  std::vector<RadarSite> sites;
  const bool want = wantsSites(root);
  if (want) {
    auto second = http->get(base + QStringLiteral("/sites.json"));
    const OvHttpResponse s = co_await std::move(second);
    // A failed answer leaves the sites empty, which costs the single-site products but not the
    // mosaics.
    if (s.ok()) sites = readSites(parseBody(s.body));
  }
  co_return read(root, sites, want,
                 OvInstant(duration_cast<microseconds>(system_clock::now().time_since_epoch())));
}

QCoro::Task<std::vector<RadarScanTime>> RadarCatalog::fetchScans(QString site, QString slug,
                                                                 QString base,
                                                                 QObject* requester) {
  base = baseOr(base);
  FetchClient http(requester);
  OvHttpQuery query;
  query.append({QStringLiteral("site"), site});
  query.append({QStringLiteral("product"), slug});
  auto request = http->get(base + QStringLiteral("/scans.json"), query);
  const OvHttpResponse response = co_await std::move(request);
  if (!response.ok()) co_return std::vector<RadarScanTime>{};
  co_return readScans(parseBody(response.body));
}

std::vector<RadarSite> RadarCatalog::nearest(const RadarProduct& product, int n, double lat,
                                             double lon) const {
  // Holds pointers into `sites` so that sorting moves no strings; only the first n are copied out.
  // Equal distances keep catalogue order.
  std::vector<std::pair<double, const RadarSite*>> all;
  for (const auto& s : sites)
    if (s.network == product.network) all.push_back({radarDistanceKm(lat, lon, s.lat, s.lon), &s});
  std::stable_sort(all.begin(), all.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<RadarSite> out;
  for (const auto& [d, s] : all) {
    if (int(out.size()) >= n) break;
    out.push_back(*s);
  }
  return out;
}

qint64 RadarCatalog::liveScan(OvInstant now) const {
  return radarScan(now, scanPeriod()) + scanOffset;
}

double radarDistanceKm(double lat1, double lon1, double lat2, double lon2) {
  constexpr double rad = 0.017453292519943295;
  const double p1 = lat1 * rad, p2 = lat2 * rad;
  const double dp = (lat2 - lat1) * rad, dl = (lon2 - lon1) * rad;
  const double h =
      std::pow(std::sin(dp / 2), 2) + std::cos(p1) * std::cos(p2) * std::pow(std::sin(dl / 2), 2);
  // Haversine formula, with 12742 km as the Earth's diameter. The min() keeps rounding from
  // pushing the argument above 1, where asin gives NaN. One degree of latitude comes out at about
  // 111.2 km.
  return 12742 * std::asin(std::min(1.0, std::sqrt(h)));
}

// A scan number begins two minutes after its period boundary. With a 300000 ms period, 1000000 ms
// gives 880000 / 300000 = 2, and scan 3 begins at 1020000 ms. A period under 1 ms, such as the
// default 0, counts as 300000, which also avoids dividing by zero.
qint64 radarScan(OvInstant now, milliseconds period) {
  const qint64 p = period.count() < 1 ? 300'000 : period.count();
  const qint64 ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  return (ms - 120'000) / p;
}

// Gives the first instant of a radarScan number: scan 2 of 300000 ms starts at 720000 ms. It must
// treat short periods as radarScan does, and it does not take off the scanOffset included in
// liveScan numbers.
OvInstant radarScanTime(qint64 scan, milliseconds period) {
  const qint64 p = period.count() < 1 ? 300'000 : period.count();
  return OvInstant(milliseconds(scan * p + 120'000));
}

// The braced parts stay in the result as placeholders. Slug "n0g" with site "ABCD" ends in
// /n0g/abcd/{z}/{x}/{y}.png?v={v}; a mosaic ignores the site and carries {s} instead.
QString radarTileUrl(const RadarProduct& product, const QString& site, QString base) {
  base = baseOr(base);
  if (product.shape == RadarShape::mosaic)
    return base + QLatin1Char('/') + product.slug + QStringLiteral("/{z}/{x}/{y}.png?s={s}");
  return base + QLatin1Char('/') + product.slug + QLatin1Char('/') + site.toLower() +
         QStringLiteral("/{z}/{x}/{y}.png?v={v}");
}
