#pragma once
// A small HTTP/1.1 server on 127.0.0.1 that answers from a table of canned
// responses and logs every request. Tests use it as the backend; the
// fixture-backend program serves a folder of recorded bodies through it.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;

using FixtureHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct FixtureResponse {
  int status = 200;
  QByteArray body;
  QByteArray contentType = "application/json";
  FixtureHeaders headers;
  // Wait this long before answering.
  std::chrono::milliseconds delay{0};
  // Never answer: keep the connection open until the client gives up.
  bool stall = false;
  // Send the body in this many pieces, this far apart (a slow link).
  int pieces = 1;
  std::chrono::milliseconds pieceInterval{0};

  static FixtureResponse json(QByteArray body, int status = 200);
  static FixtureResponse stalled();
};

struct FixtureRequest {
  QByteArray method;
  QString path;         // percent-decoded
  QByteArray rawPath;   // as sent
  QByteArray rawQuery;  // as sent, without "?"
  // Decoded as a web backend decodes a query ("+" is a blank), in order.
  QList<std::pair<QString, QString>> query;
  FixtureHeaders headers;  // names lower-cased, in order
  QByteArray body;

  QByteArray header(const QByteArray& name) const;
  bool hasHeader(const QByteArray& name) const;
  QString queryValue(const QString& key) const;
};

class FixtureServer : public QObject {
  Q_OBJECT
 public:
  explicit FixtureServer(QObject* parent = nullptr);
  ~FixtureServer() override;

  // Binds 127.0.0.1 only; port 0 picks a free one.
  bool listen(quint16 port = 0);
  quint16 port() const;
  QString baseUrl() const;  // "http://127.0.0.1:PORT"

  // One response for method + path (the path without query, decoded).
  void setResponse(const QByteArray& method, const QString& path, FixtureResponse response);
  void setResponse(const QString& path, FixtureResponse response) {
    setResponse("GET", path, std::move(response));
  }
  // Responses served in turn, the last one repeating.
  void setSequence(const QByteArray& method, const QString& path, QList<FixtureResponse> responses);
  void clearResponses();
  // Asked first for every request; an answer of none falls back to the table.
  void setResponder(
      std::function<std::optional<FixtureResponse>(const FixtureRequest&)> responder) {
    _responder = std::move(responder);
  }
  // Further responders, asked in turn after the one above (the program's Level II edge and
  // sign-in provider).
  void addResponder(
      std::function<std::optional<FixtureResponse>(const FixtureRequest&)> responder) {
    _moreResponders.push_back(std::move(responder));
  }
  // Asked in turn when neither a responder nor the table answers (the recorded world's live
  // answers: a test's own table entry wins over them).
  void addFallback(std::function<std::optional<FixtureResponse>(const FixtureRequest&)> responder) {
    _fallbacks.push_back(std::move(responder));
  }

  // Applied to every body just before it is written (the program fills in
  // relative times there).
  void setBodyFilter(std::function<QByteArray(const QByteArray&)> filter);

  // Every request answered, in order, for the tests to count and read; a server that
  // never reads them (the fixture-backend program) turns the log off, and keeps none.
  const QList<FixtureRequest>& requests() const { return _requests; }
  // Those to one path, of any method; or of one method only, which a test reading what it
  // sent wants: the app's own refreshes share paths with what it posts.
  QList<FixtureRequest> requestsTo(const QString& path) const;
  QList<FixtureRequest> requestsTo(const QByteArray& method, const QString& path) const;
  void clearRequests() { _requests.clear(); }
  void setLogRequests(bool log) {
    _logRequests = log;
    if (!log) _requests.clear();
  }
  // Connections currently open (a stalled answer holds one open).
  int openConnections() const;

 signals:
  void requestReceived(const FixtureRequest& request);

 private:
  struct Route {
    QList<FixtureResponse> responses;
    int served = 0;
  };

  void onNewConnection();
  void onReadyRead(QTcpSocket* socket);
  void answer(QTcpSocket* socket, const FixtureRequest& request);
  void write(QTcpSocket* socket, const FixtureResponse& response);

  QTcpServer* _server;
  QHash<QString, Route> _routes;  // key: METHOD + " " + path
  QList<FixtureRequest> _requests;
  bool _logRequests = true;
  QHash<QTcpSocket*, QByteArray> _buffers;
  std::function<QByteArray(const QByteArray&)> _bodyFilter;
  std::function<std::optional<FixtureResponse>(const FixtureRequest&)> _responder;
  std::vector<std::function<std::optional<FixtureResponse>(const FixtureRequest&)>> _moreResponders;
  std::vector<std::function<std::optional<FixtureResponse>(const FixtureRequest&)>> _fallbacks;
};
