#pragma once
// OvHttpTileFetcher: how the app's maps get their tiles, over the app's HTTP client. A
// cancelled request aborts its reply; only a 2xx answer hands its body to the map.

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QObject>
#include <memory>

#include "core/cancel_token.h"
#include "mapkit/tile_fetcher.h"

class OvHttp;

class OvHttpTileFetcher : public QObject, public mapkit::TileFetcher {
  Q_OBJECT
 public:
  // `userAgent` empty: the HTTP client's own.
  explicit OvHttpTileFetcher(QObject* parent = nullptr, const QByteArray& userAgent = {});
  ~OvHttpTileFetcher() override;

  // The one fetcher of the app's maps: it outlives every map, so a tile one map asked for
  // still reaches the shared tile cache when that map has gone.
  static std::shared_ptr<OvHttpTileFetcher> shared();

  quint64 fetch(const QUrl& url, Done done) override;
  void cancel(quint64 id) override;

  // Cancels every request in flight; later fetches fail at once (after the call returns).
  void close();
  bool closed() const { return _closed; }

  // Requests still in flight (tests).
  int inFlight() const { return int(_live.size()); }

 private:
  QCoro::Task<void> _run(quint64 id, QUrl url, OvCancelToken token, Done done);

  OvHttp* _http;
  quint64 _next = 1;
  bool _fetching = false;
  bool _closed = false;
  QHash<quint64, OvCancelToken> _live;
};
