/*
 * Fetches map tiles over HTTP, with one coroutine for each request. A request's cancel token stays
 * in _live under its id until the request is answered, cancelled or closed, and a request whose
 * entry is gone when its response arrives ends without a callback. After close(), fetch() still
 * gives out ids but answers with the error "closed" on a later turn.
 */
#include "data/tile_fetcher.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "core/http.h"
#include "core/spawn.h"

OvHttpTileFetcher::OvHttpTileFetcher(QObject* parent, const QByteArray& userAgent)
    : QObject(parent), _http(new OvHttp(QString(), {}, this)) {
  if (!userAgent.isEmpty()) _http->setDefaultHeader("user-agent", userAgent);
}

std::shared_ptr<OvHttpTileFetcher> OvHttpTileFetcher::shared() {
  static const std::shared_ptr<OvHttpTileFetcher> fetcher = [] {
    // Closed as the application ends: left to the program's static teardown, its network
    // client and the requests still in flight would outlive the application.
    qAddPostRoutine([] { shared()->close(); });
    return std::make_shared<OvHttpTileFetcher>();
  }();
  return fetcher;
}

OvHttpTileFetcher::~OvHttpTileFetcher() {
  for (const OvCancelToken& token : std::as_const(_live)) token.cancel();
}

void OvHttpTileFetcher::close() {
  _closed = true;
  // Emptied before the tokens are cancelled: a coroutine that resumes during the loop finds no
  // entry, and the loop runs over a list nobody else changes.
  const auto live = std::exchange(_live, {});
  for (const OvCancelToken& token : live) token.cancel();
  // Requests end here, not on the next turn: there may be no turn left.
  delete std::exchange(_http, nullptr);
}

quint64 OvHttpTileFetcher::fetch(const QUrl& url, Done done) {
  const quint64 id = _next++;
  if (_closed) {
    QTimer::singleShot(0, this, [done = std::move(done)] {
      mapkit::TileResponse closed;
      closed.error = QStringLiteral("closed");
      done(closed);
    });
    return id;
  }
  const OvCancelToken token;
  _live.insert(id, token);
  // Set while _run() goes through its first, synchronous part, so a response that is ready at once
  // is posted and the caller has its id first.
  _fetching = true;
  ovSpawn(this, _run(id, url, token, std::move(done)));
  _fetching = false;
  return id;
}

void OvHttpTileFetcher::cancel(quint64 id) {
  const auto it = _live.find(id);
  if (it == _live.end()) return;
  // Copied out because erasing the entry invalidates the iterator.
  const OvCancelToken token = *it;
  _live.erase(it);
  token.cancel();
}

QCoro::Task<void> OvHttpTileFetcher::_run(quint64 id, QUrl url, OvCancelToken token, Done done) {
  QPointer<OvHttpTileFetcher> self(this);
  OvHttpRequest request = OvHttpRequest::get(url.toString(QUrl::FullyEncoded));
  request.withCancel(token);
  const OvHttpResponse response = co_await _http->send(std::move(request));
  // `self` is tested first, since _live belongs to the fetcher and may be gone.
  if (!self || token.isCancelled() || !_live.contains(id)) co_return;
  _live.remove(id);
  mapkit::TileResponse tile;
  tile.status = response.status;
  if (response.ok())
    tile.body = response.body;
  else
    tile.error = response.error.isEmpty() ? QStringLiteral("HTTP %1").arg(response.status)
                                          : response.error;
  // The toolkit expects its callback later, never inside fetch.
  if (_fetching)
    QTimer::singleShot(0, this, [done = std::move(done), tile, token] {
      if (!token.isCancelled()) done(tile);
    });
  else
    done(tile);
}
