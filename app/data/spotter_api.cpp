/*
 * Sends spotter requests through one HTTP client and turns what comes back into result values. A
 * call builds its request, adds headers, awaits the client and then sorts the response: no usable
 * answer first, then statuses with a meaning of their own, then a readable success body, and
 * otherwise a refusal or an empty result. Small helpers share that sorting, and static readers
 * pull message, reason and problems out of a refusal's "detail". A report has to be filed before
 * its photo is attached, because the photo's path is built from the report's ref. The calls leave
 * no state behind for one another.
 */
#include "data/spotter_api.h"

#include <QFileInfo>
#include <cmath>

#include "core/endpoints.h"
#include "core/json_reader.h"
#include "core/log.h"
#include "core/number_text.h"
#include "core/text_trim.h"

Q_LOGGING_CATEGORY(lcOvSpotter, "orvanta.spotter")

using json = nlohmann::json;

namespace {

// The wait sendPosition reports when a 429 has no "retry-after" that retryAfterOf can read, so a
// throttled outcome always carries a time.
constexpr auto kDefaultRetryAfter = std::chrono::seconds(30);

// The body as JSON, or none when it is empty or not JSON.
std::optional<json> bodyOf(const OvHttpResponse& r) {
  if (r.body.trimmed().isEmpty()) return std::nullopt;
  try {
    return ovParseJson(r.body);
  } catch (const OvFormatError&) {
    return std::nullopt;
  }
}

// The body when it is a JSON object.
std::optional<json> objectOf(const OvHttpResponse& r) {
  // Valid JSON is not enough here: an array, a number or null is dropped as well, so callers can
  // look up keys without checking the type again.
  auto body = bodyOf(r);
  if (body && body->is_object()) return body;
  return std::nullopt;
}

// A request that reached no usable answer.
OvSendFailure failureOf(const OvHttpResponse& r) {
  // Meant for responses that are not ok(). Whatever is neither a server error nor a 401 counts as
  // offline, including a request that got no status at all.
  if (r.status >= 500) return OvSendFailure::serverError;
  if (r.status == 401) return OvSendFailure::signedOut;
  return OvSendFailure::offline;
}

// "retry-after" as whole seconds; none for a date or anything else.
std::optional<std::chrono::seconds> retryAfterOf(const OvHttpResponse& r) {
  const QByteArray text = r.header("retry-after").trimmed();
  // Nine digits at most, so the number always fits and toLongLong cannot overflow. "120" gives 120
  // seconds; "-5", "1.5" and an HTTP date fail the digit test below and give none.
  if (text.isEmpty() || text.size() > 9) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  return std::chrono::seconds(text.toLongLong());
}

// Builds a refusal from the body, with `fallback` as the message when the body holds none.
// Problems are read only when asked for, which file() does.
template <typename T>
OvSpotterResult<T> refusedBy(const OvHttpResponse& r, const char* fallback,
                             bool withProblems = false) {
  // An unreadable body becomes a JSON null. The three readers test for an object first, so null
  // yields no message, no reason and no problems instead of throwing.
  const json body = bodyOf(r).value_or(json());
  return OvSpotterResult<T>::refused(
      OvSpotterApi::_detail(body).value_or(QString::fromUtf8(fallback)),
      OvSpotterApi::_reason(body),
      withProblems ? OvSpotterApi::_problems(body) : std::vector<OvRemarksProblem>{});
}

// Filing and attaching: answers that are no verdict on the report are server errors, so
// the report stays in the outbox and is tried again; a refusal would drop it. 408 and 429
// ask the client to come back later; 404, 405 and 410 say the endpoint is missing or
// misrouted, whatever their body says.
template <typename T>
std::optional<OvSpotterResult<T>> serverFaultOfFiling(const OvHttpResponse& r) {
  const int s = r.status;
  if (s != 404 && s != 405 && s != 410 && s != 408 && s != 429) return std::nullopt;
  auto result = OvSpotterResult<T>::unreachableBy(OvSendFailure::serverError);
  // Only the two "come back later" statuses carry a wait. It stays empty when the header is
  // missing or is not plain digits, and the caller then has to choose its own delay.
  if (s == 408 || s == 429) result.retryAfter = retryAfterOf(r);
  return result;
}

QString queryText(const QString& text) { return ovTrim(text); }

// Blank search text gives no "q" parameter at all rather than an empty one; "  smith " is sent as
// q=smith.
OvHttpQuery searchQuery(const QString& text) {
  const QString q = queryText(text);
  if (q.isEmpty()) return {};
  return {{QStringLiteral("q"), q}};
}

// Reads a list item by item, keeping the server's order. An item that is not an object, or that
// `read` cannot turn into an entry, is skipped without a log line, so one bad row does not cost
// the caller the whole list.
template <typename Entry, typename Read>
std::vector<Entry> entriesOf(const json& list, Read read) {
  std::vector<Entry> out;
  for (const auto& item : list) {
    if (!item.is_object()) continue;
    auto entry = ovReadWhole([&] { return read(item); });
    if (entry) out.push_back(std::move(*entry));
  }
  return out;
}

}  // namespace

// An absent reason compares unequal to both strings, so it gives false and callers need not test
// the optional first.
bool ovIsCertificationReason(const std::optional<QString>& reason) {
  return reason == QStringLiteral("certification_required") ||
         reason == QStringLiteral("certification_expired");
}

OvSpotterApi::OvSpotterApi(QString baseUrl, OvClock& clock, QObject* parent)
    : QObject(parent), _clock(clock) {
  // The default is filled in before the slash is dropped, so a configured address is trimmed the
  // same way as one passed in. The request paths here begin with "/", which is why the base must
  // not end with one.
  if (baseUrl.isEmpty()) baseUrl = OvEndpoints::current().api;
  if (baseUrl.endsWith('/')) baseUrl.chop(1);
  _base = baseUrl;
  _http = new OvHttp(
      _base,
      OvHttpTimeouts(std::chrono::seconds(10), std::chrono::seconds(30), std::chrono::seconds(45)),
      this);
  // Lets answers below 500 through as ok(). The methods depend on this: they test 401, 403, 404,
  // 429 and the like after their ok() check and read the refusal text from those bodies.
  _http->setStatusRule(OvStatusRules::belowServerError);
}

OvHttpHeaders OvSpotterApi::_authed(const QString& token) {
  return {{"authorization", "Bearer " + token.toUtf8()}, {"accept", "application/json"}};
}

// Understands three shapes of "detail": a plain string, an object with "message", and an array
// whose first element has "msg". For example {"detail":[{"msg":"field required"}]} gives "field
// required"; later elements are ignored. Any other shape gives none, and refusedBy then uses its
// fallback.
std::optional<QString> OvSpotterApi::_detail(const json& body) {
  if (!body.is_object()) return std::nullopt;
  const auto it = body.find("detail");
  if (it == body.end()) return std::nullopt;
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  if (it->is_object()) {
    const auto m = it->find("message");
    if (m != it->end() && m->is_string()) return QString::fromStdString(m->get<std::string>());
    return std::nullopt;
  }
  // The emptiness test has to come before front(), which is undefined on an empty array.
  if (it->is_array() && !it->empty() && it->front().is_object()) {
    const auto m = it->front().find("msg");
    if (m != it->front().end() && m->is_string())
      return QString::fromStdString(m->get<std::string>());
  }
  return std::nullopt;
}

// Only the object form of "detail" can carry a reason. A refusal whose "detail" is a string
// therefore has a message but no reason, and certificationRefused() is false for it.
std::optional<QString> OvSpotterApi::_reason(const json& body) {
  if (!body.is_object()) return std::nullopt;
  const auto it = body.find("detail");
  if (it == body.end() || !it->is_object()) return std::nullopt;
  const auto r = it->find("reason");
  if (r == it->end() || !r->is_string()) return std::nullopt;
  return QString::fromStdString(r->get<std::string>());
}

// A missing or misshapen list gives an empty vector, and items that OvRemarksProblem cannot read
// are left out, so an empty result does not prove that the server listed no problems.
std::vector<OvRemarksProblem> OvSpotterApi::_problems(const json& body) {
  std::vector<OvRemarksProblem> out;
  if (!body.is_object()) return out;
  const auto it = body.find("detail");
  if (it == body.end() || !it->is_object()) return out;
  const auto list = it->find("problems");
  if (list == it->end() || !list->is_array()) return out;
  for (const auto& item : *list)
    if (auto p = OvRemarksProblem::fromJson(item)) out.push_back(std::move(*p));
  return out;
}

// The ref ".." becomes "/spotter/reports/%2E%2E/photos". Only a ref that is exactly one or two
// dots needs this extra step; a dot inside a longer ref cannot form a dot segment.
QString OvSpotterApi::_photoPath(const QString& ref) {
  // "." and ".." would be dot segments that a URL normaliser folds away.
  QByteArray segment = OvHttp::encodeComponent(ref);
  if (ref == QLatin1String(".") || ref == QLatin1String("..")) segment.replace(".", "%2E");
  return QStringLiteral("/spotter/reports/") + QString::fromLatin1(segment) +
         QStringLiteral("/photos");
}

// The draft and token are taken by value because the coroutine outlives the call expression:
// references could dangle once it suspends at co_await.
QCoro::Task<OvSpotterResult<OvFiledReport>> OvSpotterApi::file(OvSpotterDraft draft,
                                                               QString token) {
  using Result = OvSpotterResult<OvFiledReport>;
  auto request =
      OvHttpRequest::post(QStringLiteral("/spotter/reports"), json(draft.toJson(_clock.now())));
  request.headers = _authed(token);
  const OvHttpResponse r = co_await _http->send(std::move(request));
  if (!r.ok()) co_return Result::unreachableBy(failureOf(r));
  // A 401 passes the ok() check above, so it needs its own test. Without it an expired sign-in
  // would end as a refusal of the report instead of a failure that can be retried after signing
  // in.
  if (r.status == 401) co_return Result::unreachableBy(OvSendFailure::signedOut);
  // Must stay ahead of the refusal at the end, which would otherwise take these statuses for a
  // verdict on the report.
  if (auto fault = serverFaultOfFiling<OvFiledReport>(r)) co_return *fault;
  if (r.status == 200 || r.status == 201) {
    if (const auto body = objectOf(r)) {
      QString error;
      if (auto filed = ovReadWhole([&] { return OvFiledReport::fromJson(*body); }, &error))
        co_return Result::ok(std::move(*filed));
      ovLogFailure(lcOvSpotter(), QStringLiteral("spotter report answer"), error);
    }
  }
  co_return refusedBy<OvFiledReport>(r, "The server would not take that report.", true);
}

// Uploads the photo of a report already filed under `ref` and returns the provenance the server
// assigned. The checks on the path, the file and the ref come first and refuse without sending
// anything.
QCoro::Task<OvSpotterResult<QString>> OvSpotterApi::attachPhoto(OvSpotterDraft draft, QString ref,
                                                                QString token) {
  using Result = OvSpotterResult<QString>;
  if (!draft.photoPath || draft.photoPath->isEmpty())
    co_return Result::refused(QStringLiteral("No photo to send."));
  // The draft holds only a path, so the file may have been deleted or moved since the photo was
  // chosen.
  const QFileInfo info(*draft.photoPath);
  if (!info.exists() || !info.isFile())
    co_return Result::refused(QStringLiteral("That photo is no longer on this device."));
  // An empty ref would produce "/spotter/reports//photos", a path that names no report.
  if (ref.isEmpty()) {
    qCDebug(lcOvSpotter) << "spotter photo not sent: the filed report has no ref";
    co_return Result::refused(QStringLiteral("That photo could not be attached."));
  }

  QList<OvHttpFormPart> form;
  form.append(OvHttpFormPart::file("file", *draft.photoPath, "photo.jpg", "image/jpeg"));
  form.append(OvHttpFormPart::text("live_capture", draft.photoLiveCapture ? "true" : "false"));
  // Optional facts are left out of the form when unknown, rather than sent as empty or zero values
  // that could pass for real ones. Latitude and longitude come from one point, so they go together
  // or not at all.
  if (draft.photoCapturedAt)
    form.append(OvHttpFormPart::text("captured_at", ovIso8601Utc(*draft.photoCapturedAt).toUtf8()));
  if (draft.photoPoint) {
    form.append(
        OvHttpFormPart::text("capture_lat", ovShortest(draft.photoPoint->latitude).toUtf8()));
    form.append(
        OvHttpFormPart::text("capture_lon", ovShortest(draft.photoPoint->longitude).toUtf8()));
  }
  if (draft.photoAccuracyM)
    form.append(
        OvHttpFormPart::text("capture_accuracy_m", ovShortest(*draft.photoAccuracyM).toUtf8()));
  // A heading is sent only for a live capture. The finite test matters because fmod of an infinity
  // is NaN, which would end up in the form.
  if (draft.photoLiveCapture && draft.photoHeadingDeg && std::isfinite(*draft.photoHeadingDeg)) {
    // Folds any angle into 0 up to but not including 360. fmod keeps the sign, hence the added
    // turn: -90 stays -90, becomes 270 and remains 270, while 725 becomes 5, then 365, then 5
    // again.
    double heading = std::fmod(std::fmod(*draft.photoHeadingDeg, 360.0) + 360.0, 360.0);
    if (heading >= 360.0) heading = 0;
    form.append(OvHttpFormPart::text("capture_heading_deg", ovShortest(heading).toUtf8()));
  }

  OvHttpRequest request;
  request.method = "POST";
  request.path = _photoPath(ref);
  request.headers = _authed(token);
  request.withMultipart(std::move(form));
  const OvHttpResponse r = co_await _http->send(std::move(request));
  if (!r.ok()) co_return Result::unreachableBy(failureOf(r));
  if (r.status == 401) co_return Result::unreachableBy(OvSendFailure::signedOut);
  if (auto fault = serverFaultOfFiling<QString>(r)) co_return *fault;
  if (r.status == 200 || r.status == 201) {
    // The upload counts as done once a JSON object comes back; a missing provenance is reported as
    // "unknown" rather than as a failure.
    if (const auto body = objectOf(r))
      co_return Result::ok(
          ovLenientString(*body, "provenance").value_or(QStringLiteral("unknown")));
  }
  co_return refusedBy<QString>(r, "That photo could not be attached.");
}

QCoro::Task<OvPositionOutcome> OvSpotterApi::sendPosition(QString token, double latitude,
                                                          double longitude) {
  auto request = OvHttpRequest::post(QStringLiteral("/spotter/position"),
                                     json{{"lat", latitude}, {"lon", longitude}});
  request.headers = _authed(token);
  const OvHttpResponse r = co_await _http->send(std::move(request));
  // Starts as unreachable, and both a failed request and a 401 leave it so. The caller cannot tell
  // those two apart from the outcome.
  OvPositionOutcome out;
  if (!r.ok()) {
    ovLogFailure(lcOvSpotter(), QStringLiteral("spotter position"), r.error);
    co_return out;
  }
  if (r.status == 200) {
    out.kind = OvPositionKind::sent;
  } else if (r.status == 429) {
    out.kind = OvPositionKind::throttled;
    out.retryAfter = retryAfterOf(r).value_or(kDefaultRetryAfter);
  } else if (r.status != 401) {
    out.kind = OvPositionKind::refused;
    // The reason is filled only when the body has the object form of "detail"; a refusal without
    // one is still reported as refused.
    out.reason = _reason(bodyOf(r).value_or(json()));
  }
  co_return out;
}

// False covers both no answer and an answer other than 200 or 204, so it means the position may
// still be held by the server. Only the first case is logged.
QCoro::Task<bool> OvSpotterApi::clearPosition(QString token) {
  OvHttpRequest request = OvHttpRequest::del(QStringLiteral("/spotter/position"));
  request.headers = _authed(token);
  const OvHttpResponse r = co_await _http->send(std::move(request));
  if (!r.ok()) {
    ovLogFailure(lcOvSpotter(), QStringLiteral("spotter position clear"), r.error);
    co_return false;
  }
  co_return r.status == 200 || r.status == 204;
}

// None stands for no answer, a status other than 200 and an unreadable body alike, so it must not
// be taken to mean that the account has no standing.
QCoro::Task<std::optional<OvSpotterStanding>> OvSpotterApi::standing(QString token) {
  OvHttpRequest request = OvHttpRequest::get(QStringLiteral("/spotter/me"));
  request.headers = _authed(token);
  const OvHttpResponse r = co_await _http->send(std::move(request));
  if (!r.ok()) {
    ovLogFailure(lcOvSpotter(), QStringLiteral("spotter standing"), r.error);
    co_return std::nullopt;
  }
  if (r.status != 200) co_return std::nullopt;
  const auto body = objectOf(r);
  if (!body) co_return std::nullopt;
  QString error;
  auto standing = ovReadWhole([&] { return OvSpotterStanding::fromJson(*body); }, &error);
  if (!standing) ovLogFailure(lcOvSpotter(), QStringLiteral("spotter standing"), error);
  co_return standing;
}

QCoro::Task<OvSpotterResult<OvSpotterProfile>> OvSpotterApi::profile(QString token) {
  using Result = OvSpotterResult<OvSpotterProfile>;
  OvHttpRequest request = OvHttpRequest::get(QStringLiteral("/spotter/profile"));
  request.headers = _authed(token);
  const OvHttpResponse r = co_await _http->send(std::move(request));
  if (!r.ok()) {
    ovLogFailure(lcOvSpotter(), QStringLiteral("spotter profile"), r.error);
    co_return Result::unreachableBy();
  }
  // The one status treated as a refusal here. Other failures, 401 and unreadable bodies included,
  // end as unreachable with the default cause, offline.
  if (r.status == 403)
    co_return refusedBy<OvSpotterProfile>(r, "This account cannot have a spotter profile yet.");
  if (r.status == 200) {
    if (const auto body = objectOf(r)) {
      QString error;
      if (auto p = ovReadWhole([&] { return OvSpotterProfile::fromJson(*body); }, &error))
        co_return Result::ok(std::move(*p));
      ovLogFailure(lcOvSpotter(), QStringLiteral("spotter profile"), error);
    }
  }
  co_return Result::unreachableBy();
}

// Sends the profile's patch form and returns the profile as the server answers it, so callers
// should go on with the returned value rather than the one they passed in.
QCoro::Task<OvSpotterResult<OvSpotterProfile>> OvSpotterApi::saveProfile(OvSpotterProfile profile,
                                                                         QString token) {
  using Result = OvSpotterResult<OvSpotterProfile>;
  auto request = OvHttpRequest::put(QStringLiteral("/spotter/profile"), json(profile.toPatch()));
  request.headers = _authed(token);
  const OvHttpResponse r = co_await _http->send(std::move(request));
  if (!r.ok()) co_return Result::unreachableBy();
  if (r.status == 200) {
    if (const auto body = objectOf(r)) {
      if (auto p = ovReadWhole([&] { return OvSpotterProfile::fromJson(*body); }))
        co_return Result::ok(std::move(*p));
    }
  }
  co_return refusedBy<OvSpotterProfile>(r, "That could not be saved.");
}

QCoro::Task<OvSpotterResult<json>> OvSpotterApi::verifyCallsign(QString callsign, QString token) {
  using Result = OvSpotterResult<json>;
  // Trimmed and upper-cased before sending, so " k1abc " is checked as "K1ABC".
  auto request = OvHttpRequest::post(QStringLiteral("/spotter/callsign/verify"),
                                     json{{"callsign", ovTrim(callsign).toUpper().toStdString()}});
  request.headers = _authed(token);
  const OvHttpResponse r = co_await _http->send(std::move(request));
  if (!r.ok()) co_return Result::unreachableBy();
  if (r.status == 200) {
    if (auto body = objectOf(r)) co_return Result::ok(std::move(*body));
  }
  co_return refusedBy<json>(r, "That callsign could not be verified.");
}

QCoro::Task<OvSpotterResult<std::vector<OvDirectoryEntry>>> OvSpotterApi::directory(QString text,
                                                                                    QString token) {
  using Result = OvSpotterResult<std::vector<OvDirectoryEntry>>;
  OvHttpRequest request =
      OvHttpRequest::get(QStringLiteral("/spotter/directory"), searchQuery(text));
  request.headers = _authed(token);
  const OvHttpResponse r = co_await _http->send(std::move(request));
  if (!r.ok()) {
    ovLogFailure(lcOvSpotter(), QStringLiteral("spotter directory"), r.error);
    co_return Result::unreachableBy();
  }
  // Gives unreachable with the default cause, offline, not signedOut; callers that look at
  // `failure` cannot recognise an expired sign-in here.
  if (r.status == 401) co_return Result::unreachableBy();
  if (r.status == 200) {
    // The list is the top-level JSON value, hence bodyOf and not objectOf. An empty array is a
    // successful search with no matches.
    const auto body = bodyOf(r);
    if (body && body->is_array())
      co_return Result::ok(entriesOf<OvDirectoryEntry>(*body, OvDirectoryEntry::fromJson));
  }
  co_return refusedBy<std::vector<OvDirectoryEntry>>(
      r, "The spotter directory could not be searched.");
}

// Works like directory(), but within one organisation: id 42 asks "/spotter/orgs/42/roster", with
// the same optional "q" filter and the same skipping of unreadable rows.
QCoro::Task<OvSpotterResult<std::vector<OvRosterEntry>>> OvSpotterApi::roster(
    long long organisationId, QString text, QString token) {
  using Result = OvSpotterResult<std::vector<OvRosterEntry>>;
  OvHttpRequest request = OvHttpRequest::get(
      QStringLiteral("/spotter/orgs/%1/roster").arg(organisationId), searchQuery(text));
  request.headers = _authed(token);
  const OvHttpResponse r = co_await _http->send(std::move(request));
  if (!r.ok()) {
    ovLogFailure(lcOvSpotter(), QStringLiteral("spotter roster"), r.error);
    co_return Result::unreachableBy();
  }
  if (r.status == 401) co_return Result::unreachableBy();
  if (r.status == 200) {
    const auto body = bodyOf(r);
    if (body && body->is_array())
      co_return Result::ok(entriesOf<OvRosterEntry>(*body, OvRosterEntry::fromJson));
  }
  co_return refusedBy<std::vector<OvRosterEntry>>(r, "That roster could not be read.");
}

QCoro::Task<std::optional<QStringList>> OvSpotterApi::eventTypePopularity() {
  OvHttpRequest request = OvHttpRequest::get(QStringLiteral("/spotter/event-types/popularity"));
  // No token is taken, so the request carries no authorization header and works without an
  // account.
  request.headers = {{"accept", "application/json"}};
  const OvHttpResponse r = co_await _http->send(std::move(request));
  if (!r.ok()) {
    ovLogFailure(lcOvSpotter(), QStringLiteral("spotter type popularity"), r.error);
    co_return std::nullopt;
  }
  if (r.status != 200) co_return std::nullopt;
  const auto body = objectOf(r);
  if (!body) co_return std::nullopt;
  const auto order = body->find("order");
  if (order == body->end() || !order->is_array()) co_return std::nullopt;
  // Keeps the server's order and passes over items that are not strings. An empty "order" gives an
  // empty list, which is distinct from none, the sign that no order could be read.
  QStringList out;
  for (const auto& item : *order)
    if (item.is_string()) out.append(QString::fromStdString(item.get<std::string>()));
  co_return out;
}
