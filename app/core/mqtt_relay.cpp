#include "core/mqtt_relay.h"

#include <QHostAddress>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

OvMqttRelay::OvMqttRelay(QUrl target, QObject* parent)
    : QObject(parent), _target(std::move(target)) {
  connect(&_server, &QTcpServer::newConnection, this, &OvMqttRelay::_accept);
}

bool OvMqttRelay::listen() {
  // One connection is enough: Paho opens a new one only after the last one closed.
  _server.setMaxPendingConnections(1);
  return _server.listen(QHostAddress::LocalHost, 0);
}

QString OvMqttRelay::localUri() const {
  return QStringLiteral("tcp://127.0.0.1:%1").arg(_server.serverPort());
}

void OvMqttRelay::_accept() {
  while (QTcpSocket* tcp = _server.nextPendingConnection()) {
    tcp->setParent(this);
    auto* ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, tcp);
    // Bytes from Paho that arrive before the WebSocket is open wait here.
    auto pending = std::make_shared<QByteArray>();
    auto closed = std::make_shared<bool>(false);
    auto close = [tcp, ws, closed] {
      if (std::exchange(*closed, true)) return;
      ws->abort();
      tcp->disconnectFromHost();
      tcp->deleteLater();
    };
    connect(tcp, &QTcpSocket::readyRead, ws, [tcp, ws, pending] {
      if (ws->state() == QAbstractSocket::ConnectedState) {
        ws->sendBinaryMessage(tcp->readAll());
      } else {
        pending->append(tcp->readAll());
      }
    });
    connect(tcp, &QTcpSocket::disconnected, tcp, close);
    connect(ws, &QWebSocket::connected, ws, [ws, pending] {
      if (!pending->isEmpty()) ws->sendBinaryMessage(std::exchange(*pending, {}));
    });
    connect(ws, &QWebSocket::binaryMessageReceived, tcp,
            [tcp](const QByteArray& bytes) { tcp->write(bytes); });
    // The broker's side ended or never opened (refused, bad certificate): Paho sees the
    // TCP connection close and reports or retries as for any lost connection.
    connect(ws, &QWebSocket::disconnected, tcp, close);
    connect(ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), tcp, close);
    QWebSocketHandshakeOptions options;
    options.setSubprotocols({QStringLiteral("mqtt")});
    ws->open(QNetworkRequest(_target), options);
  }
}
