#pragma once
// OvMqttRelay: carries OvMqtt's MQTT bytes between a loopback TCP port and the broker's
// WebSocket. Paho's own WebSocket layer keeps received frames in process-wide buffers, so
// two connections at once (the lightning and Level II feeds) can mix or lose each other's
// data; through the relay Paho only ever speaks plain TCP. Each TCP connection Paho opens
// (one per connection attempt) gets its own WebSocket, with the subprotocol "mqtt" and, for
// "wss://", Qt's certificate and host name checks.

#include <QObject>
#include <QTcpServer>
#include <QUrl>

class OvMqttRelay : public QObject {
  Q_OBJECT

 public:
  // `target`: the broker's "ws://" or "wss://" address.
  explicit OvMqttRelay(QUrl target, QObject* parent = nullptr);

  // Listens on 127.0.0.1; false when no port could be had.
  bool listen();
  // "tcp://127.0.0.1:<port>", for Paho.
  QString localUri() const;

 private:
  void _accept();

  QUrl _target;
  QTcpServer _server;
};
