/*
 * Fetches Level II chunks and site listings over HTTP and turns bad answers into typed exceptions.
 * Level2Fetcher::call makes up to two passes through attempt, which adds the account's token for
 * edge addresses, sends the request and checks the body. listChunks follows the same retry pattern
 * with its own or a borrowed client, then parses the JSON into notices. The fetcher's coroutines
 * share the `_alive` flag with its destructor and test it after a suspension before they touch a
 * member again.
 */
#include "data/level2/fetch.h"

#include <QUrl>

#include "core/clock.h"
#include "core/endpoints.h"
#include "core/json_parse.h"

// The function-local static is built on first use, so the source can be set whatever the order of
// static initialisation. Assigning through the reference changes it for later callers.
Level2TokenSource& level2AccessToken() {
  static Level2TokenSource source;
  return source;
}

// A token source that is unset or throws gives empty headers instead of an error; the request then
// goes out without a credential, and a 401 reports the problem.
QCoro::Task<OvHttpHeaders> level2AuthHeaders() {
  OvHttpHeaders headers;
  auto& source = level2AccessToken();
  if (!source) co_return headers;
  std::optional<QString> token;
  try {
    auto task = source();
    token = co_await std::move(task);
  } catch (...) {
    co_return headers;
  }
  if (token && !token->isEmpty())
    headers.append({QByteArray("authorization"), "Bearer " + token->toUtf8()});
  co_return headers;
}

Level2UnauthorisedException::Level2UnauthorisedException(const QString& u)
    : std::runtime_error(("Level2UnauthorisedException: " + u +
                          " refused the credential. Level II needs a signed-in account.")
                             .toStdString()),
      url(u) {}

Level2FetchException::Level2FetchException(const QString& message)
    : std::runtime_error(("Level2FetchException: " + message).toStdString()) {}

Level2HttpException::Level2HttpException(const QString& url, const OvHttpResponse& response)
    : std::runtime_error((url + QStringLiteral(": ") + response.error).toStdString()),
      status(response.status) {}

bool level2OnEdge(const QString& url, const QString& edgeBase) {
  const QUrl u(url), e(edgeBase);
  if (!u.isValid() || !e.isValid() || u.host().isEmpty()) return false;
  return u.scheme() == e.scheme() && u.host().compare(e.host(), Qt::CaseInsensitive) == 0 &&
         u.port(-1) == e.port(-1) && u.userInfo().isEmpty();
}

namespace {

// No answer at all, or a refusal that may pass.
bool retryable(int status) {
  // 503 is tried again and 404 is not. 401 never gets here, because callers turn it into
  // Level2UnauthorisedException first.
  return status == 0 || status == 403 || status == 408 || status == 429 || status >= 500;
}

QString edgeOr(const QString& base) {
  return base.isEmpty() ? OvEndpoints::current().level2 : base;
}

}  // namespace

Level2Fetcher::Level2Fetcher(QString edgeBase, OvClock* clock, std::chrono::milliseconds retryWait)
    : _edge(edgeOr(edgeBase)),
      _clock(clock ? *clock : OvClock::system()),
      _retryWait(retryWait),
      _client(std::make_unique<OvHttp>(
          QString(), OvHttpTimeouts(std::chrono::seconds(10), std::chrono::seconds(30)))) {}

Level2Fetcher::~Level2Fetcher() { *_alive = false; }

void Level2Fetcher::close() { _client->close(); }

// `notice` may be a reference because call() keeps its own copy in its coroutine frame for as long
// as the attempt runs.
QCoro::Task<QByteArray> Level2Fetcher::attempt(const Level2Notice& notice) {
  const std::shared_ptr<bool> alive = _alive;
  OvHttpRequest request = OvHttpRequest::get(notice.url);
  if (level2OnEdge(notice.url, _edge)) {
    auto headers = level2AuthHeaders();
    request.headers = co_await std::move(headers);
    // The fetcher may have been destroyed while the token was awaited, and `_client` is used next.
    if (!*alive) throw Level2FetchException(notice.url + ": the fetcher was closed");
  }
  auto sending = _client->send(std::move(request));
  const OvHttpResponse response = co_await std::move(sending);
  if (!response.ok()) {
    if (response.status == 401) throw Level2UnauthorisedException(notice.url);
    throw Level2HttpException(notice.url, response);
  }
  if (response.body.isEmpty()) throw Level2FetchException(notice.url + " returned no body");
  // A notice size below 1 skips this check. A notice of 1000 bytes answered with 900 throws, and
  // call() does not retry it, since it catches only Level2HttpException.
  if (notice.bytes >= 1 && notice.bytes != response.body.size())
    throw Level2FetchException(notice.url + " returned " + QString::number(response.body.size()) +
                               " bytes, expected " + QString::number(notice.bytes));
  co_return response.body;
}

QCoro::Task<QByteArray> Level2Fetcher::call(Level2Notice notice) {
  const std::shared_ptr<bool> alive = _alive;
  bool retry = false;
  try {
    auto first = attempt(notice);
    co_return co_await std::move(first);
  } catch (const Level2HttpException& e) {
    // `*alive` has to be tested first, because `_client` belongs to the fetcher.
    if (!*alive || _client->isClosed() || !retryable(e.status)) throw;
    retry = true;
  }
  // A coroutine cannot co_await inside a catch handler, so the flag carries the decision out to
  // here.
  if (retry) {
    auto wait = _clock.delay(_retryWait);
    co_await std::move(wait);
  }
  if (!*alive) throw Level2FetchException(notice.url + ": the fetcher was closed");
  auto second = attempt(notice);
  co_return co_await std::move(second);
}

QCoro::Task<std::vector<Level2Notice>> listChunks(QString site, OvHttp* client, QString edgeBase,
                                                  OvClock* clock,
                                                  std::chrono::milliseconds retryWait) {
  const QString edge = edgeOr(edgeBase);
  std::unique_ptr<OvHttp> own;
  if (!client) {
    // Held in the coroutine frame, so the private client outlasts both sends.
    own = std::make_unique<OvHttp>();
    client = own.get();
  }
  OvClock& clk = clock ? *clock : OvClock::system();
  const QString url = level2ListingUrl(site, edge);
  const OvHttpHeaders headers = co_await level2AuthHeaders();
  auto request = [&] {
    OvHttpRequest r = OvHttpRequest::get(url);
    r.headers = headers;
    r.withHeader("accept", "application/json");
    return r;
  };
  OvHttpResponse response = co_await client->send(request());
  if (!response.ok()) {
    if (response.status == 401) throw Level2UnauthorisedException(url);
    if (!retryable(response.status)) throw Level2HttpException(url, response);
    auto wait = clk.delay(retryWait);
    co_await std::move(wait);
    response = co_await client->send(request());
    if (!response.ok()) throw Level2HttpException(url, response);
  }
  nlohmann::json body = ovParseJsonOrDiscarded(response.body);
  // JSON null is let through along with arrays; an object, such as an error message, is refused.
  if (body.is_discarded() || !(body.is_array() || body.is_null()))
    throw Level2FetchException(url + " returned no listing");
  co_return level2ReadListing(body, site, edge);
}
