#pragma once
// Downloads of Level II chunks and site listings from the edge, with the account's bearer
// token sent only to the edge host.

#include <qcoro/qcorotask.h>

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/http.h"
#include "data/level2/notice.h"

class OvClock;

// Yields the account's access token for Level II downloads; empty until the root sets it.
using Level2TokenSource = std::function<QCoro::Task<std::optional<QString>>()>;
Level2TokenSource& level2AccessToken();

// {"authorization": "Bearer ..."} when a non-empty token is at hand, else no header.
QCoro::Task<OvHttpHeaders> level2AuthHeaders();

class Level2UnauthorisedException : public std::runtime_error {
 public:
  explicit Level2UnauthorisedException(const QString& url);
  QString url;
};

class Level2FetchException : public std::runtime_error {
 public:
  explicit Level2FetchException(const QString& message);
};

// Any other HTTP failure of a download or listing.
class Level2HttpException : public std::runtime_error {
 public:
  Level2HttpException(const QString& url, const OvHttpResponse& response);
  int status = 0;
};

// Whether `url` lies on the edge (same scheme, host and port as `edgeBase`).
bool level2OnEdge(const QString& url, const QString& edgeBase);

class Level2Fetcher {
 public:
  explicit Level2Fetcher(QString edgeBase = {}, OvClock* clock = nullptr,
                         std::chrono::milliseconds retryWait = std::chrono::milliseconds(400));
  ~Level2Fetcher();

  QCoro::Task<QByteArray> call(Level2Notice notice);
  void close();

 private:
  QCoro::Task<QByteArray> attempt(const Level2Notice& notice);

  QString _edge;
  OvClock& _clock;
  std::chrono::milliseconds _retryWait;
  std::unique_ptr<OvHttp> _client;
  // False once the fetcher is gone: a call whose awaiter was dropped runs on past it (its
  // retry wait ends later) and must not touch it then.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The site's chunks in listing order.
QCoro::Task<std::vector<Level2Notice>> listChunks(
    QString site, OvHttp* client = nullptr, QString edgeBase = {}, OvClock* clock = nullptr,
    std::chrono::milliseconds retryWait = std::chrono::milliseconds(400));
