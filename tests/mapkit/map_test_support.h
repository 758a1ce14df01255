#pragma once
// Helpers of the map toolkit tests: a loopback tile server, a network tile fetcher over
// QNetworkAccessManager, generated PNG tiles, scripted pointer input and an event log.

#include <QHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <set>
#include <vector>

#include "mapkit/map_controller.h"
#include "mapkit/tile_fetcher.h"

class QWidget;

namespace maptest {

// A PNG tile with a colour and the tile's address written on it.
QByteArray tilePng(int z, int x, int y);

// Serves GET requests on 127.0.0.1 with keep-alive. The handler gives status and body;
// a status of 0 never answers. The default serves tilePng for "/tiles/{z}/{x}/{y}.png" and 404
// otherwise.
class TileServer : public QObject {
  Q_OBJECT
 public:
  struct Reply {
    int status = 200;
    QByteArray body;
  };
  explicit TileServer(QObject* parent = nullptr);
  QString base() const;  // "http://127.0.0.1:port"
  std::function<Reply(const QString& path)> handler;
  QStringList paths;  // every path asked for, in order

 private:
  void serve(QTcpSocket* socket);
  QHash<QTcpSocket*, QByteArray> _buffers;  // outlives the sockets, which _server owns
  QTcpServer _server;
};

// A tile fetcher over QNetworkAccessManager that counts its requests.
class NetworkFetcher : public mapkit::TileFetcher {
 public:
  quint64 fetch(const QUrl& url, Done done) override;
  void cancel(quint64 id) override;
  int started = 0;
  int cancelled = 0;
  QStringList urls;

 private:
  QNetworkAccessManager _nam;
  quint64 _next = 1;
  QHash<quint64, QPointer<QNetworkReply>> _replies;
};

// Records the camera events of a controller.
struct EventLog {
  explicit EventLog(mapkit::MapController* controller);
  std::vector<mapkit::CameraEvent> events;
  // "drag:start", "drag:update" … compressed so repeated updates appear once.
  QStringList summary() const;
  void clear() { events.clear(); }
};

// Scripted pointer input with explicit buttons (QTest's helpers do not carry them).
void press(QWidget* w, QPointF pos, Qt::KeyboardModifiers mods = {});
void moveTo(QWidget* w, QPointF pos, Qt::MouseButtons buttons = Qt::LeftButton);
void release(QWidget* w, QPointF pos);
void doubleClick(QWidget* w, QPointF pos, Qt::KeyboardModifiers mods = {});
void wheel(QWidget* w, QPointF pos, int angleDeltaY);

// Distance in metres-ish terms is not needed: compare points to a tolerance in degrees.
inline bool near(mapkit::LatLng a, mapkit::LatLng b, double eps = 1e-7) {
  return std::abs(a.latitude - b.latitude) < eps && std::abs(a.longitude - b.longitude) < eps;
}

}  // namespace maptest
