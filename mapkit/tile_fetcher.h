#pragma once
// The one way tiles reach the toolkit: the app implements this over its HTTP client
// (tests give their own). Everything runs on the UI thread.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

namespace mapkit {

struct TileResponse {
  QByteArray body;
  QString error;   // empty on success; a short text otherwise ("HTTP 404", a network error)
  int status = 0;  // the HTTP status of the answer; 0: no answer came
  bool ok() const { return error.isEmpty(); }
};

class TileFetcher {
 public:
  using Done = std::function<void(const TileResponse&)>;
  virtual ~TileFetcher() = default;
  // Starts a GET of `url`. `done` runs exactly once, later (never inside fetch), unless the
  // request is cancelled first. Returns a request id other than 0.
  virtual quint64 fetch(const QUrl& url, Done done) = 0;
  // Stops a request; its `done` is not called. Unknown or finished ids are ignored.
  virtual void cancel(quint64 id) = 0;
};

}  // namespace mapkit
