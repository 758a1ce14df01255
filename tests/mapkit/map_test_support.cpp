/*
 * Lets map tests run without outside services: tiles are drawn in memory, served over loopback
 * HTTP and fetched through Qt's network classes, and input events are sent straight to widgets. A
 * request goes from fetch() over a socket to serve(), which asks the replaceable handler, and the
 * answer returns through the finished signal to the caller's callback. Server and fetcher both
 * work by signals, so a test must run the event loop while it waits; the pointer helpers deliver
 * their events before they return.
 */
#include "map_test_support.h"

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QWheelEvent>
#include <QWidget>

namespace maptest {

QByteArray tilePng(int z, int x, int y) {
  // A dark basemap-like tile: a faint tint per tile, a graticule and its address.
  QImage img(256, 256, QImage::Format_ARGB32);
  // Hue stays within 200..229 and brightness is 52, 56 or 60. Tile 3/4/3 gets hue 200 + 70 % 30 =
  // 210 and brightness 52 + 7 % 3 * 4 = 56.
  img.fill(QColor::fromHsv(200 + (x * 7 + y * 13 + z) % 30, 60, 52 + (x + y) % 3 * 4));
  QPainter p(&img);
  p.setPen(QColor(255, 255, 255, 28));
  for (int i = 32; i < 256; i += 32) {
    p.drawLine(i, 0, i, 255);
    p.drawLine(0, i, 255, i);
  }
  p.setPen(QColor(255, 255, 255, 70));
  p.drawRect(0, 0, 255, 255);
  p.setPen(QColor(255, 255, 255, 90));
  p.drawText(QRect(6, 4, 250, 20), Qt::AlignLeft | Qt::AlignTop,
             QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y));
  p.end();
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes;
}

TileServer::TileServer(QObject* parent) : QObject(parent) {
  handler = [](const QString& path) {
    // There is no end anchor, so a path with a query such as "?v=1" after ".png" still matches.
    static const QRegularExpression re(QStringLiteral("^/tiles/(\\d+)/(\\d+)/(\\d+)\\.png"));
    const auto m = re.match(path);
    if (!m.hasMatch()) return Reply{404, "not found"};
    return Reply{200, tilePng(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt())};
  };
  // Port 0 lets the system pick a free port, which base() reads back.
  _server.listen(QHostAddress::LocalHost, 0);
  connect(&_server, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* s = _server.nextPendingConnection()) {
      connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
      connect(s, &QTcpSocket::disconnected, this, [this, s] {
        // The socket pointer is the key, so its bytes must go before a later socket can get the
        // same address.
        _buffers.remove(s);
        s->deleteLater();
      });
    }
  });
}

QString TileServer::base() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort());
}

void TileServer::serve(QTcpSocket* s) {
  QByteArray& buf = _buffers[s];
  buf += s->readAll();
  for (;;) {
    const int end = buf.indexOf("\r\n\r\n");
    // A request may arrive in pieces; the unfinished part waits in the buffer for the next
    // readyRead.
    if (end < 0) return;
    const QByteArray head = buf.left(end);
    buf.remove(0, end + 4);
    const QList<QByteArray> first = head.split('\n').value(0).trimmed().split(' ');
    const QString path = QString::fromUtf8(first.value(1));
    // Recorded before the handler runs, so requests that are never answered are listed too.
    paths << path;
    const Reply r = handler(path);
    if (r.status == 0) continue;  // never answered
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\n";
    // The connection stays open, so the client needs the length to know where the body ends.
    out += "Content-Type: image/png\r\nContent-Length: " + QByteArray::number(r.body.size()) +
           "\r\nConnection: keep-alive\r\n\r\n" + r.body;
    s->write(out);
  }
}

quint64 NetworkFetcher::fetch(const QUrl& url, Done done) {
  const quint64 id = _next++;
  ++started;
  urls << url.toString();
  QNetworkReply* reply = _nam.get(QNetworkRequest(url));
  _replies.insert(id, reply);
  QObject::connect(reply, &QNetworkReply::finished, reply, [this, id, reply, done] {
    // Forgotten before done runs, so cancelling this id from then on does nothing and is not
    // counted.
    _replies.remove(id);
    reply->deleteLater();
    mapkit::TileResponse r;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.status = status;
    // The status is 0 when no HTTP answer came; only then does the text come from the reply
    // itself.
    if (reply->error() != QNetworkReply::NoError || status / 100 != 2)
      r.error = status ? QStringLiteral("HTTP %1").arg(status) : reply->errorString();
    else
      r.body = reply->readAll();
    done(r);
  });
  return id;
}

void NetworkFetcher::cancel(quint64 id) {
  QPointer<QNetworkReply> reply = _replies.take(id);
  if (!reply) return;
  ++cancelled;
  // abort() emits finished, so the signal is disconnected first; a cancelled request never calls
  // done.
  reply->disconnect();
  reply->abort();
  reply->deleteLater();
}

EventLog::EventLog(mapkit::MapController* controller) {
  // The connection lasts as long as the controller, so the log must stay alive and in place while
  // events can come.
  QObject::connect(controller, &mapkit::MapController::cameraChanged, controller,
                   [this](const mapkit::CameraEvent& e) { events.push_back(e); });
}

QStringList EventLog::summary() const {
  QStringList out;
  for (const auto& e : events) {
    const char* phase = e.phase == mapkit::CameraPhase::Start    ? "start"
                        : e.phase == mapkit::CameraPhase::Update ? "update"
                                                                 : "end";
    QString s = QStringLiteral("%1:%2").arg(mapkit::cameraSourceName(e.source), phase);
    if (!e.tag.isEmpty()) s += "#" + e.tag;
    // Only an update equal to the line before it is dropped: start, update, update, end gives
    // three lines.
    if (out.isEmpty() || out.back() != s || e.phase != mapkit::CameraPhase::Update) out << s;
  }
  return out;
}

namespace {
void send(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button,
          Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, mods);
  QApplication::sendEvent(w, &e);
}
}  // namespace

void press(QWidget* w, QPointF pos, Qt::KeyboardModifiers mods) {
  send(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton, mods);
}
void moveTo(QWidget* w, QPointF pos, Qt::MouseButtons buttons) {
  send(w, QEvent::MouseMove, pos, Qt::NoButton, buttons, {});
}
void release(QWidget* w, QPointF pos) {
  // Qt reports the buttons still held after the event, so a release names the left button but
  // holds none.
  send(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, {});
}
void doubleClick(QWidget* w, QPointF pos, Qt::KeyboardModifiers mods) {
  press(w, pos, mods);
  release(w, pos);
  // In Qt's sequence the double-click event takes the place of the second press.
  send(w, QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton, mods);
  release(w, pos);
}
void wheel(QWidget* w, QPointF pos, int angleDeltaY) {
  QWheelEvent e(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, angleDeltaY), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

}  // namespace maptest
