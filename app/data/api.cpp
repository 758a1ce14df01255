/*
 * Turns method calls into HTTP requests and the backend's JSON into model records, as coroutines
 * that suspend while the network works. JSON reads go through _send, which reduces a failure to
 * nothing, and then _get or _objectList, which check the outer shape. The record readers mostly
 * run inside readAnswer or readOrThrow, which differ in whether a refused answer ends as nothing
 * or as an exception. Account calls go through _authed and _judged instead and get the whole
 * response, so each method judges the status itself. The units source and the wind parse hook are
 * shared by the whole process, not kept per client.
 */
#include "data/api.h"

#include <qcoro/qcorofuture.h>

#include <QLoggingCategory>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "core/clock.h"
#include "core/endpoints.h"
#include "core/json_reader.h"
#include "core/log.h"
#include "core/number_text.h"
#include "data/settings.h"

Q_LOGGING_CATEGORY(lcOvApi, "orvanta.api")

using nlohmann::json;

namespace {

// Shared by setUnitsCodeSource and unitsCode. The static is built on first use, so the order of
// static initialisation does not matter; an empty function means that no source is installed.
std::function<QString()>& unitsSource() {
  static std::function<QString()> source;
  return source;
}

QString plain(double value) { return ovShortestWithFraction(value); }
// Four decimals of a degree are about 11 m of latitude, fine enough for the corners of a box.
QString four(double value) { return ovFixed(value, 4); }
QString integer(long long value) { return QString::number(value); }

// A reader that refuses the answer ends the call with nothing and one debug line. A reader
// that finds nothing to read (a weather answer without current conditions) is no failure.
template <typename F>
auto readAnswer(const char* what, F&& read) {
  QString error;
  auto result = ovReadWhole(std::forward<F>(read), &error);
  // The error text tells the two kinds of nothing apart: it is filled when the reader refused and
  // empty when there was nothing to read.
  if (!result && !error.isEmpty()) ovLogFailure(lcOvApi(), QString::fromLatin1(what), error);
  return result;
}

// The same, for the map feeds' records: a refused answer ends the call with OvFormatError.
template <typename F>
auto readOrThrow(const char* what, F&& read) {
  QString error;
  auto result = ovReadWhole(std::forward<F>(read), &error);
  // Unlike in readAnswer, a missing result throws here even when the error text is empty.
  if (!result) {
    ovLogFailure(lcOvApi(), QString::fromLatin1(what), error);
    throw OvFormatError(error.toStdString());
  }
  // The return type is the record itself, not an optional, so a caller that gets past this line
  // holds a value.
  return std::move(*result);
}

// Each object item through fromJson, keeping the records it accepts, in order.
template <typename F>
auto recordsOf(const std::vector<json>& items, F&& fromJson) {
  using T = typename std::invoke_result_t<F&, const json&>::value_type;
  // The element type comes from the reader's return type, which must therefore be an optional: a
  // reader giving std::optional<OvOutlookSummary> yields a vector of OvOutlookSummary.
  std::vector<T> out;
  // Each item gives at most one record, so this is the upper bound and the loop never reallocates.
  out.reserve(items.size());
  for (const json& item : items)
    if (auto record = fromJson(item)) out.push_back(std::move(*record));
  return out;
}

// Copies the objects out of a list and drops the rest: [{"a":1}, 3, null] gives one item. Anything
// but a list gives an empty vector, so callers that must tell a missing list from an empty one
// test is_array() first.
std::vector<json> objectItems(const json& list) {
  std::vector<json> out;
  if (!list.is_array()) return out;
  for (const json& item : list)
    if (item.is_object()) out.push_back(item);
  return out;
}

// Keeps the pairs in the order written. Keys are read as Latin-1, so they should stay ASCII
// literals; values go in as they are, with no escaping at this point.
OvHttpQuery query(std::initializer_list<std::pair<const char*, QString>> items) {
  OvHttpQuery q;
  for (const auto& [key, value] : items) q.append({QString::fromLatin1(key), value});
  return q;
}

// The units code is read anew for each request, so a changed display unit takes effect with the
// next call and nothing has to be rebuilt.
OvHttpQuery weatherQuery(LatLng point, int hours, int days) {
  return query({{"lat", plain(point.latitude)},
                {"lon", plain(point.longitude)},
                {"hours", integer(hours)},
                {"days", integer(days)},
                {"units", OvApi::unitsCode()}});
}

OvHttpQuery pointQuery(LatLng point) {
  return query({{"lat", plain(point.latitude)}, {"lon", plain(point.longitude)}});
}

// The caller picks the number format through the function pointer: alertsInBounds passes plain,
// stormsQuery passes four.
OvHttpQuery sidesQuery(const LatLngBounds& box, QString (*text)(double)) {
  return query({{"west", text(box.west)},
                {"south", text(box.south)},
                {"east", text(box.east)},
                {"north", text(box.north)}});
}

// Only the box and the lead come from the caller; couplet_lead stays 25 whatever lead is asked
// for.
OvHttpQuery stormsQuery(const LatLngBounds& box, int lead) {
  OvHttpQuery q = sidesQuery(box, four);
  q += query({{"lead", integer(lead)},
              {"couplet_lead", integer(25)},
              {"track_minutes", integer(60)},
              {"detail_min_prob_tor", integer(10)}});
  return q;
}

OvHttpQuery stationsQuery(const LatLngBounds& box, const QString& detail, int limit,
                          const std::optional<QString>& sources, bool reportsSea) {
  OvHttpQuery q = query({{"bbox", box.boxText()},
                         {"units", OvApi::unitsCode()},
                         {"limit", integer(limit)},
                         {"detail", detail}});
  // Without a value the key is left out altogether. An optional that holds an empty string still
  // adds the key, so the two are different requests.
  if (sources) q += query({{"sources", *sources}});
  // False is expressed by leaving the key out, not by sending "false".
  if (reportsSea) q += query({{"reports_sea", QStringLiteral("true")}});
  return q;
}

// A JSON body with its keys in the order written.
OvHttpRequest withBody(QByteArray method, QString path, const nlohmann::ordered_json& body) {
  OvHttpRequest r;
  r.method = std::move(method);
  r.path = std::move(path);
  // dump() throws on strings that are not valid UTF-8; the bodies built here take their texts from
  // QString::toStdString(), which gives UTF-8.
  r.body = QByteArray::fromStdString(body.dump());
  r.contentType = "application/json";
  return r;
}

// The body as JSON, or nothing when it is empty or damaged.
std::optional<json> bodyJson(const OvHttpResponse& response) {
  // White space alone counts as empty too. A body that does parse may be of any JSON type, so
  // callers still have to test is_object().
  if (response.body.trimmed().isEmpty()) return std::nullopt;
  try {
    return ovParseJson(response.body);
  } catch (const OvFormatError&) {
    return std::nullopt;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------

QString LatLngBounds::boxText() const {
  // The order west, south, east, north is fixed: the sides -97.5, 35.25, -96 and 36 read
  // "-97.5000,35.2500,-96.0000,36.0000".
  return QStringList{four(west), four(south), four(east), four(north)}.join(QLatin1Char(','));
}

// Each side is clamped by itself and nothing wraps round: a box from 170 to 190 degrees east
// becomes 170 to 180.
QString LatLngBounds::clampedBoxText() const {
  return LatLngBounds{std::clamp(west, -180.0, 180.0), std::clamp(south, -90.0, 90.0),
                      std::clamp(east, -180.0, 180.0), std::clamp(north, -90.0, 90.0)}
      .boxText();
}

// Each field except state has a fallback, so even an empty object gives a location: id -1, kind
// "city", position 0,0 and zoom 9. State stays empty when it is missing.
OvLocation OvLocation::fromJson(const json& object) {
  OvLocation l;
  l.id = ovLenientInt(object, "id").value_or(-1);
  l.kind = ovLenientString(object, "kind").value_or(QStringLiteral("city"));
  l.name = ovLenientString(object, "name").value_or(QString());
  // The name must be read before this line, because it stands in for a missing display_name.
  l.displayName = ovLenientString(object, "display_name").value_or(l.name);
  l.position = LatLng{ovLenientDouble(object, "lat").value_or(0),
                      ovLenientDouble(object, "lon").value_or(0)};
  l.zoom = ovLenientDouble(object, "zoom").value_or(9);
  l.state = ovLenientString(object, "state");
  return l;
}

// ---------------------------------------------------------------------------------------

OvApi::OvApi(QString baseAddress, OvHttpTimeouts timeouts, QObject* parent) : QObject(parent) {
  // The fallback comes before the slash is dropped, so the configured address is trimmed as well.
  // Request paths begin with "/", and a slash kept here would double it.
  if (baseAddress.isEmpty()) baseAddress = OvEndpoints::current().api;
  if (baseAddress.endsWith(QLatin1Char('/'))) baseAddress.chop(1);
  _base = baseAddress;
  _http = new OvHttp(_base, timeouts, this);
  _http->setDefaultHeader("accept", "application/json");
  // This is the rule for requests that set none of their own. reportTo and _judged replace it per
  // request, because they need to see 4xx statuses as answers.
  _http->setStatusRule(OvStatusRules::success);
}

// Passing an empty function removes the source and brings back the units from the settings.
void OvApi::setUnitsCodeSource(std::function<QString()> source) {
  unitsSource() = std::move(source);
}

QString OvApi::unitsCode() {
  const auto& source = unitsSource();
  // The leading :: reaches the free function; without it the name would find this member, which
  // takes no argument.
  return source ? source() : ::unitsCode(OvSettings::displayUnits());
}

void OvApi::close() { _http->close(); }

namespace {
// The stored device id as one path segment: a "/" or "?" in it cannot reach another path.
QString deviceSegment(const QString& deviceId) {
  QByteArray segment = OvHttp::encodeComponent(deviceId);
  // By URL rules a segment of "." or ".." is a step within the path and not a name, so its dots
  // are written as escapes: ".." becomes "%2E%2E". An id such as "a.b" keeps its dot.
  if (deviceId == QLatin1String(".") || deviceId == QLatin1String(".."))
    segment.replace(".", "%2E");
  return QString::fromLatin1(segment);
}

// Both position reports share this; they differ only in path, headers and log name. The strings
// are taken by value so that the coroutine frame owns them across the suspension, and http is not
// touched after the co_await. what stays a bare pointer, so callers must pass a string literal.
QCoro::Task<bool> reportTo(OvHttp* http, QString path, OvHttpHeaders headers, double latitude,
                           double longitude, double accuracyM, const char* what) {
  nlohmann::ordered_json body;
  body["lat"] = latitude;
  body["lon"] = longitude;
  body["accuracy_m"] = accuracyM;
  OvHttpRequest request = OvHttpRequest::post(std::move(path), json(body));
  request.headers = std::move(headers);
  // With this rule a 4xx is an answer: it gives false without a log line, while a server or
  // transport failure is logged first.
  request.withStatusRule(OvStatusRules::belowServerError);
  const OvHttpResponse r = co_await http->send(std::move(request));
  if (!r.ok()) {
    ovLogFailure(lcOvApi(), QString::fromLatin1(what), r.error);
    co_return false;
  }
  // Other success codes do not count: a 204 gives false as well.
  co_return r.status == 200;
}
}  // namespace

QCoro::Task<bool> OvApi::reportPosition(QString accessToken, QString deviceId, double latitude,
                                        double longitude, double accuracyM) {
  OvHttpHeaders headers{{"authorization", "Bearer " + accessToken.toUtf8()},
                        {"accept", "application/json"}};
  co_return co_await reportTo(_http,
                              QStringLiteral("/notifications/devices/") + deviceSegment(deviceId) +
                                  QStringLiteral("/position"),
                              std::move(headers), latitude, longitude, accuracyM,
                              "Position report");
}

QCoro::Task<bool> OvApi::reportAnonymousPosition(QString deviceId, QString deviceSecret,
                                                 double latitude, double longitude,
                                                 double accuracyM) {
  // No bearer token goes out on this route; the device's own secret takes its place.
  OvHttpHeaders headers{{"x-device-secret", deviceSecret.toUtf8()},
                        {"x-requested-with", "orvanta"},
                        {"accept", "application/json"}};
  co_return co_await reportTo(_http,
                              QStringLiteral("/notifications/anonymous/devices/") +
                                  deviceSegment(deviceId) + QStringLiteral("/position"),
                              std::move(headers), latitude, longitude, accuracyM,
                              "Anonymous position report");
}

QCoro::Task<std::optional<json>> OvApi::_send(QString path, OvCancel cancel, OvHttpQuery query) {
  OvHttpRequest request = OvHttpRequest::get(std::move(path), std::move(query));
  // Without a token the request cannot be cancelled by itself, but close() still ends it.
  if (cancel) request.withCancel(*cancel);
  const OvHttpResponse response = co_await _http->send(std::move(request));
  // Only locals from here: the owner may be gone.
  if (!response.ok()) co_return std::nullopt;
  // A damaged body looks the same to the caller as a failed request, and neither is logged here.
  try {
    co_return ovParseJson(response.body);
  } catch (const OvFormatError&) {
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<json>> OvApi::_get(QString path, OvCancel cancel, OvHttpQuery query) {
  auto body = co_await _send(std::move(path), std::move(cancel), std::move(query));
  // Callers look up keys and pass the body to record readers without testing its type again, so a
  // list, a number or null has to stop here.
  if (!body || !body->is_object()) co_return std::nullopt;
  co_return body;
}

// Items that are not objects are dropped, so [] and [1, 2] both give an empty list. Nothing comes
// back only when the request failed or the body is no list.
QCoro::Task<std::optional<std::vector<json>>> OvApi::_objectList(QString path, OvCancel cancel,
                                                                 OvHttpQuery query) {
  auto body = co_await _send(std::move(path), std::move(cancel), std::move(query));
  if (!body || !body->is_array()) co_return std::nullopt;
  co_return objectItems(*body);
}

QCoro::Task<std::optional<OvWeather>> OvApi::weatherAt(LatLng point, OvCancel cancel) {
  auto body =
      co_await _get(QStringLiteral("/weather"), std::move(cancel), weatherQuery(point, 24, 7));
  if (!body) co_return std::nullopt;
  // The lambda may borrow body because readAnswer runs it at once, before this coroutine ends and
  // its frame goes. The other readers below rely on the same.
  auto read =
      readAnswer("weatherAt", [&] { return OvWeather::fromJson(*body, OvClock::system().now()); });
  co_return read;
}

QCoro::Task<std::optional<OvConditions>> OvApi::conditionsAt(LatLng point, OvCancel cancel) {
  // Same endpoint as weatherAt, but with one hour and one day, since only the conditions are read
  // from the answer.
  auto body =
      co_await _get(QStringLiteral("/weather"), std::move(cancel), weatherQuery(point, 1, 1));
  if (!body) co_return std::nullopt;
  auto read = readAnswer("conditionsAt", [&] { return OvConditions::fromWeather(*body); });
  co_return read;
}

QCoro::Task<std::optional<std::vector<OvAlert>>> OvApi::alertsAt(LatLng point, OvCancel cancel) {
  auto items =
      co_await _objectList(QStringLiteral("/alerts/at"), std::move(cancel), pointQuery(point));
  if (!items) co_return std::nullopt;
  // The whole loop runs inside readAnswer, so one alert the reader refuses ends the call with
  // nothing instead of a silently shortened list.
  auto read = readAnswer("alertsAt", [&] {
    std::vector<OvAlert> alerts;
    for (const json& item : *items) alerts.push_back(OvAlert::fromProperties(item));
    return alerts;
  });
  co_return read;
}

QCoro::Task<std::optional<std::vector<OvAlert>>> OvApi::alertsInBounds(LatLngBounds box,
                                                                       OvCancel cancel) {
  auto body =
      co_await _get(QStringLiteral("/alerts/in-bounds"), std::move(cancel), sidesQuery(box, plain));
  if (!body) co_return std::nullopt;
  const auto features = body->find("features");
  // A body without the list is no answer, while an empty list is one: it means that there are no
  // alerts in the box.
  if (features == body->end() || !features->is_array()) co_return std::nullopt;
  auto read = readAnswer("alertsInBounds", [&] {
    std::vector<OvAlert> alerts;
    for (const json& item : objectItems(*features)) alerts.push_back(OvAlert::fromFeature(item));
    return alerts;
  });
  co_return read;
}

QCoro::Task<std::optional<OvAlert>> OvApi::alert(QString id) {
  auto body = co_await _get(QStringLiteral("/alerts/") + id);
  if (!body) co_return std::nullopt;
  auto read = readAnswer("alert", [&] {
    // The body comes in two shapes. A feature goes to the reader as it is; bare properties are
    // first wrapped in one, with the id copied to the top: {"id":7,"event":"x"} becomes
    // {"id":7,"properties":{"id":7,"event":"x"}}. Without an id the feature gets a null one.
    if (body->contains("properties")) return OvAlert::fromFeature(*body);
    json feature = json::object();
    const auto idIt = body->find("id");
    feature["id"] = idIt == body->end() ? json() : *idIt;
    feature["properties"] = *body;
    return OvAlert::fromFeature(feature);
  });
  co_return read;
}

QCoro::Task<std::optional<OvFocus>> OvApi::focus() {
  // The query is built in a lambda called on the spot, so the braced list and its temporaries end
  // inside it and do not live in the coroutine frame across the suspension. Other calls below use
  // the same form.
  auto body = co_await _get(QStringLiteral("/alerts/focus"), {}, [&] {
    return query({{"limit", integer(25)}, {"strategy", QStringLiteral("auto")}});
  }());
  if (!body) co_return std::nullopt;
  const auto focus = body->find("focus");
  // A missing or null focus ends as nothing without a log line, just like a failed request.
  if (focus == body->end() || !focus->is_object()) co_return std::nullopt;
  auto read = readAnswer("focus", [&] { return OvFocus::fromJson(*focus); });
  co_return read;
}

QCoro::Task<std::optional<long long>> OvApi::activeAlertCount() {
  auto body = co_await _get(QStringLiteral("/stats/summary"));
  if (!body) co_return std::nullopt;
  const auto alerts = body->find("alerts");
  if (alerts == body->end() || !alerts->is_object()) co_return std::nullopt;
  const auto active = alerts->find("active");
  // Only a JSON number counts. The test runs before the lenient reader sees the value, so a count
  // sent as text gives nothing.
  if (active == alerts->end() || !active->is_number()) co_return std::nullopt;
  co_return ovLenientInt(*alerts, "active");
}

QCoro::Task<std::optional<std::vector<OvLocation>>> OvApi::searchLocations(QString text) {
  // Blank text is answered here with an empty list, not with nothing, and no request is sent. Any
  // other text goes out as typed, outer spaces included.
  if (text.trimmed().isEmpty()) co_return std::make_optional(std::vector<OvLocation>());
  auto body = co_await _get(QStringLiteral("/locations/search"), {}, [&] {
    return query({{"q", text}, {"limit", integer(8)}});
  }());
  if (!body) co_return std::nullopt;
  const auto results = body->find("results");
  if (results == body->end() || !results->is_array()) co_return std::nullopt;
  std::vector<OvLocation> out;
  for (const json& item : objectItems(*results)) out.push_back(OvLocation::fromJson(item));
  co_return out;
}

QCoro::Task<std::optional<OvStationsPage>> OvApi::stations(LatLngBounds box, OvCancel cancel,
                                                           QString detail, int limit,
                                                           std::optional<QString> sources,
                                                           bool reportsSea) {
  auto body = co_await _get(QStringLiteral("/stations"), std::move(cancel),
                            stationsQuery(box, detail, limit, sources, reportsSea));
  if (!body) co_return std::nullopt;
  // A refusal leaves the coroutine as OvFormatError and is rethrown where the caller awaits the
  // task; a failed request is the plain nothing above.
  co_return readOrThrow("stations", [&] { return OvStationsPage::fromJson(*body); });
}

QCoro::Task<std::optional<OvStormScan>> OvApi::storms(LatLngBounds box, OvCancel cancel, int lead) {
  auto body = co_await _get(QStringLiteral("/storms/active/geojson"), std::move(cancel),
                            stormsQuery(box, lead));
  if (!body) co_return std::nullopt;
  co_return readOrThrow("storms", [&] { return OvStormScan::fromJson(*body); });
}

QCoro::Task<std::optional<std::vector<OvStormHistoryPoint>>> OvApi::stormHistory(long long stormId,
                                                                                 OvCancel cancel) {
  auto body =
      co_await _get(QStringLiteral("/storms/") + integer(stormId) + QStringLiteral("/track"),
                    std::move(cancel), [&] {
                      return query({{"minutes", integer(60)}});
                    }());
  if (!body) co_return std::nullopt;
  const auto points = body->find("points");
  // An object without a list of points is read as a storm with no history: an empty vector,
  // distinct from the nothing of a failed request.
  if (points == body->end() || !points->is_array()) co_return std::vector<OvStormHistoryPoint>{};
  co_return ovMapObjects(&*points, OvStormHistoryPoint::fromJson);
}

QCoro::Task<std::optional<std::vector<OvOutlookSummary>>> OvApi::outlooks(OvCancel cancel) {
  auto body = co_await _get(QStringLiteral("/outlooks"), std::move(cancel));
  if (!body) co_return std::nullopt;
  const auto list = body->find("outlooks");
  // As in stormHistory, a missing list is an empty answer and not a failure.
  if (list == body->end() || !list->is_array()) co_return std::vector<OvOutlookSummary>{};
  co_return readOrThrow("outlooks", [&] {
    // recordsOf takes its element type from an optional, so the lambda fixes the return type to
    // one.
    return recordsOf(objectItems(*list), [](const json& item) {
      return std::optional<OvOutlookSummary>(OvOutlookSummary::fromJson(item));
    });
  });
}

QCoro::Task<std::optional<OvOutlook>> OvApi::outlook(QString productId, OvCancel cancel) {
  // The id is encoded as a single path segment, so a "/" inside it does not add a path level.
  auto body = co_await _get(QStringLiteral("/outlooks/") +
                                QString::fromLatin1(OvHttp::encodeComponent(productId)) +
                                QStringLiteral("/geojson"),
                            std::move(cancel));
  if (!body) co_return std::nullopt;
  co_return readOrThrow("outlook", [&] { return OvOutlook::fromJson(*body); });
}

QCoro::Task<std::optional<std::vector<OvLsrReport>>> OvApi::lsrReports(LatLngBounds box,
                                                                       OvCancel cancel) {
  // The box is clamped first, so a map view that reaches past the edge of the world still sends
  // sides within -180 to 180 and -90 to 90.
  auto items = co_await _objectList(QStringLiteral("/lsr/reports"), std::move(cancel), [&] {
    return query({{"hours", integer(6)}, {"bbox", box.clampedBoxText()}});
  }());
  if (!items) co_return std::nullopt;
  co_return readOrThrow("lsrReports", [&] { return recordsOf(*items, OvLsrReport::fromJson); });
}

QCoro::Task<std::optional<std::vector<OvSpotterPosition>>> OvApi::spotterPositions(
    LatLngBounds box, OvCancel cancel) {
  auto items = co_await _objectList(QStringLiteral("/spotter/positions"), std::move(cancel), [&] {
    return query({{"bbox", box.clampedBoxText()}});
  }());
  if (!items) co_return std::nullopt;
  // This runs without readOrThrow: items for which the reader gives nothing are skipped, and
  // whatever it throws reaches the caller as it is, with no log line.
  co_return recordsOf(*items, OvSpotterPosition::fromJson);
}

QCoro::Task<std::optional<std::vector<OvSpotterReport>>> OvApi::spotterReports(LatLngBounds box,
                                                                               OvCancel cancel) {
  // The time window is 2 hours here, against 6 in lsrReports.
  auto items = co_await _objectList(QStringLiteral("/spotter/reports"), std::move(cancel), [&] {
    return query({{"hours", integer(2)}, {"bbox", box.clampedBoxText()}});
  }());
  if (!items) co_return std::nullopt;
  co_return readOrThrow("spotterReports",
                        [&] { return recordsOf(*items, OvSpotterReport::fromJson); });
}

QCoro::Task<std::optional<ObsFieldManifest>> OvApi::obsFieldManifest(OvCancel cancel) {
  auto body = co_await _get(QStringLiteral("/obsfield/manifest.json"), std::move(cancel));
  if (!body) co_return std::nullopt;
  // Called bare, so an OvFormatError passes straight to the caller without the log line that
  // readOrThrow would write.
  co_return ObsFieldManifest::fromJson(*body);
}

namespace {

// What the worker hands back: a grid, nothing, or the message of a wrongly typed header.
struct WindParse {
  // At most one of the two fields is set, and a set grid holds a non-null pointer. Both stay empty
  // when the parser found no grid but did not throw.
  std::optional<WindGridPtr> grid;
  std::optional<std::string> error;
};

// Set through setWindParseHook and read on the worker thread, so it has to be installed while no
// parse is running.
std::function<void()>& windParseHook() {
  static std::function<void()> hook;
  return hook;
}

// Runs on a thread pool thread and so touches only its argument and the hook, no member of OvApi.
WindParse parseOnWorker(const QByteArray& text) {
  if (windParseHook()) windParseHook()();
  WindParse out;
  // Both kinds of exception are reduced to their text. obsFieldWind throws it again as
  // OvFormatError, so its callers meet one exception type whether the parser or the JSON library
  // complained.
  try {
    // The grid is moved into a shared constant object, so passing the result on copies a pointer
    // and not the grid.
    if (auto grid = parseWindGrid(text))
      out.grid = std::make_shared<const WindGrid>(std::move(*grid));
  } catch (const OvFormatError& e) {
    out.error = e.what();
  } catch (const json::exception& e) {
    out.error = e.what();
  }
  return out;
}

}  // namespace

void OvApi::setWindParseHook(std::function<void()> hook) { windParseHook() = std::move(hook); }

QCoro::Task<std::optional<WindGridPtr>> OvApi::obsFieldWind(OvCancel cancel, QString cycle,
                                                            QString windPath) {
  // An empty cycle sends no "t" key at all. The request goes round _send, which would parse the
  // body as JSON on the thread that resumes it.
  OvHttpRequest request = OvHttpRequest::get(
      QStringLiteral("/obsfield/") + windPath, cycle.isEmpty() ? OvHttpQuery() : [&] {
        return query({{"t", cycle}});
      }());
  if (cancel) request.withCancel(*cancel);
  const OvHttpResponse response = co_await _http->send(std::move(request));
  if (!response.ok() || response.body.isEmpty()) co_return std::nullopt;
  // The largest answer of the backend: never decoded on the UI thread.
  QFuture<WindParse> parsing = QtConcurrent::run(parseOnWorker, response.body);
  // The awaiting thread stays free while the worker parses. Nothing below uses a member, so the
  // code does not depend on the OvApi object still being there.
  WindParse parsed = co_await parsing;
  if (parsed.error) throw OvFormatError(*parsed.error);
  co_return std::move(parsed.grid);
}

// ---------------------------------------------------------------------------------------
// Account and device calls.

QCoro::Task<OvHttpResponse> OvApi::_judged(OvHttpRequest request, QString what) {
  // what is taken by value because it is needed after the suspension, when the caller's string may
  // be gone.
  request.withHeader("accept", "application/json");
  request.withStatusRule(OvStatusRules::belowServerError);
  OvHttpResponse response = co_await _http->send(std::move(request));
  // ok() only means that the server answered below 500: a 401 passes without a log line, so each
  // caller must test the status itself.
  if (!response.ok()) ovLogFailure(lcOvApi(), what, response.error);
  co_return response;
}

QCoro::Task<OvHttpResponse> OvApi::_authed(OvHttpRequest request, QString accessToken,
                                           QString what) {
  // Adds only the token and leaves the rest to _judged, where a failure is logged once for all
  // account calls.
  request.withHeader("authorization", "Bearer " + accessToken.toUtf8());
  co_return co_await _judged(std::move(request), std::move(what));
}

QCoro::Task<std::optional<OvPlacesPage>> OvApi::fetchPlaces(QString accessToken) {
  const OvHttpResponse response =
      co_await _authed(OvHttpRequest::get(QStringLiteral("/notifications/places")),
                       std::move(accessToken), QStringLiteral("Fetching places"));
  // The second test is needed because ok() is true for a 4xx too; the body of a 401 must not be
  // read as a list of places.
  if (!response.ok() || response.status != 200) co_return std::nullopt;
  const std::optional<json> body = bodyJson(response);
  if (!body || !body->is_object()) co_return std::nullopt;
  // Only a list is the account's answer, an empty one too: read as no places, a broken
  // answer would have the sync drop every synced place.
  if (!ovLenientList(*body, "places")) {
    ovLogFailure(lcOvApi(), QStringLiteral("Fetching places"),
                 QStringLiteral("the answer holds no list of places"));
    co_return std::nullopt;
  }
  auto read = readAnswer("Fetching places", [&] { return OvPlacesPage::fromJson(*body); });
  co_return read;
}

QCoro::Task<OvPlaceWrite> OvApi::createPlace(QString accessToken, QString displayName,
                                             QString label, double latitude, double longitude) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["label"] = label.toStdString();
  body["lat"] = latitude;
  body["lon"] = longitude;
  body["display_name"] = displayName.toStdString();
  const OvHttpResponse response =
      co_await _authed(withBody("POST", QStringLiteral("/notifications/places"), body),
                       std::move(accessToken), QStringLiteral("Saving a place"));
  if (!response.ok()) co_return OvPlaceWrite::offline();
  const std::optional<json> answer = bodyJson(response);
  // A missing or odd body becomes an empty object, so the status still decides: a 409 without a
  // body ends as a refusal with the standard text.
  const json object = answer && answer->is_object() ? *answer : json::object();
  if (response.status == 201) {
    auto place = readAnswer("Saving a place", [&] { return OvRemotePlace::fromJson(object); });
    // The place counts as saved only with a readable record, since the result has to carry it.
    co_return place ? OvPlaceWrite::saved(*place) : OvPlaceWrite::offline();
  }
  // Only a refusal of the place itself drops it; a stale token, a rate limit and the
  // like leave it for a later sync.
  const int status = response.status;
  if (status != 400 && status != 409 && status != 422) co_return OvPlaceWrite::offline();
  // Outer none: "detail" is not a text; inner none: there is no "detail".
  auto detail = readAnswer("Saving a place", [&] {
    // The explicit outer layer keeps a missing "detail" from looking like no result.
    // {"detail":"Too many"} refuses with that text, {} refuses with the standard one, and
    // {"detail":[1]} is logged and ends as offline.
    return std::optional<std::optional<QString>>(ovStrictString(object, "detail"));
  });
  if (!detail) co_return OvPlaceWrite::offline();
  co_return OvPlaceWrite::refused(detail->value_or(QStringLiteral("Could not save that place.")));
}

QCoro::Task<bool> OvApi::updatePlaceMutes(QString accessToken, QStringList codes,
                                          OvRemotePlace place) {
  // The place's label and position are sent back unchanged next to the new codes.
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["label"] = place.label.toStdString();
  body["lat"] = place.position.latitude;
  body["lon"] = place.position.longitude;
  // A place without a display name sends no key, rather than an empty text.
  if (place.displayName) body["display_name"] = place.displayName->toStdString();
  // Starting from an explicit array makes an empty code list go out as [] and not as null, which
  // is how an unmuted place is written.
  nlohmann::ordered_json muted = nlohmann::ordered_json::array();
  // Codes go out in upper case whatever the caller holds: "to.w" is sent as "TO.W".
  for (const QString& code : codes) muted.push_back(code.toUpper().toStdString());
  body["muted_phenomena"] = muted;
  const OvHttpResponse response = co_await _authed(
      withBody("PATCH", QStringLiteral("/notifications/places/") + integer(place.id), body),
      std::move(accessToken), QStringLiteral("Saving place mutes"));
  co_return response.ok() && response.status == 200;
}

QCoro::Task<bool> OvApi::deletePlace(QString accessToken, qint64 placeId) {
  const OvHttpResponse response = co_await _authed(
      OvHttpRequest::del(QStringLiteral("/notifications/places/") + integer(placeId)),
      std::move(accessToken), QStringLiteral("Forgetting a place"));
  // A 401 or 403 gets past this line, since it is an answer below 500, and gives false at the
  // status test; a 404 gives true there.
  if (!response.ok()) co_return false;
  // A place already gone from the account needs no second try.
  const int status = response.status;
  co_return status == 200 || status == 204 || status == 404 || status == 410;
}
