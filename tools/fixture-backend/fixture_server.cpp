/*
 * Reads one HTTP request per connection, finds an answer for it and closes the connection once
 * that is written. Incoming bytes collect in a buffer per socket until the head and the stated
 * body length are complete; the parsed request is then logged, signalled and answered. The answer
 * comes from the first source that has one: the main responder, the added responders, the route
 * table, the fallbacks, and at last a 404. Delays and slow bodies run on timers tied to the
 * socket, so nothing blocks the event loop.
 */
#include "fixture_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {

constexpr qsizetype kMaxHead = 64 * 1024;
// Compared with the stated Content-Length, so a larger body is refused with 400 before it has been
// received.
constexpr qsizetype kMaxBody = 64 * 1024 * 1024;

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 413:
      return "Content Too Large";
    case 422:
      return "Unprocessable Content";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Status";
  }
}

// Both registering and looking up go through this key, so the method's case does not matter, while
// the path has to match exactly.
QString routeKey(const QByteArray& method, const QString& path) {
  return QString::fromLatin1(method.toUpper()) + ' ' + path;
}

// Query decoding as web frameworks do it: "+" stands for a blank.
QString decodeQueryPart(QByteArray part) {
  // This comes before percent-decoding, so that an encoded plus survives: "a+b%2Bc" becomes "a
  // b+c".
  part.replace('+', ' ');
  return QUrl::fromPercentEncoding(part);
}

}  // namespace

FixtureResponse FixtureResponse::json(QByteArray body, int status) {
  FixtureResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

FixtureResponse FixtureResponse::stalled() {
  FixtureResponse r;
  r.stall = true;
  return r;
}

// Gives the first header of that name. A missing header and an empty one both come back empty;
// hasHeader tells them apart.
QByteArray FixtureRequest::header(const QByteArray& name) const {
  const QByteArray lower = name.toLower();
  for (const auto& [key, value] : headers)
    if (key == lower) return value;
  return {};
}

bool FixtureRequest::hasHeader(const QByteArray& name) const {
  const QByteArray lower = name.toLower();
  for (const auto& h : headers)
    if (h.first == lower) return true;
  return false;
}

QString FixtureRequest::queryValue(const QString& key) const {
  for (const auto& [k, v] : query)
    if (k == key) return v;
  return {};
}

FixtureServer::FixtureServer(QObject* parent) : QObject(parent), _server(new QTcpServer(this)) {
  connect(_server, &QTcpServer::newConnection, this, &FixtureServer::onNewConnection);
}

FixtureServer::~FixtureServer() = default;

bool FixtureServer::listen(quint16 port) { return _server->listen(QHostAddress::LocalHost, port); }

quint16 FixtureServer::port() const { return _server->serverPort(); }

QString FixtureServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void FixtureServer::setResponse(const QByteArray& method, const QString& path,
                                FixtureResponse response) {
  setSequence(method, path, {std::move(response)});
}

void FixtureServer::setSequence(const QByteArray& method, const QString& path,
                                QList<FixtureResponse> responses) {
  // Replaces any earlier entry for the route and starts its count again at the first response.
  _routes.insert(routeKey(method, path), Route{std::move(responses), 0});
}

void FixtureServer::clearResponses() { _routes.clear(); }

void FixtureServer::setBodyFilter(std::function<QByteArray(const QByteArray&)> filter) {
  _bodyFilter = std::move(filter);
}

QList<FixtureRequest> FixtureServer::requestsTo(const QString& path) const {
  QList<FixtureRequest> out;
  for (const auto& r : _requests)
    if (r.path == path) out.append(r);
  return out;
}

QList<FixtureRequest> FixtureServer::requestsTo(const QByteArray& method,
                                                const QString& path) const {
  QList<FixtureRequest> out;
  for (const auto& r : _requests)
    if (r.path == path && r.method == method) out.append(r);
  return out;
}

int FixtureServer::openConnections() const { return int(_buffers.size()); }

void FixtureServer::onNewConnection() {
  // One signal can stand for several waiting connections, so the queue is emptied each time.
  while (QTcpSocket* socket = _server->nextPendingConnection()) {
    socket->setParent(this);
    // The entry lives until the socket disconnects, which is what openConnections counts.
    _buffers.insert(socket, {});
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      _buffers.remove(socket);
      socket->deleteLater();
    });
  }
}

void FixtureServer::onReadyRead(QTcpSocket* socket) {
  auto it = _buffers.find(socket);
  if (it == _buffers.end()) return;
  QByteArray& buffer = it.value();
  // A new connection has a null buffer as well, so the property is needed to tell an answered
  // socket from one that has sent nothing yet.
  if (buffer.isNull() && socket->property("answered").toBool()) {
    socket->readAll();  // one request per connection; ignore anything after it
    return;
  }
  buffer.append(socket->readAll());

  const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
  if (headEnd < 0) {
    if (buffer.size() > kMaxHead) {
      write(socket, FixtureResponse::json(R"({"detail":"Header too large"})", 431));
      buffer = QByteArray();
    }
    return;
  }

  const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
  const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
  FixtureRequest request;
  qsizetype contentLength = 0;
  bool bad = requestLine.size() != 3;
  for (qsizetype i = 1; i < lines.size() && !bad; ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) {
      bad = true;
      break;
    }
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    request.headers.append({name, value});
    if (name == "content-length") {
      bool ok = false;
      contentLength = value.toLongLong(&ok);
      if (!ok || contentLength < 0 || contentLength > kMaxBody) bad = true;
    } else if (name == "transfer-encoding") {
      bad = true;  // the client under test always knows its body's length
    }
  }
  if (bad) {
    write(socket, FixtureResponse::json(R"({"detail":"Bad request"})", 400));
    buffer = QByteArray();
    socket->setProperty("answered", true);
    return;
  }
  // The buffer stays as it is and the head is parsed again when more arrives. With the head ending
  // at 100 and 150 bytes held, 46 body bytes are here; a stated length of 50 waits for 4 more.
  if (buffer.size() - (headEnd + 4) < contentLength) return;  // body still coming

  request.method = requestLine[0];
  const QByteArray target = requestLine[1];
  const qsizetype q = target.indexOf('?');
  request.rawPath = q < 0 ? target : target.left(q);
  request.rawQuery = q < 0 ? QByteArray() : target.mid(q + 1);
  request.path = QUrl::fromPercentEncoding(request.rawPath);
  // Pairs split at their first "=" only: "a=1&b&c=x=y" gives a="1", b="" and c="x=y". Repeated
  // keys are all kept, and queryValue returns the first.
  for (const QByteArray& pair : request.rawQuery.split('&')) {
    if (pair.isEmpty()) continue;
    const qsizetype eq = pair.indexOf('=');
    request.query.append({decodeQueryPart(eq < 0 ? pair : pair.left(eq)),
                          eq < 0 ? QString() : decodeQueryPart(pair.mid(eq + 1))});
  }
  request.body = buffer.mid(headEnd + 4, contentLength);
  // The body has been copied out by now. Emptying the buffer and marking the socket before the
  // request is handed on sends later bytes to the discarding branch above.
  buffer = QByteArray();
  socket->setProperty("answered", true);

  if (_logRequests) _requests.append(request);
  emit requestReceived(request);
  answer(socket, request);
}

void FixtureServer::answer(QTcpSocket* socket, const FixtureRequest& request) {
  std::optional<FixtureResponse> answered = _responder ? _responder(request) : std::nullopt;
  for (const auto& responder : _moreResponders) {
    if (answered) break;
    answered = responder(request);
  }
  if (!answered) {
    auto it = _routes.find(routeKey(request.method, request.path));
    if (it != _routes.end() && !it->responses.isEmpty()) {
      Route& route = it.value();
      // The index stops at the last response: with three of them, calls one to five get 0, 1, 2,
      // 2, 2.
      answered = route.responses.at(std::min<qsizetype>(route.served, route.responses.size() - 1));
      ++route.served;
    }
  }
  for (const auto& fallback : _fallbacks) {
    if (answered) break;
    answered = fallback(request);
  }
  if (!answered) {
    write(socket, FixtureResponse::json(R"({"detail":"Not Found"})", 404));
    return;
  }
  const FixtureResponse response = *answered;
  // Nothing is written and nothing is closed, so the socket stays counted as open until the client
  // disconnects.
  if (response.stall) return;
  if (response.delay.count() > 0) {
    // With the socket as context, the timer's call is dropped once the socket is deleted, so the
    // captured pointer is not used after that.
    QTimer::singleShot(response.delay, socket,
                       [this, socket, response] { write(socket, response); });
  } else {
    write(socket, response);
  }
}

void FixtureServer::write(QTcpSocket* socket, const FixtureResponse& response) {
  // A delayed answer can come due after the client has left but before the socket is deleted.
  if (socket->state() != QAbstractSocket::ConnectedState) return;
  // The filter may change the length, so it has to run before Content-Length is computed.
  const QByteArray body = _bodyFilter ? _bodyFilter(response.body) : response.body;
  QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                   reasonPhrase(response.status) + "\r\n";
  if (!response.contentType.isEmpty()) out += "Content-Type: " + response.contentType + "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  if (response.pieces <= 1 || body.isEmpty()) {
    socket->write(out + body);
    // Closing waits until the bytes already queued have been sent.
    socket->disconnectFromHost();
    return;
  }
  socket->write(out);
  // The last piece takes the remainder: 10 bytes in 4 pieces go out as 2, 2, 2 and 4. If there are
  // more pieces than bytes, the step is 1 and the surplus pieces are empty.
  const qsizetype step = std::max<qsizetype>(1, body.size() / response.pieces);
  // The timers belong to the socket: a client that hangs up ends them.
  for (int i = 0; i < response.pieces; ++i) {
    const bool last = i == response.pieces - 1;
    const QByteArray piece = last ? body.mid(i * step) : body.mid(i * step, step);
    // The first piece also waits one interval after the head. Only the last one closes the
    // connection, since the head has promised the full length.
    QTimer::singleShot(response.pieceInterval * (i + 1), socket, [socket, piece, last] {
      socket->write(piece);
      if (last) socket->disconnectFromHost();
    });
  }
}
